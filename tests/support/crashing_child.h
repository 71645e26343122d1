#pragma once
// Runs code that is meant to crash in a forked child (no core file) and answers the child's
// wait status; a child still running after 20 s is killed and the test fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tavtest {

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

}  // namespace tavtest
