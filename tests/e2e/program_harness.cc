#include "tests/e2e/program_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/browser/devtools/chromium_process.h"
#include "tests/e2e/png_decode.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/proc_stat.h"
#include "tests/support/read_file.h"

extern char** environ;

namespace e2etest {

namespace {

constexpr auto kStartLimit = std::chrono::milliseconds(5000);

std::string ReadCmdline(const std::string& pid) {
    return tavtest::ReadFile("/proc/" + pid + "/cmdline");
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

}  // namespace

std::vector<pid_t> ProcessIds() {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

namespace {

// Every process and its parent.
std::map<pid_t, pid_t> ParentsOfAll() {
    std::map<pid_t, pid_t> parent;
    for (const pid_t pid : ProcessIds()) {
        const tavtest::ProcStat stat = tavtest::ReadProcStat(pid);
        if (stat.state) parent[pid] = stat.parent;
    }
    return parent;
}

}  // namespace

// Chromium's renderer processes among the descendants of the program (the program's own
// renderer child is not one of them).
std::vector<pid_t> ChromiumRenderers(pid_t program) { return ChromiumHelpers(program, "renderer"); }

std::vector<pid_t> ChromiumHelpers(pid_t program, const std::string& type) {
    std::map<pid_t, pid_t> parent = ParentsOfAll();
    std::vector<pid_t> helpers;
    for (const auto& [pid, ppid] : parent) {
        bool descendant = false;
        for (pid_t p = ppid; p > 1 && !descendant; p = parent.count(p) ? parent[p] : 0)
            descendant = p == program;
        // Not the program's own renderer child (the program again, by its path or
        // /proc/self/exe); Chromium's helpers may name the program's data folder further on
        // (and show their command line as one text, its arguments separated by spaces).
        const std::string cmdline = ReadCmdline(std::to_string(pid));
        const std::string program_path =
            cmdline.substr(0, cmdline.find_first_of(std::string(" \0", 2)));
        if (descendant && cmdline.find("--type=" + type) != std::string::npos &&
            program_path.find("tavclientedu") == std::string::npos &&
            program_path != "/proc/self/exe")
            helpers.push_back(pid);
    }
    return helpers;
}

std::vector<pid_t> ChildrenWith(pid_t parent, const std::string& text) {
    std::vector<pid_t> found;
    for (const auto& [pid, ppid] : ParentsOfAll())
        if (ppid == parent && ReadCmdline(std::to_string(pid)).find(text) != std::string::npos)
            found.push_back(pid);
    return found;
}

std::vector<std::string> ProgramEnvironment(const std::string& home, const std::string& runtime,
                                            const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TAV_", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("TAV_HOME=" + home);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    // The companion only where a test asks for it; the others stand in their own.
    bool companion_set = false;
    for (const auto& entry : extra)
        companion_set = companion_set || entry.rfind("TAV_START_COMPANION=", 0) == 0;
    if (!companion_set) env.push_back("TAV_START_COMPANION=0");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool WaitForListener(int port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(port);
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::vector<std::pair<pid_t, std::string>> ProcessesMentioning(const std::string& text) {
    std::vector<std::pair<pid_t, std::string>> found;
    for (const pid_t pid : ProcessIds()) {
        std::string cmdline = ReadCmdline(std::to_string(pid));
        if (cmdline.find(text) != std::string::npos) found.emplace_back(pid, std::move(cmdline));
    }
    return found;
}

int CountProcessesMentioning(const std::string& text, const std::string& argument) {
    int count = 0;
    for (const auto& [pid, cmdline] : ProcessesMentioning(text))
        if (argument.empty() || ('\0' + cmdline).find('\0' + argument + '\0') != std::string::npos)
            ++count;
    return count;
}

int WaitUntilNoProcessMentions(const std::string& text, std::chrono::milliseconds limit) {
    // Chromium's helpers may need a moment to be reaped after their group was ended.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int count = CountProcessesMentioning(text);
    while (count > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        count = CountProcessesMentioning(text);
    }
    return count;
}

void InstallProgram(const std::string& prefix) {
    tav::ProcessOptions install;
    install.argv = {TAV_CMAKE_COMMAND, "--install", TAV_BUILD_DIR, "--prefix", prefix};
    install.timeout = std::chrono::milliseconds(300000);
    const tav::ProcessResult installed = tav::RunProcess(install);
    ASSERT_TRUE(installed.Succeeded()) << installed.err;
}

void ExpectNoProcessLeftMentioning(const std::string& text) {
    if (WaitUntilNoProcessMentions(text, std::chrono::milliseconds(20000)) == 0) return;
    std::string left;
    for (auto [pid, cmdline] : ProcessesMentioning(text)) {
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        left += std::to_string(pid) + ": " + cmdline + "\n";
    }
    ADD_FAILURE() << "processes of the run are left:\n" << left;
}

bool DemoApi::Start(const std::string& des_key) {
    port_ = FreePort();
    if (port_ == 0) return false;
    tav::ProcessOptions options;
    options.argv = {DEMO_API_PATH, "--port", std::to_string(port_)};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TAV_", 0) != 0) env.push_back(*e);
    env.push_back("TAV_DES_KEY=" + des_key);
    options.environment = env;
    return process_.Start(options) && WaitForListener(port_, kStartLimit);
}

DemoApi::~DemoApi() {
    if (process_.Pid() > 0 && process_.IsRunning()) {
        process_.Kill(SIGTERM);
        if (!process_.Wait(kStartLimit)) {
            process_.Kill(SIGKILL);
            process_.Wait(kStartLimit);
        }
    }
}

std::string CaptureDisplay(const std::string& display, const std::string& path) {
    tav::ProcessOptions options;
    options.argv = {"ffmpeg",    "-loglevel",   "error",    "-y",    "-f",
                    "x11grab",   "-video_size", "1024x768", "-i",    display,
                    "-frames:v", "1",           "-pix_fmt", "rgb24", path};
    options.searchPath = true;
    options.timeout = std::chrono::milliseconds(15000);
    const tav::ProcessResult result = tav::RunProcess(options);
    if (result.timedOut || result.exitCode != 0) return "";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

CountingProxy::CountingProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;  // the listener was shut down
            // The request line names the host: "CONNECT host:port ..." or "GET http://host/...".
            std::string head;
            char buf[4096];
            timeval timeout{5, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            while (head.find("\r\n") == std::string::npos && head.size() < 65536) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            std::istringstream line(head.substr(0, head.find("\r\n")));
            std::string method, target;
            line >> method >> target;
            std::string host = target;
            if (const auto scheme = host.find("://"); scheme != std::string::npos)
                host = host.substr(scheme + 3);
            host = host.substr(0, host.find('/'));
            if (!host.empty()) {
                std::lock_guard<std::mutex> lock(mutex_);
                hosts_.insert(host);
            }
            static const char kRefused[] =
                "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(client, kRefused, sizeof kRefused - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    });
}

CountingProxy::~CountingProxy() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

std::set<std::string> CountingProxy::hosts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hosts_;
}

std::vector<std::string> CountingProxy::Environment() const {
    const std::string address = "http://127.0.0.1:" + std::to_string(port_);
    return {"http_proxy=" + address,        "https_proxy=" + address,      "all_proxy=" + address,
            "HTTP_PROXY=" + address,        "HTTPS_PROXY=" + address,      "ALL_PROXY=" + address,
            "no_proxy=127.0.0.1,localhost", "NO_PROXY=127.0.0.1,localhost"};
}

bool VirtualDisplay::Start() {
    if (!tavtest::ToolOnPath("Xvfb")) return false;
    name_ = x11test::StartXvfb(90, 190, "1024x768x24", process_, kStartLimit);
    return !name_.empty();
}

VirtualDisplay::~VirtualDisplay() {
    if (process_ && process_->Pid() > 0 && process_->IsRunning()) {
        process_->Kill(SIGTERM);
        if (!process_->Wait(kStartLimit)) {
            process_->Kill(SIGKILL);
            process_->Wait(kStartLimit);
        }
    }
}

void PageProgramTest::SetUp() {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "Chromium is not installed");
    TAV_REQUIRE_TOOL("ffmpeg");
    TAV_REQUIRE_TOOL("Xvfb");
    ASSERT_TRUE(display_.Start()) << "Xvfb did not come up";
}

void PageProgramTest::RunUntilVerdict(const std::string& base_url) {
    constexpr auto kVerdictLimit = std::chrono::seconds(45);
    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH};
    options.workingDir = home_.dir();  // the program writes the pages' console there
    options.environment =
        ProgramEnvironment(home_.dir(), runtime_.path().string(),
                           {"DISPLAY=" + display_.name(), "TAV_SERVER_BASE_URL=" + base_url,
                            "TAV_WEB_BASE_URL=" + base_url});
    ASSERT_TRUE(program.Start(options));

    // Screenshots until the last page has painted its verdict (bounded).
    const auto deadline = std::chrono::steady_clock::now() + kVerdictLimit;
    while (std::chrono::steady_clock::now() < deadline && program.IsRunning()) {
        Image image;
        if (DecodePng(CaptureDisplay(display_.name(), home_.dir() + "screen.png"), &image)) {
            colours_.clear();
            for (uint32_t pixel : image.pixels) ++colours_[pixel];
            total_ = static_cast<double>(image.pixels.size());
            if (colours_[kPagePassed] / total_ > 0.1 || colours_[kPageFailed] / total_ > 0.1) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const bool running = program.IsRunning();
    program.Kill(SIGTERM);
    const bool ended = program.Wait(std::chrono::seconds(15));
    err_ = program.Err();
    ASSERT_TRUE(ended) << "no orderly exit";
    ASSERT_TRUE(running) << err_;
}

void PageProgramTest::ExpectPagesPassed() {
    EXPECT_EQ(colours_[kPageFailed], 0) << "a check on the page failed\n"
                                        << home_.read("console.log");
    EXPECT_GT(colours_[kPagePassed] / total_, 0.1) << "the pages did not finish\n"
                                                   << home_.read("console.log") << err_;
    ExpectNoProcessLeftMentioning(home_.dir() + "cache");
}

std::string QueryOne(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            value = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

}  // namespace e2etest
