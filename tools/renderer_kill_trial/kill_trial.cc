#include "tools/renderer_kill_trial/kill_trial.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/proc_stat.h"
#include "tests/support/read_file.h"
#include "tests/support/test_media.h"

extern char** environ;

namespace killtrial {

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::milliseconds(45000);
constexpr char kDesKey[] = "renderer-kill-trial";
constexpr char kRestarted[] = "渲染进程已重启，请重试";
// How long the processes of a folder have to end on their own, and then after SIGTERM.
constexpr auto kEndLimit = std::chrono::milliseconds(15000);

// Whether the trial may still make files, folders and processes (not once StopMaking ran);
// what it makes is made under the lock, so that nothing comes after the stop.
std::mutex making_mutex;
bool stopped = false;

template <typename Make>
bool Making(Make make) {
    std::lock_guard<std::mutex> lock(making_mutex);
    if (stopped) return false;
    return make();
}

// The page: logs the pupil in, then saves one result each time the trial writes a higher number
// into press.txt. A save that fails because the renderer restarted is sent again, as the
// failure asks (at most twice more). Each time the trial writes "<first> <count>" with a higher
// first into burst.txt, the page sends `count` saves at once (objIds from `first` on), and
// tells each answer it hears.
constexpr char kPage[] = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var RESTARTED = '渲染进程已重启，请重试', last = 0, lastBurst = 0;
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName); onAnswer(answer); return true;
  });
  app.sendMessage(id, args);
}
function save(n) {
  var tries = 0;
  function attempt() {
    ++tries;
    tavQuery({request: 'Exam.SaveQytkScore', parameters: JSON.stringify({resultUuid: '', objId: n, unitId: 3,
              unitType: 5, actionType: 1, score: 60, state: 2, fileNo: 1, sendData: 'q' + n + '@rec' + n + '@a@b@c'}),
      onSuccess: function (r) { console.log('TRIAL saved ' + n + ' ' + r + ' .'); },
      onFailure: function (c, m) {
        console.log('TRIAL failed ' + n + ' ' + c + ' ' + m);
        if (c === -1 && m === RESTARTED && tries < 3) attempt(); else console.log('TRIAL gave up ' + n + ' .');
      }});
  }
  console.log('TRIAL pressed ' + n + ' .');
  attempt();
}
function burst(first, count) {
  var left = count;
  function heard() { if (--left === 0) console.log('TRIAL burst ' + first + ' over .'); }
  for (var i = 0; i < count; ++i) (function (n) {
    tavQuery({request: 'Exam.SaveQytkScore', parameters: JSON.stringify({resultUuid: '', objId: n, unitId: 3,
              unitType: 5, actionType: 1, score: 60, state: 2, fileNo: 1, sendData: ''}),
      onSuccess: function (r) { console.log('TRIAL b ' + n + ' ' + r + ' .'); heard(); },
      onFailure: function (c, m) { console.log('TRIAL bf ' + n + ' ' + c + ' ' + m); heard(); }});
  })(first + i);
  console.log('TRIAL burst ' + first + ' sent .');
}
function waitForPress() {
  Promise.all(['press.txt', 'burst.txt'].map(function (f) {
    return fetch(f, {cache: 'no-store'}).then(function (r) { return r.status === 200 ? r.text() : ''; }, function () { return ''; });
  })).then(function (t) {
      var n = Number(t[0]) | 0;
      if (n > last) { last = n; save(n); }
      var b = t[1].split(' ').map(Number);
      if ((b[0] | 0) > lastBurst) { lastBurst = b[0] | 0; burst(b[0] | 0, b[1] | 0); }
      setTimeout(waitForPress, 20);
    });
}
request('JsExt.NetLogin', ['demo', 'demo123', false, 2], function (answer) {
  console.log('TRIAL login ' + answer[0] + ' .');
  if (answer[0] === true) waitForPress();
});
</script></body></html>)";

using tavtest::ReadFile;

