// A browser left to end after its close: it is waited for while the limit allows and killed
// after, the helpers of its process group go with it, and its parent reaps it; a process it
// is handed to tells its descriptor from any other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/unique_fd.h"
#include "tests/support/proc_stat.h"

namespace {

namespace devtools = tav::browser::devtools;

// A stand-in browser in a process group of its own with one helper in the group; it ends by
// itself after `lives_ms` (never when negative). Its pid and its helper's pid.
std::pair<pid_t, pid_t> StartBrowser(int lives_ms) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {-1, -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const pid_t helper = ::fork();
        if (helper == 0) {
            for (;;) ::pause();
        }
        [[maybe_unused]] ssize_t n = ::write(pipe_fds[1], &helper, sizeof helper);
        if (lives_ms < 0)
            for (;;) ::pause();
        ::usleep(static_cast<useconds_t>(lives_ms) * 1000);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    pid_t helper = -1;
    if (pid < 0 || ::read(pipe_fds[0], &helper, sizeof helper) != sizeof helper) helper = -1;
    ::close(pipe_fds[0]);
    return {pid, helper};
}

// Whether the process is gone or only waits to be reaped, checked until a bound.
bool Ended(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const char state = tavtest::ReadProcStat(pid).state;
        if (!state || state == 'Z') return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(ClosingBrowserTest, EndsByItselfOrIsKilledWithItsHelpers) {
    struct Case {
        const char* what;
        int lives_ms;
    };
    const Case cases[] = {{"ends by itself", 50}, {"killed at the limit", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [pid, helper] = StartBrowser(c.lives_ms);
        ASSERT_GT(pid, 0);
        // Whatever the checks find, nothing of the stand-in outlives the case.
        struct Reaper {
            pid_t pid;
            bool armed = true;
            ~Reaper() {
                if (!armed) return;
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        } reaper{pid};
        ASSERT_GT(helper, 0);
        tav::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        ASSERT_TRUE(pidfd.valid());
        EXPECT_TRUE(devtools::IsProcessDescriptorOf(pidfd.get(), pid));
        EXPECT_FALSE(devtools::IsProcessDescriptorOf(pidfd.get(), helper));
        tav::UniqueFd plain(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        EXPECT_FALSE(devtools::IsProcessDescriptorOf(plain.get(), pid));

        devtools::EndClosingBrowser(pidfd.get(), pid, std::chrono::milliseconds(300));
        reaper.armed = false;
        // Reaped by the call, and its helper ended with it.
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        EXPECT_TRUE(Ended(helper));
    }
}

}  // namespace
