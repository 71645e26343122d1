#pragma once
// Starting outside programs: an argv vector handed to posix_spawn (never a shell), the
// child's standard output and error drained while it runs, an optional time-out that kills
// it, and its exit status.
//
// RunProcess() is the one-call form (start, feed, drain, wait). ChildProcess is the same in
// steps for callers that keep a child running (a guard that watches its workers) or that
// need its pid.
//
// Every child gets its own process group, so a kill on time-out also reaches the programs it
// started itself. Its standard input is /dev/null unless input text is given. Only the
// descriptors 0, 1 and 2 are passed on.
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tav {

struct ProcessOptions {
    // argv[0] is the program: a path, or a bare name looked up on PATH when `searchPath` is set.
    std::vector<std::string> argv;
    bool searchPath = false;
    // The child's current folder; empty keeps the caller's.
    std::string workingDir;
    // The child's whole environment ("NAME=value" entries); unset passes the caller's on.
    std::optional<std::vector<std::string>> environment;
    // Written to the child's standard input, which is then closed. Unset: /dev/null.
    std::optional<std::string> input;
    // Time limit from the start; zero or less means no limit.
    std::chrono::milliseconds timeout{0};
    // At most this many bytes of each output stream are kept; the rest is read and dropped
    // so the child never blocks on a full pipe.
    size_t maxOutputBytes = 4 * 1024 * 1024;
    // Standard error goes into the output pipe too, in the order the child writes; `err` then
    // stays empty.
    bool mergeErrorIntoOutput = false;
    // SIGINT and SIGTERM start blocked in the child (which ignores or unblocks them itself), so
    // a signal to the whole process group that comes before its own set-up does not end it.
    bool blockTerminationSignals = false;
};

struct ProcessResult {
    bool started = false;   // the child was created
    int spawnError = 0;     // errno of a failed start (ENOENT: no such program, ...)
    bool timedOut = false;  // killed because the time-out passed
    int exitCode = -1;      // the child's exit code when it ended normally, else -1
    int termSignal = 0;     // the signal that ended it, else 0
    std::string out;        // standard output (up to maxOutputBytes)
    std::string err;        // standard error (up to maxOutputBytes)

    // Started, ended by itself within the time-out, with exit code 0.
    bool Succeeded() const { return started && !timedOut && termSignal == 0 && exitCode == 0; }
};

// Starts the child, drains its output, waits for it (killing it on time-out) and reports.
// Thread-safe: separate calls may run at the same time on different threads.
ProcessResult RunProcess(const ProcessOptions& options);

// The full path of an executable file named `name` in the folders of $PATH (or of `pathList`
// when given), or "" when there is none. A name holding "/" is checked as it stands.
std::string FindExecutable(const std::string& name, const char* pathList = nullptr);

// Starts a program that is meant to outlive the call (a companion program, a browser): its
// standard streams are /dev/null, it runs in a session of its own, and a background thread
// reaps it when it ends so it never lingers as a zombie. `timeout`, `input` and the output
// limit are not used. Answers its pid, or -1 with `*error` (when given) set to the errno.
pid_t SpawnDetached(const ProcessOptions& options, int* error = nullptr);

// Lets one call through at a time within each `interval` (the first at once): Pass() answers
// false within the interval after the last call it let through. Thread-safe.
class RateGate {
  public:
    explicit RateGate(std::chrono::steady_clock::duration interval) : interval_(interval) {}
    bool Pass();

  private:
    const std::chrono::steady_clock::duration interval_;
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// Starts a program of the desktop that opens an address (xdg-open) as SpawnDetached does, but
// at most one a second in the whole process, whichever of the program's roads hands it an
// address: a page cannot start openers by the hundred. -1 (nothing started, `*error` EAGAIN)
// within a second of the last one.
pid_t SpawnDesktopOpener(const ProcessOptions& options, int* error = nullptr);

// Where a started child stands among the caller's processes.
enum class SpawnGroup {
    kInherit,     // the caller's process group
    kOwnGroup,    // a process group of its own (a kill of the group reaches what it starts)
    kOwnSession,  // a session of its own (detached from the caller's terminal and signals)
};

// The one road to posix_spawn: argv (and environment, working folder, PATH search) from
// `options`, the descriptors as the caller planned them in `actions`, an empty signal mask and
// every signal at its default action whatever the caller had. Answers the pid, or -1 with
// `*error` (when given) set to the errno.
pid_t SpawnWithActions(const ProcessOptions& options, posix_spawn_file_actions_t* actions,
                       SpawnGroup group, int* error = nullptr);

// One child process in steps. Not copyable; the destructor kills a child that is still
// running (and reaps it), so no child outlives its owner unnoticed. One thread at a time.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the child with `options` (its timeout is not used here: give it to Wait).
    // False with SpawnError() set when it could not be started; a second Start while a child
    // runs is refused with EBUSY.
    bool Start(const ProcessOptions& options);

    // Feeds the input, drains the output and waits until the child ends or `timeout` passes
    // (zero or less: no limit). True when the child ended; false on time-out (it still runs).
    bool Wait(std::chrono::milliseconds timeout);

    // True while the child has not ended (reaps it when it has).
    bool IsRunning();

    // Sends `signal` to the child's whole process group. After SIGKILL the child is reaped.
    void Kill(int signal);

    pid_t Pid() const { return pid_; }
    int SpawnError() const { return spawnError_; }
    // Set once the child has ended and been reaped.
    bool Ended() const { return ended_; }
    int ExitCode() const { return exitCode_; }
    int TermSignal() const { return termSignal_; }
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

  private:
    void CloseFds();
    bool Reap(bool block);
    // One round of feeding/draining; waits at most `waitMs` for the pipes or the child's end.
    void PumpOnce(int waitMs);

    pid_t pid_ = -1;
    int spawnError_ = 0;
    bool ended_ = false;
    int exitCode_ = -1;
    int termSignal_ = 0;
    int inFd_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    // Readable once the child has ended (pidfd_open); -1 where the kernel has none.
    int pidFd_ = -1;
    std::string input_;
    size_t inputPos_ = 0;
    size_t maxOutput_ = 0;
    std::string out_;
    std::string err_;
};

}  // namespace tav
