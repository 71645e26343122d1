/*
 * Starts programs with posix_spawn and follows them to their end. Start makes the pipes and passes
 * its plan of descriptors to SpawnWithActions; Wait then alternates between Reap, which asks the
 * kernel for the exit status, and PumpOnce, which moves bytes through the non-blocking pipes,
 * until the child is gone or the time is up. RunProcess runs these steps on a local ChildProcess.
 * The pid belongs to the child only until Reap has collected it, so ended_ is checked before a
 * signal is sent. SpawnDetached keeps no such object and leaves the collecting to a thread.
 */
#include "platform/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/settings/program_settings.h"
#include "platform/process/process_descriptor.h"

extern char** environ;

namespace tav {

namespace {

using Clock = std::chrono::steady_clock;

// Sets the caller's variable to -1, so a repeated call does nothing; closing the old number twice
// could hit a descriptor another thread has just opened.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// ReadAvailable loops until the pipe reports EAGAIN, so a descriptor left blocking would hold Wait
// past its deadline. The flag affects this end of the pipe alone; the child's end keeps blocking.
void SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes to a pipe whose reader may be gone without letting SIGPIPE end the whole program:
// the signal is blocked on this thread for the write and a signal the write raised is taken
// back before it is unblocked.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // A SIGPIPE that was pending before the write is not this function's to remove, so it is noted
    // here and left pending below.
    const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;

    ssize_t n = ::write(fd, data, size);
    // sigtimedwait may overwrite errno, and PumpOnce decides by errno whether to close the pipe.
    const int savedErrno = errno;
    if (n < 0 && savedErrno == EPIPE && !wasPending) {
        // With a zero time-out sigtimedwait takes a pending signal or returns at once; it never
        // sleeps here.
        const struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    errno = savedErrno;
    return n;
}

// Reads what the pipe holds now; closes it at end of file. Keeps at most `limit` bytes.
void ReadAvailable(int& fd, std::string& sink, size_t limit) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // With a limit of 10 and 8 bytes in the sink, a read of 5 keeps 2. Once the sink is
            // full, keep is 0, but reading goes on so that the pipe empties.
            size_t keep =
                sink.size() < limit ? std::min(limit - sink.size(), static_cast<size_t>(n)) : 0;
            sink.append(buffer, keep);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        CloseFd(fd);  // end of file or a read error
        return;
    }
}

