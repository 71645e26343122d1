/*
 * Exercises a worker pool through its static functions: refused arguments, queue order, a full
 * queue, and shut-down from outside and from one of the pool's own workers. Where timing matters,
 * a test holds workers inside a Gate or polls a counter, so it goes on when a state is reached and
 * not after a guessed delay. Tasks capture the test's locals by reference, so they must have
 * finished or been dropped before the test returns.
 */
#include "common/worker_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Holds tasks until opened; counts how many are inside.
class Gate {
  public:
    void Enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The arrival is counted before the task sleeps, so WaitInside can tell that a worker is
        // taken. The count is not lowered when a task leaves.
        ++inside_;
        changed_.notify_all();
        // Waiting releases the mutex, which lets a second task enter and Open run. The gate stays
        // open once opened, so later arrivals pass straight through.
        changed_.wait(lock, [this] { return open_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool WaitInside(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Gives up after ten seconds and returns false, so a pool that does not start its tasks
        // fails the test and does not hang it.
        return changed_.wait_for(lock, 10s, [&] { return inside_ >= n; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    bool open_ = false;
};

// Waits (bounded) until `counter` reaches `n`.
bool WaitFor(const std::atomic<int>& counter, int n) {
    for (int i = 0; i < 10000 && counter.load() < n; ++i) std::this_thread::sleep_for(1ms);
    return counter.load() >= n;
}

TEST(WorkerThreadPoolTest, RejectsInvalidArguments) {
    EXPECT_EQ(WorkerThreadPool::Add(
                  nullptr, [](int32_t) {}, 1),
              WorkerThreadPool::kInvalid);
    EXPECT_EQ(WorkerThreadPool::Destroy(nullptr), WorkerThreadPool::kInvalid);
    EXPECT_EQ(WorkerThreadPool::Free(nullptr), WorkerThreadPool::kInvalid);
    WorkerThreadPool* pool = WorkerThreadPool::Create(1, 4);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(WorkerThreadPool::Add(pool, nullptr, 1), WorkerThreadPool::kInvalid);
    // Workers still running: Free refuses and frees nothing.
    EXPECT_EQ(WorkerThreadPool::Free(pool), WorkerThreadPool::kInvalid);
    EXPECT_EQ(WorkerThreadPool::StartedCount(pool), 1);
    EXPECT_EQ(WorkerThreadPool::Destroy(pool), WorkerThreadPool::kOk);
}

TEST(WorkerThreadPoolTest, RunsTasksInQueueOrderAndTasksMayQueueMore) {
    // A single worker makes the order in `seen` the queue order; two workers could overtake each
    // other.
    WorkerThreadPool* pool = WorkerThreadPool::Create(1, 20);
    ASSERT_NE(pool, nullptr);
    std::mutex mutex;
    std::vector<int32_t> seen;
    std::atomic<int> done{0};
    auto record = [&](int32_t arg) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(arg);
        ++done;
    };
    for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(WorkerThreadPool::Add(pool, record, i), 0);
    // A task queues a follow-up in its own pool; the lock is not held while it runs.
    ASSERT_EQ(WorkerThreadPool::Add(
                  pool, [&](int32_t) { WorkerThreadPool::Add(pool, record, 99); }, 0),
              0);
    // Ten tasks plus the follow-up make 11. The wait must come before Destroy, because shut-down
    // drops what is still queued and 99 could be lost.
    ASSERT_TRUE(WaitFor(done, 11));
    EXPECT_EQ(WorkerThreadPool::Destroy(pool), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 99}));
}

TEST(WorkerThreadPoolTest, FullQueueIsRefusedAtOnceThenShutdownWins) {
    Gate gate;
    WorkerThreadPool* pool = WorkerThreadPool::Create(2, 20);
    ASSERT_NE(pool, nullptr);
    auto block = [&](int32_t) { gate.Enter(); };
    ASSERT_EQ(WorkerThreadPool::Add(pool, block, 0), 0);
    ASSERT_EQ(WorkerThreadPool::Add(pool, block, 0), 0);
    // Without this wait a blocking task could still occupy a queue slot, and the twenty tasks
    // below would not all fit.
    ASSERT_TRUE(gate.WaitInside(2));  // both workers busy

    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(WorkerThreadPool::Add(
                      pool, [&](int32_t) { ++ran; }, i),
                  0)
            << i;
    EXPECT_EQ(WorkerThreadPool::Add(
                  pool, [&](int32_t) { ++ran; }, 20),
              WorkerThreadPool::kQueueFull);
    EXPECT_EQ(WorkerThreadPool::PendingCount(pool), 20);

    // Destroy while 2 run and 20 wait: it waits for the running ones and drops the others.
    std::vector<WorkerTask> dropped;
    // Starts at 1, so the kOk checked later must have been written by the destroyer thread.
    std::atomic<int> destroyResult{1};
    std::thread destroyer([&] { destroyResult = WorkerThreadPool::Destroy(pool, &dropped); });
    // Once the shut-down is under way (the queue is emptied by it), posting says so.
    int code = WorkerThreadPool::kQueueFull;
    // Until the shut-down begins the queue still holds twenty tasks, so Add answers kQueueFull and
    // the loop tries again.
    for (int i = 0; i < 10000 && code != WorkerThreadPool::kShuttingDown; ++i) {
        code = WorkerThreadPool::Add(
            pool, [&](int32_t) { ++ran; }, 0);
        if (code == WorkerThreadPool::kOk) FAIL() << "a task was accepted during shut-down";
        if (code != WorkerThreadPool::kShuttingDown) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(code, WorkerThreadPool::kShuttingDown);
    // Opened only after the refusal was seen: a worker released earlier could pick up a waiting
    // task, and `ran` would not stay 0.
    gate.Open();
    destroyer.join();
    EXPECT_EQ(destroyResult.load(), WorkerThreadPool::kOk);
    EXPECT_EQ(ran.load(), 0);  // the waiting tasks never ran
    ASSERT_EQ(dropped.size(), 20u);
    EXPECT_EQ(dropped.front().argument, 0);
    EXPECT_EQ(dropped.back().argument, 19);
}

TEST(WorkerThreadPoolTest, DestroyFromOwnWorkerFailsToJoinAndSecondDestroyIsRefused) {
    WorkerThreadPool* pool = WorkerThreadPool::Create(2, 4);
    ASSERT_NE(pool, nullptr);
    std::atomic<int> firstResult{1};
    std::atomic<int> done{0};
    ASSERT_EQ(WorkerThreadPool::Add(
                  pool,
                  [&](int32_t) {
                      // A thread cannot join itself, so this call reports kJoinFailure. The
                      // shut-down it began stays in force, which is why the second Destroy is
                      // refused.
                      firstResult = WorkerThreadPool::Destroy(pool);
                      ++done;
                  },
                  0),
              0);
    ASSERT_TRUE(WaitFor(done, 1));
    EXPECT_EQ(firstResult.load(), WorkerThreadPool::kJoinFailure);
    EXPECT_EQ(WorkerThreadPool::Destroy(pool), WorkerThreadPool::kShuttingDown);
    // The worker that ran the task ends by itself; then the pool can be freed.
    for (int i = 0; i < 10000 && WorkerThreadPool::StartedCount(pool) > 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(WorkerThreadPool::Free(pool), WorkerThreadPool::kOk);
}

}  // namespace
