// Runs one test of the suite so that it leaves nothing behind, however it ends, and checks at the
// end of a run that no test left anything.
//
//   tav_test_guard [--limit-s=N] [--] <program> [arguments...]
//
// The guard adopts every process the test starts (a child subreaper: what the test's processes
// leave behind when they end comes to the guard, not to init, so a program's helpers, a shell's
// background job or a companion that outlives its client stay below it). Once the test program
// has ended, processes of it that still run get a while to end on their own; those still running
// then are named and ended, and the test fails. A test still running after N seconds is ended
// with everything it started, before ctest's own time-out would kill it without a word; so is one
// whose guard gets SIGINT, SIGTERM or SIGHUP. A test run without a session's runtime folder
// (XDG_RUNTIME_DIR) gets one of its own. Last, the temporary folders the test made
// (tests/support/temp_dir.h names them after the guard) are removed: also those of a killed test
// or of a forked child that died without its destructors, and those a process of the test wrote
// again after the test had removed them. The guard ends as the test did (its exit code or its
// signal), or with 1 when the test passed and left a process.
//
//   tav_test_guard --check-run=<build folder>
//
// The cleanup check of a ctest run (a FIXTURES_CLEANUP test): fails when a process of the run
// still runs (one whose executable lies in the build folder, or below a temporary folder of the
// run (an installed copy), or whose command line or folder names a temporary folder of the run (a
// browser with its profile there), or that carries the run's mark in its environment (a test's X
// server, window manager, ffmpeg)) or a temporary folder of the run is left, or when a PulseAudio
// runtime folder was made in the temporary folder during the run; all are ended and removed.
//
// A run is one ctest invocation: the mark is TAVTEST_RUN when the environment sets it, else it is
// made from the id and start time of the guard's parent (ctest runs each test's guard and the
// check itself). Every process of a test gets TAVTEST_RUN and TAVTEST_TAG (the run and the guard)
// in its environment; other checkouts' runs on the same machine have marks of their own.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/proc_stat.h"
#include "tests/support/read_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long processes of an ended test may take to end on their own (a browser that closes after
// its program, and the profile cleaner the program hands it to).
constexpr auto kGrace = std::chrono::seconds(12);
// How long ended processes get between SIGTERM and SIGKILL (an X server removes its lock).
constexpr auto kTermWait = std::chrono::seconds(2);

using tavtest::ReadFile;

struct ProcessInfo {
    pid_t pid = 0;
    pid_t ppid = 0;
    char state = '?';
};

// Every process of the machine with its parent and state (/proc/<pid>/stat).
std::vector<ProcessInfo> AllProcesses() {
    std::vector<ProcessInfo> all;
    DIR* proc = ::opendir("/proc");
    if (!proc) return all;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessInfo info;
        info.pid = static_cast<pid_t>(std::atol(name.c_str()));
        const tavtest::ProcStat stat = tavtest::ReadProcStat(info.pid);
        if (!stat.state) continue;
        info.state = stat.state;
        info.ppid = stat.parent;
        all.push_back(info);
    }
    ::closedir(proc);
    return all;
}

bool Running(char state) { return state != 'Z' && state != 'X' && state != 'x'; }

// The processes below this one that still run (zombies are not counted).
std::vector<pid_t> RunningDescendants() {
    const std::vector<ProcessInfo> all = AllProcesses();
    std::multimap<pid_t, const ProcessInfo*> children;
    for (const ProcessInfo& p : all) children.emplace(p.ppid, &p);
    std::vector<pid_t> found;
    std::vector<pid_t> queue{::getpid()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const auto [begin, end] = children.equal_range(queue[i]);
        for (auto it = begin; it != end; ++it) {
            queue.push_back(it->second->pid);
            if (Running(it->second->state)) found.push_back(it->second->pid);
        }
    }
    return found;
}

std::string Link(const std::string& path) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