// A folder can pass the X_OK check too, where it means permission to search, hence the test for a
// regular file. stat follows symbolic links, so a link to a program counts.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindExecutable(const std::string& name, const char* pathList) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
    const char* env = pathList ? pathList : tav::SystemVariable("PATH");
    std::string paths = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        // "/opt/bin::/bin" gives "/opt/bin", "" and "/bin". A trailing colon gives one more empty
        // entry, because start then equals the length and substr returns "".
        size_t end = paths.find(':', start);
        std::string dir =
            paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty()) dir.push_back('.');  // an empty entry is the working folder
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
        if (IsExecutableFile(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

ChildProcess::~ChildProcess() {
    // Kill with SIGKILL also waits for the child, so destruction blocks until the kernel has ended
    // it. Kill leaves pidFd_ open, which is why it is closed separately below.
    if (pid_ > 0 && !ended_) Kill(SIGKILL);
    CloseFds();
    CloseFd(pidFd_);
}

void ChildProcess::CloseFds() {
    CloseFd(inFd_);
    CloseFd(outFd_);
    CloseFd(errFd_);
}

bool ChildProcess::Start(const ProcessOptions& options) {
    // ended_ changes only when Reap collects the child, so one that has exited but was not yet
    // asked about by Wait or IsRunning still counts as running.
    if (pid_ > 0 && !ended_) {
        spawnError_ = EBUSY;
        return false;
    }
    // The object can be reused after its child has ended. Everything is reset before the first
    // check that can fail, so a failed start never shows the last run's output or exit code.
    CloseFds();
    CloseFd(pidFd_);
    pid_ = -1;
    spawnError_ = 0;
    ended_ = false;
    exitCode_ = -1;
    termSignal_ = 0;
    out_.clear();
    err_.clear();
    input_ = options.input.value_or(std::string());
    inputPos_ = 0;
    maxOutput_ = options.maxOutputBytes;
    if (options.argv.empty() || options.argv[0].empty()) {
        spawnError_ = EINVAL;
        return false;
    }

    // The -1 values let closeAll run after any of the pipe2 calls fails: ends that were never
    // opened are skipped.
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {inPipe, outPipe, errPipe}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    };
    // O_CLOEXEC keeps these ends out of programs that other threads start at the same moment; a
    // stray copy of a write end would hold back the end of file. dup2 in the child yields
    // descriptors without the flag.
    if ((options.input && ::pipe2(inPipe, O_CLOEXEC) != 0) || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
        (!options.mergeErrorIntoOutput && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
        spawnError_ = errno;
        closeAll();
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(
        &actions, options.mergeErrorIntoOutput ? outPipe[1] : errPipe[1], STDERR_FILENO);
    // File actions run in the order they were added, so this must follow the dup2 calls: earlier,
    // it would close the pipe ends they copy.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Own process group, so a time-out kill reaches grandchildren.
    int rc = 0;
    const pid_t pid = SpawnWithActions(options, &actions, SpawnGroup::kOwnGroup, &rc);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) {
        spawnError_ = rc;
        closeAll();
        return false;
    }

    pid_ = pid;
    pidFd_ = OpenProcessDescriptor(pid);
    // The child's ends must be closed here. While this process held a write end, reading would
    // never reach end of file, and while it held the read end of the input, writing would never
    // fail with EPIPE.
    CloseFd(inPipe[0]);
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    inFd_ = inPipe[1];
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    for (int fd : {inFd_, outFd_, errFd_})
        if (fd >= 0) SetNonBlocking(fd);
    // Input that is set but empty has nothing to write; closing at once gives the child an
    // immediate end of file.
    if (inFd_ >= 0 && input_.empty()) CloseFd(inFd_);
    return true;
}

void ChildProcess::PumpOnce(int waitMs) {
    struct pollfd fds[4];
    int count = 0;
    if (inFd_ >= 0) fds[count++] = {inFd_, POLLOUT, 0};
    if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
    // The child's end wakes the wait too (its pipes may stay open in programs it started).
    if (pidFd_ >= 0 && !ended_) fds[count++] = {pidFd_, POLLIN, 0};
    if (count == 0) return;
    int ready = ::poll(fds, count, waitMs);
    if (ready <= 0) return;
    for (int i = 0; i < count; ++i) {
        // poll reports POLLHUP and POLLERR without being asked. They are handled as readiness: the
        // read then returns 0, or the write fails, and that closes the descriptor.
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == inFd_) {
            ssize_t n =
                WriteWithoutSigpipe(inFd_, input_.data() + inputPos_, input_.size() - inputPos_);
            // A pipe may take only part of the input. If 65536 of 100000 bytes fit, the next round
            // goes on from there, and the descriptor is closed once all are written.
            if (n > 0) inputPos_ += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || inputPos_ >= input_.size())
                CloseFd(inFd_);
        } else if (fds[i].fd == outFd_) {
            ReadAvailable(outFd_, out_, maxOutput_);
        } else if (fds[i].fd == errFd_) {
            ReadAvailable(errFd_, err_, maxOutput_);
        }
    }
}

// True means there is nothing left to wait for, which includes having no child at all. With block
// false, waitpid answers 0 for a child that still runs.
bool ChildProcess::Reap(bool block) {
    if (pid_ <= 0) return true;
    if (ended_) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    // An error such as ECHILD also counts as the end, or Wait would loop forever; exitCode_ then
    // stays -1 and termSignal_ 0.
    ended_ = true;
    if (r == pid_) {
        if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
    }
    return true;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return false;
    const bool limited = timeout.count() > 0;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The child is asked about before the clock is, so one that has already ended is reported
        // as ended even when the deadline has passed.
        if (Reap(false)) {
            // Take what is left in the pipes without waiting for programs the child started.
            for (int round = 0; round < 64 && (outFd_ >= 0 || errFd_ >= 0); ++round) {
                if (outFd_ >= 0) ReadAvailable(outFd_, out_, maxOutput_);
                if (errFd_ >= 0) ReadAvailable(errFd_, err_, maxOutput_);
                if (outFd_ >= 0 || errFd_ >= 0) PumpOnce(1);
            }
            CloseFds();
            return true;
        }
        int waitMs = 50;
        if (limited) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // The cast drops fractions: 0.6 ms left becomes 0 and counts as a time-out. With 30 ms
            // left the wait is 30, with 400 it is 50.
            if (left <= 0) return false;
            waitMs = static_cast<int>(std::min<long long>(left, waitMs));
        }
        if (pidFd_ >= 0)
            PumpOnce(waitMs);
        else if (inFd_ >= 0 || outFd_ >= 0 || errFd_ >= 0)
            PumpOnce(std::min(waitMs, 20));
        else
            // A kernel without pidfd_open gives no signal of the child's end: looked at again
            // every 5 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 5)));
    }
}

