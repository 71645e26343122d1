#include "platform/browser/devtools/chromium_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/app_paths.h"
#include "common/settings/program_settings.h"
#include "platform/browser/devtools/browser_profile.h"
#include "platform/browser/devtools/host_lock.h"
#include "platform/browser/devtools/page_policy.h"
#include "platform/browser/devtools/proxy_gate.h"
#include "platform/process/child_process.h"
#include "platform/process/process_descriptor.h"

extern char** environ;

namespace tav::browser::devtools {

namespace {

// Waits until the child `pid` has ended (it is not reaped: waitid's WNOWAIT) or the deadline
// passes; whether it has, or is no child of ours any more. Woken through its process descriptor
// the moment it ends; only where pidfd_open fails (a kernel before 5.3, or no descriptor left)
// it is looked at every 20 ms instead.
bool AwaitEnd(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const UniqueFd pidfd(OpenProcessDescriptor(pid));
    for (;;) {
        siginfo_t info{};
        const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((rc == 0 && info.si_pid == pid) || (rc < 0 && errno == ECHILD)) return true;
        if (rc < 0 && errno == EINTR) continue;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (pidfd.valid())
            WaitReadable(pidfd.get(), deadline);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The user root becomes inside the browser's user namespace.
constexpr int kNamespaceUser = 1000;

// A number from a file of /proc/sys; `otherwise` when it cannot be read.
long ReadSysNumber(const char* path, long otherwise) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return otherwise;
    long value = otherwise;
    if (std::fscanf(file, "%ld", &value) != 1) value = otherwise;
    std::fclose(file);
    return value;
}

bool IsExecutable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

std::string SearchPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return IsExecutable(name) ? name : "";
    const char* path = tav::SystemVariable("PATH");
    std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (IsExecutable(candidate)) return candidate;
        }
        start = end + 1;
    }
    return "";
}

// A descriptor moved above the range the child's fixed descriptors use, close-on-exec.
int MoveHigh(int fd) {
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

}  // namespace

SandboxRoad DefaultSandboxRoad() {
    if (::geteuid() != 0) return SandboxRoad::kOwn;
    // Chromium's sandbox makes user namespaces of its own as the ordinary user it runs as.
    const bool namespaces =
        ReadSysNumber("/proc/sys/user/max_user_namespaces", 1) > 0 &&
        ReadSysNumber("/proc/sys/kernel/unprivileged_userns_clone", 1) != 0 &&
        ReadSysNumber("/proc/sys/kernel/apparmor_restrict_unprivileged_userns", 0) == 0;
    return namespaces && !SearchPath("unshare").empty() ? SandboxRoad::kUserNamespace
                                                        : SandboxRoad::kNone;
}

std::vector<ReachableAddress> ReachableAddresses(const ChromiumOptions& options) {
    std::vector<ReachableAddress> reachable;
    for (const std::string& address : options.reachable_addresses)
        if (ReachableAddress r = ReachableAddressOf(address); !r.host.empty())
            reachable.push_back(r);
    if (options.call_road_port > 0) reachable.push_back({"127.0.0.1", options.call_road_port});
    return reachable;
}

std::vector<std::string> BuildChromiumArgv(const ChromiumOptions& options,
                                           const std::string& binary) {
    // The front end is a plain http document: the local network checks would keep it from the
    // configured servers of a school's own network and from the loopback call road.
    // No back-forward cache: a page that is left is unloaded, never kept frozen for a way back.
    // One put there is frozen as soon as its pagehide handlers have run: what it sends at the end
    // of that task never goes out (a page that left for another site lost the results it saved
    // there, and the names of the calls that could not go), and nothing tells the program.
    std::vector<std::string> argv{
        binary,
        "--remote-debugging-pipe",
        "--user-data-dir=" + options.user_data_dir,
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-quic",
        "--disable-extensions",
        "--disable-features=Translate,MediaRouter,OptimizationHints,NetworkTimeServiceQuerying,"
        "LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests,BackForwardCache," +
            PagePolicyDisabledFeatures(),
        "--password-store=basic",
        "--autoplay-policy=no-user-gesture-required",
        "--user-agent=" + options.user_agent,
        "--lang=" + options.lang,
        "--window-size=" + std::to_string(options.window_width) + "," +
            std::to_string(options.window_height)};
    // A pinch on a touchpad or a screen would zoom the page: it keeps its size.
    argv.push_back("--disable-pinch");
    // No chooser, prompt, bubble or window of the browser's for a page (page_policy.h).
    for (const std::string& s : PagePolicySwitches()) argv.push_back(s);
    const SandboxRoad sandbox =
        options.sandbox == SandboxRoad::kAuto ? DefaultSandboxRoad() : options.sandbox;
    if (sandbox == SandboxRoad::kNone) argv.push_back("--no-sandbox");
    if (sandbox == SandboxRoad::kUserNamespace) {
        // Root outside is an ordinary user inside (and no other process's pid changes): the
        // profile and the display, both root's, stay the browser's own.
        const std::vector<std::string> launcher{
            SearchPath("unshare"), "--user", "--map-user=" + std::to_string(kNamespaceUser),
            "--map-group=" + std::to_string(kNamespaceUser), "--"};
        argv.insert(argv.begin(), launcher.begin(), launcher.end());
    }
    if (options.disable_gpu) {
        argv.push_back("--disable-gpu");
        argv.push_back("--disable-gpu-compositing");
    }
    // A graphics driver that fails again and again must not end the program: the browser starts
    // its GPU process again however often it ends. (By its own rule it gives up after the third
    // end in a short while, falls back to a mode that needs less of the driver, and with none
    // left, which is so once the page is drawn in software already, ends itself.)
    argv.push_back("--disable-gpu-process-crash-limit");
    // The proxy settings also keep the front end's host from ever being looked up (see also
    // ChromiumEnvironment).
    for (const std::string& s : HostLockSwitches(
             ReachableAddresses(options), ProxyEnvironment::FromEnvironment(), options.proxy_port))
        argv.push_back(s);
    for (const std::string& s : options.extra_switches) argv.push_back(s);
    if (options.headless) {
        argv.push_back("--headless");
        argv.push_back("about:blank");
    } else {
        // An app window: no tab strip, address bar or menu. It starts on an empty document of
        // its own (an about:blank app is ignored and a tabbed window opens instead); the backend
        // sets the page up before it navigates.
        argv.push_back(std::string("--app=") + kAppStartUrl);
    }
    return argv;
}