bool WriteFile(const fs::path& path, const std::string& text) {
    return Making([&] {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        // Written whole under another name first: the page never reads half a number.
        const fs::path part = path.string() + ".part";
        std::ofstream(part, std::ios::binary) << text;
        fs::rename(part, path, ec);
        return !ec;
    });
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The values of the first column of a query on a database file opened read-only; `value` is bound
// to the query's one parameter.
std::vector<std::string> Column(const fs::path& db_path, const std::string& sql,
                                const std::string& value) {
    std::vector<std::string> values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(statement, 1, value.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return values;
}

// A port of 127.0.0.1 that was free a moment ago; 0 when none.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

bool Listens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit,
             std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TAV_", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

fs::path TempFolder(const char* prefix) {
    std::string name = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    return Making([&] { return ::mkdtemp(name.data()) != nullptr; }) ? fs::path(name) : fs::path();
}

// The processes (besides this one) whose command line or environment names the text: the
// processes a session started, and every process they started in turn (the program's renderer
// child, the browser's processes, whatever the audio libraries start), whatever became of their
// parents.
std::vector<pid_t> ProcessesNaming(const std::string& text) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
        if (pid == ::getpid()) continue;
        if (ReadFile(entry.path() / "cmdline").find(text) != std::string::npos ||
            ReadFile(entry.path() / "environ").find(text) != std::string::npos)
            found.push_back(pid);
    }
    return found;
}

bool StartChild(tav::ChildProcess& process, const tav::ProcessOptions& options) {
    return Making([&] { return process.Start(options); });
}

// The first `count` cores this thread may run on (all of them for 0, or when it may use no
// more).
cpu_set_t FirstCores(int count) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ::sched_getaffinity(0, sizeof all, &all);
    if (count <= 0 || CPU_COUNT(&all) <= count) return all;
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        CPU_SET(cpu, &first);
        ++taken;
    }
    return first;
}

// Starts the process on the first `cores` cores: it inherits this thread's affinity, which is
// narrowed for the start only.
bool StartOn(tav::ChildProcess& process, const tav::ProcessOptions& options, int cores) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ::sched_getaffinity(0, sizeof before, &before);
    const cpu_set_t narrow = FirstCores(cores);
    ::sched_setaffinity(0, sizeof narrow, &narrow);
    const bool started = StartChild(process, options);
    ::sched_setaffinity(0, sizeof before, &before);
    return started;
}

void End(tav::ChildProcess& process) {
    if (process.Pid() <= 0 || !process.IsRunning()) return;
    process.Kill(SIGTERM);
    if (!process.Wait(std::chrono::milliseconds(15000))) {
        process.Kill(SIGKILL);
        process.Wait(std::chrono::milliseconds(5000));
    }
}

}  // namespace

// The (objId, resultUuid) of the rows whose objId lies in [first, first + count).
std::vector<std::pair<int, std::string>> RowsOf(const fs::path& db_path, int first, int count) {
    std::vector<std::pair<int, std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT objId, resultUuid FROM tav_resultlist WHERE objId >= ? AND "
                               "objId < ?",
                               -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_bind_int(statement, 1, first) == SQLITE_OK &&
            sqlite3_bind_int(statement, 2, first + count) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 1);
                rows.emplace_back(sqlite3_column_int(statement, 0),
                                  text ? reinterpret_cast<const char*>(text) : "");
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

std::string Press::Describe() const {
    std::ostringstream s;
    s << "press " << object << ": " << rows << " row(s), " << answers << " answer(s), "
      << restart_fails << " restart failure(s)" << (killed ? "" : ", no kill")
      << (answer_is_row ? "" : ", the answer is not the stored row");
    return s.str();
}

BusyCores::BusyCores(int count) {
    const cpu_set_t cores = FirstCores(count);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &cores)) continue;
        threads_.emplace_back([this, cpu] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            ::pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            // Spins without yielding, reading the flag each turn.
            while (!stop_.load(std::memory_order_relaxed)) {
            }
        });
    }
}

BusyCores::~BusyCores() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
}

std::string Burst::Describe() const {
    std::ostringstream s;
    s << "burst of " << count << " saves from " << first << ", " << kills
      << " kill(s): " << answered << " answered, " << failed << " failed, " << unanswered
      << " unanswered, " << twice_heard << " heard twice, " << missing << " without a row, "
      << doubled << " doubled (" << extra_rows << " extra rows), " << wrong_answers
      << " answered with another save's row";
    return s.str();
}

Session::Session(Paths paths) : paths_(std::move(paths)) {}

Session::~Session() {
    if (program_) End(*program_);
    if (api_) End(*api_);
    if (!home_.empty()) RemoveWhenUnused(home_);
    if (!runtime_.empty()) RemoveWhenUnused(runtime_);
}

void StopMaking() {
    std::lock_guard<std::mutex> lock(making_mutex);
    stopped = true;
}