// Leaves the pipes alone: input and output move only in Wait, which can still collect the
// remaining output after this has reaped the child.
bool ChildProcess::IsRunning() { return pid_ > 0 && !Reap(false); }

void ChildProcess::Kill(int signal) {
    if (pid_ <= 0 || ended_) return;
    // Start made the child the leader of its group, so the group's number is its pid. If the group
    // cannot be signalled, the child alone is tried.
    if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
    if (signal == SIGKILL) {
        // Output still in the pipes is dropped here; out_ and err_ keep what was read before.
        Reap(true);
        CloseFds();
    }
}

pid_t SpawnWithActions(const ProcessOptions& options, posix_spawn_file_actions_t* actions,
                       SpawnGroup group, int* error) {
    if (options.argv.empty() || options.argv[0].empty()) {
        if (error) *error = EINVAL;
        return -1;
    }
    // Appended to the caller's own actions and run before the exec, so a relative program path is
    // resolved from the new folder.
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(actions, options.workingDir.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, mask;
    sigfillset(&all);
    sigemptyset(&mask);
    if (options.blockTerminationSignals) {
        sigaddset(&mask, SIGINT);
        sigaddset(&mask, SIGTERM);
    }
    // Ignored signals and the signal mask survive an exec, so without these two settings the child
    // would inherit the caller's.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &mask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (group == SpawnGroup::kOwnGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    } else if (group == SpawnGroup::kOwnSession) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attr, flags);

    // These pointers lead into the strings of `options`, which must stay unchanged until the spawn
    // call returns. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (options.environment) {
        for (const auto& e : *options.environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    // An environment that is set but has no entries gives the child an empty one; only an unset
    // one falls back to the caller's.
    char** env = options.environment ? envp.data() : environ;

    pid_t pid = -1;
    const int rc = options.searchPath
                       ? ::posix_spawnp(&pid, argv[0], actions, &attr, argv.data(), env)
                       : ::posix_spawn(&pid, argv[0], actions, &attr, argv.data(), env);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number as its result, so rc is used and not errno.
    if (rc != 0) {
        if (error) *error = rc;
        return -1;
    }
    return pid;
}

bool RateGate::Pass() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Refused calls leave last_ alone and so do not lengthen the pause. With one second, calls at
    // 0.0, 0.6 and 1.0 pass, fail and pass.
    if (last_ && now - *last_ < interval_) return false;
    last_ = now;
    return true;
}

pid_t SpawnDesktopOpener(const ProcessOptions& options, int* error) {
    // One static gate serves all callers. The turn is used up before the start is tried, so a
    // failed start also holds off the next second.
    static RateGate gate(std::chrono::seconds(1));
    if (!gate.Pass()) {
        if (error) *error = EAGAIN;
        return -1;
    }
    return SpawnDetached(options, error);
}

pid_t SpawnDetached(const ProcessOptions& options, int* error) {
    auto fail = [error](int e) {
        if (error) *error = e;
        return static_cast<pid_t>(-1);
    };
    if (options.argv.empty() || options.argv[0].empty()) return fail(EINVAL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int rc = 0;
    const pid_t pid = SpawnWithActions(options, &actions, SpawnGroup::kOwnSession, &rc);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) return fail(rc);
    // The thread blocks until the program ends, hence detached. Once it has reaped the program,
    // the pid returned below may be given to another process.
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

ProcessResult RunProcess(const ProcessOptions& options) {
    ProcessResult result;
    ChildProcess child;
    if (!child.Start(options)) {
        result.spawnError = child.SpawnError();
        return result;
    }
    result.started = true;
    // A child may still end by itself between the time-out and the kill. exitCode then holds its
    // real code, but timedOut stays true and Succeeded() is false.
    if (!child.Wait(options.timeout)) {
        child.Kill(SIGKILL);
        result.timedOut = true;
    }
    result.exitCode = child.ExitCode();
    result.termSignal = child.TermSignal();
    result.out = child.Out();
    result.err = child.Err();
    return result;
}

}  // namespace tav
