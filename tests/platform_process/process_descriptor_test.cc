#include "platform/process/process_descriptor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/ipc/unique_fd.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child that ends only when the pipe's write end closes (or a signal ends it).
struct WaitingChild {
    pid_t pid = -1;
    tav::UniqueFd release;  // closing it lets the child end

    WaitingChild() {
        int fds[2] = {-1, -1};
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[1]);
            char byte = 0;
            while (::read(fds[0], &byte, 1) < 0) {
            }
            ::_exit(7);
        }
        ::close(fds[0]);
        release.reset(fds[1]);
    }
    ~WaitingChild() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    // Reaps it; its wait status.
    int Reap() {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return status;
    }
};

TEST(ProcessDescriptorTest, IsReadableOnceTheChildEndsByItselfOrByItsKill) {
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed through its descriptor" : "ends by itself");
        WaitingChild child;
        ASSERT_GT(child.pid, 0);
        const tav::UniqueFd pidfd(tav::OpenProcessDescriptor(child.pid));
        ASSERT_TRUE(pidfd.valid()) << "no process descriptors (a kernel before 5.3)";
        // Still running: the wait ends with its deadline.
        EXPECT_FALSE(tav::WaitReadable(pidfd.get(), Clock::now() + 50ms));
        if (kill)
            tav::KillThroughDescriptor(pidfd.get());
        else
            child.release.reset();
        ASSERT_TRUE(tav::WaitReadable(pidfd.get(), Clock::now() + 20s));
        const int status = child.Reap();
        if (kill) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
        }
    }
}

}  // namespace
