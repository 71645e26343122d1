#pragma once
// Runs code that is meant to crash in a forked child (no core file) and answers the child's
// wait status; a child still running after 20 s is killed and the test fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace tavtest {

// Waits for a crashing child; one still running after 20 s is killed and the test fails.
inline int WaitForCrashingChild(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the crashing child did not end";
    return status;
}

// `body` runs in the child only; when it returns, the child exits with code 91.
template <typename Body>
int RunInCrashingChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        body();
        ::_exit(91);
    }
    return WaitForCrashingChild(pid);
}

// As RunInCrashingChild, for a test that starts threads of its own (a companion's): the child is
// forked before `ready` starts them in this process, and runs `body` once `ready` has returned. A
// child forked while such a thread works can inherit a lock the thread held (the allocator's)
// and hang on its first allocation.
template <typename Ready, typename Body>
int RunInCrashingChildAfter(Ready ready, Body body) {
    int gate[2];
    if (::pipe(gate) != 0) {
        ADD_FAILURE() << "no pipe for the crashing child";
        return 0;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(gate[1]);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        char go = 0;
        while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
        }
        body();
        ::_exit(91);
    }
    ::close(gate[0]);
    ready();
    // Whatever `ready` did, the child goes on: a failed `ready` shows in the test's checks.
    while (::write(gate[1], "g", 1) < 0 && errno == EINTR) {
    }
    ::close(gate[1]);
    return WaitForCrashingChild(pid);
}

}  // namespace tavtest