std::vector<std::string> ChromiumEnvironment(const std::vector<std::string>& environment,
                                             const std::string& first_on_path) {
    // A proxy named in the environment is never asked for the front end's host: the name joins
    // the hosts that bypass it, and the host resolver rules refuse it there.
    std::vector<std::string> out;
    bool lower = false, upper = false, path = false;
    for (const std::string& entry : environment) {
        const bool is_lower = entry.rfind("no_proxy=", 0) == 0,
                   is_upper = entry.rfind("NO_PROXY=", 0) == 0;
        if (!first_on_path.empty() && entry.rfind("PATH=", 0) == 0) {
            out.push_back("PATH=" + first_on_path + ":" + entry.substr(5));
            path = true;
            continue;
        }
        if (!is_lower && !is_upper) {
            out.push_back(entry);
            continue;
        }
        lower = lower || is_lower;
        upper = upper || is_upper;
        out.push_back(entry + (entry.size() > 9 ? "," : "") + "webapps");
    }
    if (!lower) out.push_back("no_proxy=webapps");
    if (!upper) out.push_back("NO_PROXY=webapps");
    if (!first_on_path.empty() && !path)
        out.push_back("PATH=" + first_on_path + ":/usr/local/bin:/usr/bin:/bin");
    return out;
}

std::string FindChromium(const ChromiumOptions& options) {
    if (!options.binary.empty()) return SearchPath(options.binary);
    if (const std::string& set = tav::Settings().chromium; !set.empty()) return SearchPath(set);
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        std::string found = SearchPath(name);
        if (!found.empty()) return found;
    }
    return "";
}

ChromiumProcess::ChromiumProcess() = default;
ChromiumProcess::~ChromiumProcess() { Kill(); }

bool ChromiumProcess::Start(const ChromiumOptions& options, UniqueFd* socket, std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (pid_ > 0) return fail("already running");
    const std::string binary = FindChromium(options);
    if (binary.empty()) return fail("no Chromium browser found");
    if (options.user_data_dir.empty()) return fail("no profile folder");

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(std::strerror(errno));
    UniqueFd ours(MoveHigh(pair[0]));
    UniqueFd theirs(MoveHigh(pair[1]));
    if (!ours.valid() || !theirs.valid()) return fail("no descriptors");

    // Every address the settings do not name is sent to this port, which refuses it; it is
    // held as long as this browser may run. Where the environment's proxy is to be asked for a
    // configured host, the port is the gate that takes such hosts there (and refuses the rest).
    ChromiumOptions with_port = options;
    const ProxyEnvironment proxies = ProxyEnvironment::FromEnvironment();
    if (const auto reachable = ReachableAddresses(options); NeedsProxyGate(reachable, proxies)) {
        gate_ = std::make_unique<ProxyGate>();
        std::string gate_error;
        if (!gate_->Start(reachable, proxies, &gate_error)) return fail(gate_error);
        with_port.proxy_port = gate_->port();
    } else {
        refusing_ = RefusingPort(&with_port.proxy_port);
        if (!refusing_.valid())
            return fail(std::string("no loopback port: ") + std::strerror(errno));
    }

    tav::ProcessOptions spawn;
    spawn.argv = BuildChromiumArgv(with_port, binary);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    // What Chromium hands the desktop goes through the program's own openers first.
    spawn.environment =
        ChromiumEnvironment(environment, WriteDesktopOpeners(options.user_data_dir));
    // What it keeps of its own stays in the profile folder, not in the user's home (nor in the
    // system's temporary folder).
    const auto link_folders = [](int i) {
        return i == 0 ? RuntimeDir() : i == 1 ? SharedTempRuntimeDir() : std::string();
    };
    spawn.environment = ConfinedEnvironment(*spawn.environment, options.user_data_dir,
                                            BrowserTempFolder(options.user_data_dir, link_folders));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = options.log_path.empty() ? "/dev/null" : options.log_path;
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 3);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 4);
    // Its own process group: the helpers it starts (zygotes) go with it.
    int rc = 0;
    const pid_t pid = tav::SpawnWithActions(spawn, &actions, tav::SpawnGroup::kOwnGroup, &rc);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) return fail(std::string("cannot start ") + binary + ": " + std::strerror(rc));
    pid_ = pid;
    *socket = std::move(ours);
    return true;
}