std::string CommandLine(pid_t pid) {
    std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    while (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
    for (char& c : cmdline)
        if (c == '\0') c = ' ';
    if (cmdline.size() > 400) cmdline = cmdline.substr(0, 400) + "...";
    return cmdline;
}

std::string Describe(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    return std::to_string(pid) + " " + Link(dir + "/exe") + " (in " + Link(dir + "/cwd") +
           "): " + CommandLine(pid);
}

// The executable of a process without the mark of a replaced file.
std::string Executable(pid_t pid) {
    std::string exe = Link("/proc/" + std::to_string(pid) + "/exe");
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    return exe;
}

// FNV-1a of the text, as eight hex digits.
std::string ShortHash(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    char out[9];
    std::snprintf(out, sizeof out, "%08x", hash);
    return out;
}

// The start of the guard's parent (ctest, which runs each guard and the check), in clock ticks
// since the machine booted.
std::string ParentStart() { return tavtest::ReadProcStat(::getppid()).start; }

// The run's mark: TAVTEST_RUN, or one made from the parent's id and start time.
std::string RunMark() {
    if (const char* given = std::getenv("TAVTEST_RUN"); given && *given) return given;
    return ShortHash(std::to_string(::getppid()) + ":" + ParentStart());
}

// When the run began, in seconds since the epoch: its parent's start (0 when unknown).
time_t RunStarted() {
    const std::string machine = ReadFile("/proc/stat");
    const std::size_t at = machine.find("\nbtime ");
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const std::string start = ParentStart();
    if (at == std::string::npos || ticks <= 0 || start.empty()) return 0;
    return static_cast<time_t>(std::atoll(machine.c_str() + at + 7) +
                               std::atoll(start.c_str()) / ticks);
}

fs::path TempFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
}

// Removes the folder with everything in it, whatever its modes (a test's read-only folders).
bool RemoveTree(const fs::path& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (!fs::exists(fs::symlink_status(path, ec))) return true;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code e;
            if (it->is_directory(e) && !it->is_symlink(e))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, e);
        }
    }
    return false;
}

// A few of the files below the folder, for the message that names it (what wrote there).
std::string SomeContents(const fs::path& path) {
    std::string listed;
    int count = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end && count < 6;
         it.increment(ec), ++count)
        listed += (listed.empty() ? "" : ", ") + fs::relative(it->path(), path, ec).string();
    return listed.empty() ? "empty" : listed + (count == 6 ? ", ..." : "");
}

// The folders in the temporary folder whose names start with the prefix, removed; their names
// and some of what they held.
std::vector<std::string> RemoveFolders(const std::string& prefix) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(TempFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string held = SomeContents(entry.path());
        removed.push_back(entry.path().string() + " (" + held + ")" +
                          (RemoveTree(entry.path()) ? "" : ": cannot be removed"));
    }
    return removed;
}

// The runtime folders that PulseAudio's programs make for themselves in the temporary folder
// ("pulse-" and a random name, linked from ~/.config/pulse) when they find no session's runtime
// folder, made at or after `since`: a test's, since the guard gives every test a runtime folder.
std::vector<std::string> RemovePulseRuntimeFolders(time_t since) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(TempFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        if (name.rfind("pulse-", 0) != 0 || ::lstat(entry.path().c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || st.st_ctime < since)
            continue;
        removed.push_back(entry.path().string() +
                          (RemoveTree(entry.path()) ? "" : ": cannot be removed"));
    }
    const char* home = std::getenv("HOME");
    if (removed.empty() || !home || !*home) return removed;
    // The links to them, which would otherwise point nowhere.
    for (const auto& entry : fs::directory_iterator(fs::path(home) / ".config/pulse", ec)) {
        std::error_code e;
        if (entry.is_symlink(e) && !fs::exists(entry.path(), e)) fs::remove(entry.path(), e);
    }
    return removed;
}

// Reaps every child that has ended; records the test program's status when it is among them.
void ReapEnded(pid_t test, int* test_status, bool* test_ended) {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        if (pid == test) {
            *test_status = status;
            *test_ended = true;
        }
    }
}

// The X displays whose lock names one of the processes: their lock and socket stay behind when
// the server was killed, and are removed.
void RemoveStaleDisplayLocks(const std::set<pid_t>& killed) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".X", 0) != 0 || name.size() < 8 ||
            name.compare(name.size() - 5, 5, "-lock") != 0)
            continue;
        const std::string number = name.substr(2, name.size() - 7);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        const long owner = std::atol(ReadFile(entry.path().string()).c_str());
        if (owner <= 0 || !killed.count(static_cast<pid_t>(owner))) continue;
        std::error_code e;
        fs::remove("/tmp/.X11-unix/X" + number, e);
        fs::remove(entry.path(), e);
    }
}