bool RemoveWhenUnused(const fs::path& folder) {
    const std::string name = folder.string();
    const auto unused = [&name] { return ProcessesNaming(name).empty(); };
    // The processes end on their own first (the browser and the cleaner of the program's
    // profile outlive the program for a moment), else they are ended.
    for (int sig : {0, SIGTERM, SIGKILL}) {
        if (sig != 0)
            for (pid_t pid : ProcessesNaming(name)) ::kill(pid, sig);
        if (WaitFor(unused, kEndLimit)) break;
    }
    // (A process that names the folder still now cannot be ended: the removal is tried all the
    // same.)
    return WaitFor(
        [&] {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            return !fs::exists(folder, ignored);
        },
        std::chrono::milliseconds(5000));
}

bool Session::Start(std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    home_ = TempFolder("kill_trial_home_");
    runtime_ = TempFolder("kill_trial_run_");
    if (home_.empty() || runtime_.empty()) return fail("no temporary folder");
    const int port = FreePort();
    if (port == 0) return fail("no free port");
    api_ = std::make_unique<tav::ChildProcess>();
    tav::ProcessOptions api;
    api.argv = {paths_.demo_api, "--port", std::to_string(port)};
    api.environment = Environment({std::string("TAV_DES_KEY=") + kDesKey});
    if (!StartChild(*api_, api) || !WaitFor([port] { return Listens(port); }, kLimit))
        return fail("the demonstration API did not listen\n" + api_->Err());

    if (!WriteFile(home_ / "web" / "index.html", kPage)) return fail("the page was not written");
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    program_ = std::make_unique<tav::ChildProcess>();
    tav::ProcessOptions options;
    options.argv = {paths_.program};
    std::vector<std::string> extra = {"TAV_HOME=" + home_.string() + "/",
                                      "XDG_RUNTIME_DIR=" + runtime_.string(),
                                      "TAV_START_COMPANION=0",
                                      std::string("TAV_DES_KEY=") + kDesKey,
                                      "TAV_SERVER_BASE_URL=" + base,
                                      "TAV_WEB_BASE_URL=" + base};
    if (paths_.display.empty()) {
        options.argv.push_back("--headless");
    } else {
        extra.push_back("DISPLAY=" + paths_.display);
        if (paths_.off_screen) options.argv.push_back("--off-screen-rendering-enabled");
    }
    options.workingDir = home_.string();  // the console log lies in the working folder
    options.environment = Environment(extra);
    // Mesa's software GL driver leaves allocations behind that the leak checker cannot name
    // (see the window tests).
    if (paths_.off_screen)
        for (std::string& entry : *options.environment)
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":detect_leaks=0";
    if (!StartOn(*program_, options, paths_.cores)) return fail("the program did not start");
    if (!WaitForConsole("TRIAL login ", kLimit) || Renderer() <= 0)
        return fail("the page did not log in\n" + Log());
    if (Console().find("TRIAL login true") == std::string::npos)
        return fail("the login failed\n" + Log());
    return true;
}

Press Session::PressAndKill(std::chrono::milliseconds delay, bool before) {
    Press press;
    press.object = ++presses_;
    const std::string n = std::to_string(press.object);
    // The recording the save encodes; the temp folder is made anew at the program's start.
    if (!WriteFile(home_ / "temp" / ("rec" + n + ".wav"), tavtest::ToneWav(4))) return press;
    if (before) press.killed = KillRenderer();
    if (!WriteFile(home_ / "web" / "press.txt", n)) return press;
    if (!WaitForConsole("TRIAL pressed " + n + " .", kLimit)) return press;
    if (!before) {
        // The trial's own spread of moments, not a wait for an event.
        std::this_thread::sleep_for(delay);
        press.killed = KillRenderer();
    }
    // Until the page heard an answer or gave up (bounded: no answer at all is an outcome).
    WaitFor(
        [&] {
            const std::string log = Console();
            return log.find("TRIAL saved " + n + " ") != std::string::npos ||
                   log.find("TRIAL gave up " + n + " .") != std::string::npos;
        },
        kLimit);
    const std::string log = Console();
    press.answers = Count(log, "TRIAL saved " + n + " ");
    press.restart_fails = Count(log, "TRIAL failed " + n + " -1 " + kRestarted);
    const std::vector<std::string> rows =
        Column(home_ / "1001.db", "SELECT resultUuid FROM tav_resultlist WHERE objId = ?", n);
    press.rows = static_cast<int>(rows.size());
    press.answer_is_row = rows.size() == 1 && press.answers == 1 &&
                          log.find("TRIAL saved " + n + " " + rows[0] + " .") != std::string::npos;
    return press;
}