bool ChromiumProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const pid_t pid = pid_;
    if (pid <= 0) return true;
    if (!AwaitEnd(pid, std::chrono::steady_clock::now() + timeout)) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Helpers left in the group (zygotes) go with their browser.
    ::kill(-pid, SIGKILL);
    pid_ = -1;
    return true;
}

bool ChromiumProcess::WaitForEnd(std::chrono::milliseconds limit) const {
    const pid_t pid = pid_;
    return pid > 0 && AwaitEnd(pid, std::chrono::steady_clock::now() + limit) && Ended();
}

void ChromiumProcess::Kill() {
    const pid_t pid = pid_;
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

ClosingBrowser ChromiumProcess::Release() {
    ClosingBrowser closing;
    const pid_t pid = pid_;
    if (pid <= 0) return closing;
    // Opened while it is still an unreaped child: the descriptor cannot name another process.
    closing.pidfd = UniqueFd(OpenProcessDescriptor(pid));
    if (!closing.pidfd.valid()) return closing;
    closing.pid = pid;
    pid_ = -1;
    return closing;
}

void EndClosingBrowser(int pidfd, pid_t pid, std::chrono::milliseconds limit) {
    if (pid <= 0 || pidfd < 0) return;
    if (!WaitReadable(pidfd, std::chrono::steady_clock::now() + limit)) {
        ::kill(-pid, SIGKILL);
        KillThroughDescriptor(pidfd);
        WaitReadable(pidfd, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    }
    // Helpers left in the group (zygotes) go with their browser, then it is reaped if it is
    // the caller's child (a process it was handed to gets ECHILD).
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) < 0 && errno == EINTR) {
    }
}

bool IsProcessDescriptorOf(int fd, pid_t pid) {
    if (fd < 0 || pid <= 0) return false;
    char link[64] = {};
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fd);
    if (::readlink(fd_path.c_str(), link, sizeof link - 1) < 0 ||
        std::string(link) != "anon_inode:[pidfd]")
        return false;
    std::FILE* info = std::fopen(("/proc/self/fdinfo/" + std::to_string(fd)).c_str(), "r");
    if (!info) return false;
    char line[128];
    long long shown = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info))
        found = std::sscanf(line, "Pid: %lld", &shown) == 1;
    std::fclose(info);
    return found && (shown == pid || shown <= 0);
}

bool ChromiumProcess::Ended() const {
    const pid_t pid = pid_;
    if (pid <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

std::string ChromiumProcess::HowItEnded() const {
    const pid_t pid = pid_;
    siginfo_t info{};
    if (pid <= 0 ||
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid)
        return "";
    return info.si_code == CLD_EXITED ? ": exit status " + std::to_string(info.si_status)
                                      : ": killed by signal " + std::to_string(info.si_status);
}

long long ChromiumProcess::GroupCpuTicks() const {
    const pid_t group = pid_;
    if (group <= 0) return -1;
    DIR* proc = ::opendir("/proc");
    if (!proc) return -1;
    long long ticks = 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::FILE* stat =
            std::fopen((std::string("/proc/") + entry->d_name + "/stat").c_str(), "r");
        if (!stat) continue;
        char line[1024];
        const bool read = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        // After the name in parentheses (which may hold anything): state, ppid and pgrp (the
        // 3rd to 5th fields of the line), then utime, stime, cutime and cstime (14th to 17th).
        const char* rest = read ? std::strrchr(line, ')') : nullptr;
        long long pgrp = 0, utime = 0, stime = 0, cutime = 0, cstime = 0;
        if (rest &&
            std::sscanf(rest + 1,
                        " %*c %*d %lld %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld %lld %lld", &pgrp,
                        &utime, &stime, &cutime, &cstime) == 5 &&
            pgrp == group)
            ticks += utime + stime + cutime + cstime;
    }
    ::closedir(proc);
    return ticks;
}

void ChromiumProcess::Interrupt() const {
    // Not reaped here, so the number cannot pass to another process meanwhile.
    const pid_t pid = pid_;
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

}  // namespace tav::browser::devtools
