// The guard's bookkeeping of its workers, with a launcher that starts nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "companion_test_util.h"
#include "examprotect/exam_protect_guard.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"

namespace examprotect {
namespace {

class GuardTest : public companiontest::CompanionTest {
  protected:
    GuardTest() {
        guard_.SetWorkerPath("/nonexistent/TavExamProtectEdu");
        guard_.SetLauncher([this](const std::vector<std::string>& argv) -> pid_t {
            for (int mode = kModeOss; mode <= kModeEvalLog; ++mode)
                if (argv.size() == 2 && argv[1] == CExamProtectGuard::ModeSwitch(mode))
                    ++launches_[mode];
            return INT_MAX;  // a process id that never exists: the worker counts as gone at once
        });
    }
    std::array<std::atomic<int>, 5> launches_{};
    CExamProtectGuard guard_;
};

template <typename Pred>
bool WaitUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The client's main window, as the client makes it.
std::unique_ptr<tav::LocalWindow> ClientWindow() {
    return tav::LocalWindow::Create(kClientWindowClass, kClientWindowTitle,
                                    [](const tav::CopyData&) { return 0; });
}

// Without the client, workers whose windows never appear are started again, but not without
// end; with none of them left the guard has nothing to guard and ends.
TEST_F(GuardTest, WithoutTheClientRestartsAreBoundedAndTheGuardEndsWithItsWorkers) {
    ASSERT_TRUE(guard_.Initialize());
    for (int mode = kModeOss; mode <= kModeEvalLog; ++mode) EXPECT_TRUE(guard_.IsWatched(mode));
    EXPECT_TRUE(WaitUntil([this] { return !guard_.IsWatched(kModeScore); }));
    EXPECT_EQ(launches_[kModeScore].load(), 1 + CompanionSettings::Get().restartLimit);
    EXPECT_TRUE(WaitUntil([this] { return guard_.QuitRequested(); }))
        << "a guard without workers and client lives on";
    EXPECT_FALSE(guard_.IsWatching());
    guard_.Stop();
}

// While the client runs, a worker that keeps dying is started again past the bound, spaced
// out, and stays watched.
TEST_F(GuardTest, WhileTheClientRunsRestartsNeverStop) {
    CompanionSettings settings = CompanionSettings::Get();
    settings.restartLimit = 2;
    settings.restartWindowMs = 300;
    CompanionSettings::Override(settings);
    auto client = ClientWindow();
    ASSERT_TRUE(client);
    ASSERT_TRUE(guard_.Initialize());
    EXPECT_TRUE(WaitUntil([this] { return launches_[kModeOss].load() >= 1 + 2 * 3; }))
        << launches_[kModeOss].load() << " starts";
    EXPECT_TRUE(guard_.IsWatched(kModeOss));
    EXPECT_TRUE(guard_.IsWatching());
    EXPECT_FALSE(guard_.QuitRequested());
    guard_.Stop();
}

TEST_F(GuardTest, SecondGuardRearmsAndBothUploadWorkersEndTheGuard) {
    auto client = ClientWindow();  // keeps the guard from ending for want of a client
    ASSERT_TRUE(client);
    guard_.SetLauncher([](const std::vector<std::string>&) -> pid_t { return -1; });
    ASSERT_TRUE(guard_.Initialize());
    for (int mode = kModeOss; mode <= kModeEvalLog; ++mode) EXPECT_FALSE(guard_.IsWatched(mode));
    // A second guard start re-arms every worker.
    guard_.OnProcessRestart(kModeGuard, "{}");
    for (int mode = kModeOss; mode <= kModeEvalLog; ++mode) EXPECT_TRUE(guard_.IsWatched(mode));

    guard_.OnProcessClose(kModeEvalLog, "{}");
    guard_.OnProcessClose(kModeScore, "not json");  // changes nothing
    EXPECT_TRUE(guard_.IsWatched(kModeScore));
    guard_.OnProcessClose(kModeScore, "{}");
    EXPECT_TRUE(guard_.IsWatching());
    EXPECT_FALSE(guard_.QuitRequested());
    guard_.OnProcessClose(kModeOss, "{}");
    EXPECT_FALSE(guard_.IsWatching());
    EXPECT_TRUE(guard_.QuitRequested());
    guard_.Stop();
}

// A worker sends its close notice, then closes its window and ends at once. A watch round
// that comes before the message thread has had its turn finds that worker's window gone and
// its process ended: it must not start it again. The message thread never runs here, the
// rounds are driven by the test, and the score worker (gone without notice) shows that the
// round did look.
TEST_F(GuardTest, AWorkerThatAnnouncedItsCloseIsNotStartedAgainBeforeTheNoticeIsHandled) {
    CompanionSettings settings = CompanionSettings::Get();
    settings.watchIntervalMs = 1000 * 1000;  // no round of the guard's own
    CompanionSettings::Override(settings);
    auto client = ClientWindow();
    ASSERT_TRUE(client);
    ASSERT_TRUE(guard_.Initialize());
    ASSERT_EQ(launches_[kModeOss].load(), 1);
    ASSERT_EQ(launches_[kModeScore].load(), 1);

    struct Case {
        const char* what;
        std::string text;
        bool stays_watched;
    };
    const Case cases[] = {
        {"a notice that is no JSON object changes nothing", "not json", true},
        {"the close notice", kEmptyMessage, false},
    };
    int score_starts = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string record = tav::WriteExamMessage(kModeOss, kCodeProcessClose, c.text);
        ASSERT_TRUE(guard_.OnCopyDataReceived({tav::kCopyDataCompanionMessage, record}));
        EXPECT_EQ(guard_.IsWatched(kModeOss), c.stays_watched);
        const int oss_starts = launches_[kModeOss].load();
        guard_.WatchOnce();
        EXPECT_EQ(launches_[kModeScore].load(), ++score_starts);
        EXPECT_EQ(launches_[kModeOss].load(), oss_starts + (c.stays_watched ? 1 : 0));
    }
    guard_.Stop();
}

TEST_F(GuardTest, FailedStartsLeaveTheWorkerUnwatched) {
    guard_.SetLauncher([](const std::vector<std::string>&) -> pid_t { return -1; });
    EXPECT_FALSE(guard_.StartProtect(kModeOss));
    EXPECT_FALSE(guard_.StartProtect(kModeGuard));
    ASSERT_TRUE(guard_.Initialize());
    EXPECT_FALSE(guard_.IsWatched(kModeOss));
    guard_.OnProcessRestart(kModeOss, "{}");  // a second start of that worker re-arms it
    EXPECT_TRUE(guard_.IsWatched(kModeOss));
    EXPECT_FALSE(guard_.IsWatched(kModeScore));
    guard_.Stop();
}

// A worker whose process lives on without its window (hung) is ended and started again once
// the grace time has passed.
TEST_F(GuardTest, HungWorkersAreEndedAndStartedAgain) {
    CompanionSettings settings = CompanionSettings::Get();
    settings.workerGraceMs = 200;
    CompanionSettings::Override(settings);
    std::mutex lock;
    std::vector<pid_t> started;
    guard_.SetLauncher([&](const std::vector<std::string>& argv) -> pid_t {
        if (argv.size() != 2 || argv[1] != CExamProtectGuard::ModeSwitch(kModeScore))
            return INT_MAX;
        tav::ProcessOptions options;
        options.argv = {"/bin/sleep", "30"};  // alive, never a window
        const pid_t pid = tav::SpawnDetached(options, nullptr);
        std::lock_guard<std::mutex> guard(lock);
        started.push_back(pid);
        return pid;
    });
    // Every process started here ends with the test, whatever its outcome.
    struct EndAll {
        std::mutex& lock;
        std::vector<pid_t>& pids;
        ~EndAll() {
            std::lock_guard<std::mutex> guard(lock);
            for (pid_t pid : pids)
                if (pid > 0) ::kill(pid, SIGKILL);
        }
    } endAll{lock, started};
    auto startedCount = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return started.size();
    };
    ASSERT_TRUE(guard_.Initialize());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (startedCount() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    guard_.Stop();
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_GE(started.size(), 2u);
    ASSERT_GT(started[0], 0);
    // The hung first start is gone (its reaper collects it shortly after the kill).
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(started[0], 0) != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    guard.unlock();
}

}  // namespace
}  // namespace examprotect