// Ends every process below this one: SIGTERM, a moment to end, then SIGKILL (each stopped first,
// so that none starts another in between) until none is left.
void EndDescendants(pid_t test, int* test_status, bool* test_ended) {
    std::vector<pid_t> left = RunningDescendants();
    if (left.empty()) return;
    for (const pid_t pid : left) ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + kTermWait;
    while (!left.empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ReapEnded(test, test_status, test_ended);
        left = RunningDescendants();
    }
    std::set<pid_t> killed;
    for (int round = 0; round < 100 && !left.empty(); ++round) {
        for (const pid_t pid : left) ::kill(pid, SIGSTOP);
        for (const pid_t pid : left) {
            ::kill(pid, SIGKILL);
            killed.insert(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ReapEnded(test, test_status, test_ended);
        left = RunningDescendants();
    }
    ReapEnded(test, test_status, test_ended);
    RemoveStaleDisplayLocks(killed);
}

[[noreturn]] void EndLike(int signal_number) {
    // The guard ends by the test's signal, as the test did, without a core file of its own.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal_number);
    std::_Exit(128 + signal_number);
}

// A session's runtime folder of the test's own where the environment has none (CI has no login
// session): made, named in XDG_RUNTIME_DIR, and returned (empty when the environment has one).
// Without one, every program that speaks to PulseAudio (Chromium, the recorder, espeak-ng) makes
// a runtime folder of its own in /tmp and links it from the home's ~/.config/pulse, and nothing
// ever removes it. Tests that need one of their own still set it themselves.
fs::path GiveSessionFolder(const std::string& tag) {
    if (const char* given = std::getenv("XDG_RUNTIME_DIR"); given && *given) return {};
    const fs::path session = TempFolder() / ("tavtest-" + tag + "-session");
    if (::mkdir(session.c_str(), 0700) != 0) return {};
    ::setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
    return session;
}

int Guard(int limit_s, char** argv) {
    const std::string run = RunMark();
    char tag[64];
    std::snprintf(tag, sizeof tag, "%s-%x", run.c_str(), static_cast<unsigned>(::getpid()));
    ::setenv("TAVTEST_RUN", run.c_str(), 1);
    ::setenv("TAVTEST_TAG", tag, 1);
    const fs::path session = GiveSessionFolder(tag);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        std::fprintf(stderr, "tav_test_guard: cannot adopt the test's processes: %s\n",
                     std::strerror(errno));

    // SIGCHLD at its default, so that it is queued while blocked and wakes the wait.
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t handled, old;
    sigemptyset(&handled);
    for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&handled, s);
    ::sigprocmask(SIG_BLOCK, &handled, &old);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &old);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t test = -1;
    const int rc = ::posix_spawnp(&test, argv[0], nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "tav_test_guard: cannot start %s: %s\n", argv[0], std::strerror(rc));
        if (!session.empty()) RemoveTree(session);
        return 127;
    }

    const auto started = Clock::now();
    int status = 0;
    bool ended = false;
    int stop_signal = 0;
    bool timed_out = false;
    while (!ended) {
        auto wait = std::chrono::milliseconds(1000);
        if (limit_s > 0) {
            const auto left = started + std::chrono::seconds(limit_s) - Clock::now();
            if (left <= Clock::duration::zero()) {
                timed_out = true;
                break;
            }
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                                      std::chrono::milliseconds(1));
        }
        const timespec timeout{static_cast<time_t>(wait.count() / 1000),
                               static_cast<long>(wait.count() % 1000) * 1000000L};
        const int got = ::sigtimedwait(&handled, nullptr, &timeout);
        if (got == SIGINT || got == SIGTERM || got == SIGHUP) {
            stop_signal = got;
            break;
        }
        ReapEnded(test, &status, &ended);
    }

    bool left_processes = false;
    if (timed_out || stop_signal) {
        if (timed_out)
            std::fprintf(stderr,
                         "tav_test_guard: %s still ran after %d s: it is ended, with every "
                         "process it started\n",
                         argv[0], limit_s);
        EndDescendants(test, &status, &ended);
    } else {
        // Processes of the test may end on their own a moment after it.
        const auto deadline = Clock::now() + kGrace;
        std::vector<pid_t> left = RunningDescendants();
        while (!left.empty() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ReapEnded(test, &status, &ended);
            left = RunningDescendants();
        }
        if (!left.empty()) {
            left_processes = true;
            std::string described;
            for (const pid_t pid : left) described += "  " + Describe(pid) + "\n";
            std::fprintf(stderr,
                         "tav_test_guard: processes of the test still ran %lld s after it had "
                         "ended (now ended):\n%s",
                         static_cast<long long>(kGrace.count()), described.c_str());
            EndDescendants(test, &status, &ended);
        }
    }
    // Only now that nothing of the test runs, nothing can write its folders again.
    if (!session.empty()) RemoveTree(session);
    const std::vector<std::string> removed = RemoveFolders(std::string("tavtest-") + tag + "-");
    if (!removed.empty()) {
        std::string names;
        for (const std::string& name : removed) names += "  " + name + "\n";
        std::fprintf(stderr, "tav_test_guard: removed the temporary folders the test left:\n%s",
                     names.c_str());
    }
    std::fflush(stderr);

    if (stop_signal) EndLike(stop_signal);
    if (timed_out) return 1;
    if (WIFSIGNALED(status)) EndLike(WTERMSIG(status));
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return code != 0 ? code : (left_processes ? 1 : 0);
}