Burst Session::BurstAndKill(int count, const std::vector<std::chrono::milliseconds>& kills,
                            int busy) {
    Burst burst;
    burst.first = next_burst_;
    burst.count = count;
    next_burst_ += count;
    const std::string first = std::to_string(burst.first);
    {
        std::optional<BusyCores> cores;
        if (busy > 0) cores.emplace(busy);
        if (!WriteFile(home_ / "web" / "burst.txt", first + " " + std::to_string(count)))
            return burst;
        // The kills: the first that long after the page was asked for the burst (it looks every
        // 20 ms), each next once the previous child's successor runs (the trial's own spread of
        // moments, not a wait for an event). The page's line that it sent them all comes only
        // once the browser has taken the saves before it, seconds later.
        for (const auto delay : kills) {
            std::this_thread::sleep_for(delay);
            if (KillRenderer()) ++burst.kills;
        }
    }
    // Until the page heard of every save (bounded: no answer at all is an outcome).
    WaitFor([&] { return Console().find("TRIAL burst " + first + " over .") != std::string::npos; },
            std::chrono::milliseconds(90000), std::chrono::milliseconds(100));
    const std::string log = Console();
    std::map<int, std::vector<std::string>> heard;  // objId -> the rows the page was told
    std::map<int, int> failures;
    for (std::size_t at = log.find("TRIAL b"); at != std::string::npos;
         at = log.find("TRIAL b", at + 1)) {
        std::istringstream line(log.substr(at + 6, 120));
        std::string kind, uuid;
        int n = 0;
        line >> kind >> n;
        if (n < burst.first || n >= burst.first + count) continue;
        if (kind == "b" && line >> uuid) heard[n].push_back(uuid);
        if (kind == "bf") ++failures[n];
    }
    std::map<int, std::vector<std::string>> stored;
    for (auto& [n, uuid] : RowsOf(home_ / "1001.db", burst.first, count)) stored[n].push_back(uuid);
    for (int n = burst.first; n < burst.first + count; ++n) {
        const auto h = heard.find(n);
        const auto s = stored.find(n);
        const std::size_t answers = h == heard.end() ? 0 : h->second.size();
        const std::size_t rows = s == stored.end() ? 0 : s->second.size();
        burst.answered += answers > 0 ? 1 : 0;
        burst.twice_heard += answers > 1 || (answers > 0 && failures.count(n)) ? 1 : 0;
        burst.failed += failures.count(n) ? 1 : 0;
        burst.unanswered += answers == 0 && !failures.count(n) ? 1 : 0;
        burst.missing += rows == 0 ? 1 : 0;
        burst.doubled += rows > 1 ? 1 : 0;
        burst.extra_rows += rows > 1 ? static_cast<int>(rows - 1) : 0;
        if (answers > 0 && (rows != 1 || h->second.front() != s->second.front()))
            ++burst.wrong_answers;
    }
    return burst;
}

std::string Session::Log() {
    std::string err;
    if (program_) {
        program_->Wait(std::chrono::milliseconds(1));  // drains its output
        err = program_->Err();
    }
    return Console() + "\n" + err;
}

std::string Session::Console() const { return ReadFile(home_ / "console.log"); }

bool Session::WaitForConsole(const std::string& text, std::chrono::milliseconds limit) {
    return WaitFor(
        [&] {
            program_->Wait(std::chrono::milliseconds(1));  // keeps its output flowing
            return Console().find(text) != std::string::npos;
        },
        limit, std::chrono::milliseconds(2));
}

pid_t Session::Renderer() const {
    if (!program_) return -1;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const tavtest::ProcStat stat = tavtest::ReadProcStat(std::atoi(name.c_str()));
        if (stat.parent != program_->Pid() || stat.state == 'Z') continue;
        if (ReadFile(entry.path() / "cmdline").find("--type=renderer") != std::string::npos)
            return static_cast<pid_t>(std::atoi(name.c_str()));
    }
    return -1;
}

bool Session::KillRenderer() {
    const pid_t renderer = Renderer();
    if (renderer <= 0 || ::kill(renderer, SIGKILL) != 0) return false;
    return WaitFor(
        [&] {
            const pid_t next = Renderer();
            return next > 0 && next != renderer;
        },
        kLimit);
}

}  // namespace killtrial
