#include "browser/companion_keeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavclient::CompanionKeeper;

// A companion whose windows the test switches, and the keeper's starts of it.
class FakeCompanion {
  public:
    std::atomic<bool> guard{false};
    std::atomic<bool> worker{false};
    std::atomic<bool> startable{true};

    CompanionKeeper::Options Options() {
        CompanionKeeper::Options o;
        o.start = [this] {
            std::lock_guard<std::mutex> g(lock_);
            starts_.push_back(Clock::now());
            if (startable) guard = worker = true;
            return startable.load();
        };
        o.guard_alive = [this] { return guard.load(); };
        o.any_alive = [this] { return guard.load() || worker.load(); };
        o.interval = 5ms;
        o.grace = 200ms;
        o.first_pause = 20ms;
        o.longest_pause = 160ms;
        return o;
    }
    std::vector<Clock::time_point> starts() {
        std::lock_guard<std::mutex> g(lock_);
        return starts_;
    }
    bool WaitForStarts(size_t n, std::chrono::milliseconds limit = 20s) {
        const auto deadline = Clock::now() + limit;
        while (starts().size() < n)
            if (Clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(1ms);
        return true;
    }

  private:
    std::mutex lock_;
    std::vector<Clock::time_point> starts_;
};

// Started once; when every process of it goes at once it is started again, as often as that
// happens; while it runs it is left alone, and after Stop it is never started again.
TEST(CompanionKeeper, StartsTheCompanionAgainWhenAllOfItWent) {
    FakeCompanion companion;
    int told = 0;
    CompanionKeeper::Options options = companion.Options();
    options.restarted = [&told](int restarts) { told = restarts; };
    CompanionKeeper keeper(options);
    keeper.Start();
    ASSERT_EQ(companion.starts().size(), 1u);
    for (int round = 1; round <= 3; ++round) {
        std::this_thread::sleep_for(30ms);  // it runs: nothing to do
        EXPECT_EQ(companion.starts().size(), static_cast<size_t>(round));
        companion.guard = companion.worker = false;  // all killed at once
        ASSERT_TRUE(companion.WaitForStarts(round + 1));
        EXPECT_TRUE(companion.guard);
    }
    EXPECT_EQ(keeper.restarts(), 3);
    keeper.Stop();
    EXPECT_EQ(told, 3);
    companion.guard = companion.worker = false;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(companion.starts().size(), 4u);
}

// A guard that is gone while a worker lives is the worker's to start again; only when it stays
// missing beyond the grace time does the keeper start one.
TEST(CompanionKeeper, LeavesAMissingGuardToTheWorkersForTheGraceTime) {
    FakeCompanion companion;
    CompanionKeeper keeper(companion.Options());
    keeper.Start();
    companion.guard = false;
    const auto missing = Clock::now();
    ASSERT_TRUE(companion.WaitForStarts(2));
    EXPECT_GE(companion.starts()[1] - missing, 200ms);
    keeper.Stop();
}

// A companion that cannot start (or never shows its guard) is tried again with growing pauses
// up to the longest, never in a loop.
TEST(CompanionKeeper, ACompanionThatCannotStartIsTriedWithGrowingPauses) {
    FakeCompanion companion;
    companion.startable = false;
    CompanionKeeper keeper(companion.Options());
    keeper.Start();
    ASSERT_TRUE(companion.WaitForStarts(7));
    keeper.Stop();
    const std::vector<Clock::time_point> starts = companion.starts();
    // Each start waits the grace time for its guard, and after the pause that has grown by then.
    const std::chrono::milliseconds pauses[] = {200ms, 200ms, 200ms, 200ms, 200ms, 200ms};
    for (size_t i = 1; i < 7; ++i) EXPECT_GE(starts[i] - starts[i - 1], pauses[i - 1]) << i;

    // With a grace shorter than the pauses, the pauses show: 40, 80, 160, 160 ms.
    FakeCompanion quick;
    quick.startable = false;
    CompanionKeeper::Options options = quick.Options();
    options.grace = 1ms;
    CompanionKeeper fast(options);
    fast.Start();
    ASSERT_TRUE(quick.WaitForStarts(6));
    fast.Stop();
    const std::vector<Clock::time_point> tries = quick.starts();
    const std::chrono::milliseconds grown[] = {20ms, 40ms, 80ms, 160ms, 160ms};
    for (size_t i = 1; i < 6; ++i) EXPECT_GE(tries[i] - tries[i - 1], grown[i - 1]) << i;

    // A start that takes long (a loaded machine) has its grace from its end: the next start
    // comes the grace time after the last one ended, not after it began.
    std::mutex lock;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> spans;
    CompanionKeeper::Options slowOptions = quick.Options();
    slowOptions.start = [&] {
        const auto began = Clock::now();
        std::this_thread::sleep_for(150ms);
        std::lock_guard<std::mutex> g(lock);
        spans.emplace_back(began, Clock::now());
        return false;
    };
    slowOptions.guard_alive = slowOptions.any_alive = [] { return false; };
    CompanionKeeper slow(slowOptions);
    slow.Start();
    const auto deadline = Clock::now() + 20s;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(lock);
            if (spans.size() >= 3 || Clock::now() > deadline) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    slow.Stop();
    ASSERT_GE(spans.size(), 3u);
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_GE(spans[i].first - spans[i - 1].second, 200ms) << i;
}

}  // namespace