// Whether the process belongs to the run (see the top of the file). A process of this build that
// carries another run's mark is that run's (two ctest runs of one build folder at once).
bool OfTheRun(pid_t pid, const std::string& run, const std::string& build) {
    const std::string dir = "/proc/" + std::to_string(pid);
    const std::string folder_mark = "/tavtest-" + run + "-";
    const std::string exe = Executable(pid);
    const std::string environment = ReadFile(dir + "/environ");
    const std::string own = "TAVTEST_RUN=" + run;
    bool marked = false, other = false;
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = environment.find('\0', at);
        const std::string entry =
            environment.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (entry == own) marked = true;
        if (entry.rfind("TAVTEST_RUN=", 0) == 0 && entry != own) other = true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (marked) return true;
    if (exe.find(folder_mark) != std::string::npos ||
        Link(dir + "/cwd").find(folder_mark) != std::string::npos ||
        ReadFile(dir + "/cmdline").find(folder_mark) != std::string::npos)
        return true;
    return !other && !build.empty() && exe.rfind(build + "/", 0) == 0;
}

std::vector<pid_t> ProcessesOfTheRun(const std::string& run, const std::string& build) {
    std::set<pid_t> mine;
    for (pid_t p = ::getpid(); p > 1;) {
        mine.insert(p);
        const tavtest::ProcStat stat = tavtest::ReadProcStat(p);
        if (!stat.state) break;
        p = stat.parent;
    }
    std::vector<pid_t> found;
    for (const ProcessInfo& p : AllProcesses())
        if (Running(p.state) && !mine.count(p.pid) && OfTheRun(p.pid, run, build))
            found.push_back(p.pid);
    return found;
}

int CheckRun(const std::string& build_dir) {
    const std::string run = RunMark();
    std::error_code ec;
    const std::string build = fs::weakly_canonical(build_dir, ec).string();
    int status = 0;

    // A process found gets a while to end on its own (one that a test's guard is ending now).
    std::vector<pid_t> left = ProcessesOfTheRun(run, build);
    const auto deadline = Clock::now() + kGrace;
    while (!left.empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        left = ProcessesOfTheRun(run, build);
    }
    if (!left.empty()) {
        status = 1;
        std::printf("processes left behind by the tests (now ended):\n");
        for (const pid_t pid : left) std::printf("  %s\n", Describe(pid).c_str());
        for (const pid_t pid : left) ::kill(pid, SIGTERM);
        std::this_thread::sleep_for(kTermWait);
        for (const pid_t pid : ProcessesOfTheRun(run, build)) ::kill(pid, SIGKILL);
    }
    const std::vector<std::string> removed = RemoveFolders("tavtest-" + run + "-");
    if (!removed.empty()) {
        status = 1;
        std::printf("temporary folders left behind by the tests (now removed):\n");
        for (const std::string& name : removed) std::printf("  %s\n", name.c_str());
    }
    const std::vector<std::string> pulse = RemovePulseRuntimeFolders(RunStarted());
    if (!pulse.empty()) {
        status = 1;
        std::printf(
            "PulseAudio runtime folders made during the run (now removed; a program "
            "that spoke to PulseAudio without a session's runtime folder):\n");
        for (const std::string& name : pulse) std::printf("  %s\n", name.c_str());
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int limit_s = 0;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--check-run=", 0) == 0) return CheckRun(arg.substr(12));
        if (arg.rfind("--limit-s=", 0) == 0) {
            limit_s = std::atoi(arg.c_str() + 10);
        } else if (arg == "--") {
            ++i;
            break;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr,
                     "usage: tav_test_guard [--limit-s=N] [--] <program> [arguments...]\n"
                     "       tav_test_guard --check-run=<build folder>\n");
        return 2;
    }
    return Guard(limit_s, argv + i);
}
