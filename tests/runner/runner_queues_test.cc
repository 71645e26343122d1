// RunnerQueues on its own: each queue's handle pool, teardown of a queue whose worker is busy,
// and the run-once posts of the cloud evaluation queue.
#include "tavurin/runner/runner_queues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "test_gate.h"

namespace {

using namespace std::chrono_literals;
using Queue = RunnerQueues::Queue;

using runnertest::Gate;

std::shared_ptr<JobRecord> NewRecord() { return RunnerQueues::MakeRecord<JobRecord>("", nullptr); }

TEST(RunnerQueuesTest, HandlesComeFromTheirOwnQueuesPoolAndGoBackOnlyThere) {
    RunnerQueues queues;
    const Queue all[] = {Queue::kUpload,         Queue::kPackageDownload, Queue::kEvaluation,
                         Queue::kRecording,      Queue::kRecordCombine,   Queue::kExamMessage,
                         Queue::kInterfaceCache, Queue::kCloudEvaluation};
    for (Queue queue : all) EXPECT_EQ(queues.Acquire(queue), nullptr);
    EXPECT_EQ(queues.AcquireCurlHandle(), nullptr);

    queues.StartHandlePool();
    queues.StartQueues();
    // Emptying the upload queue's pool leaves the others lending.
    std::vector<CURL*> upload;
    while (CURL* handle = queues.Acquire(Queue::kUpload)) {
        upload.push_back(handle);
        ASSERT_LT(upload.size(), 100u);
    }
    ASSERT_FALSE(upload.empty());
    CURL* download = queues.Acquire(Queue::kPackageDownload);
    CURL* general = queues.AcquireCurlHandle();
    ASSERT_NE(download, nullptr);
    ASSERT_NE(general, nullptr);

    // A handle given back to a pool that did not lend it is refused, so it can never be lent
    // twice; its own pool takes it.
    EXPECT_FALSE(queues.Release(Queue::kInterfaceCache, upload.front()));
    EXPECT_FALSE(queues.ReleaseCurlHandle(download));
    EXPECT_FALSE(queues.Release(Queue::kUpload, general));
    for (CURL* handle : upload) EXPECT_TRUE(queues.Release(Queue::kUpload, handle));
    EXPECT_TRUE(queues.Release(Queue::kPackageDownload, download));
    EXPECT_TRUE(queues.ReleaseCurlHandle(general));
    // What went back is lent again; given back once more, nothing is out when the pools stop
    // (a pool keeps a handle never returned for good rather than free it under its borrower).
    CURL* again = queues.Acquire(Queue::kUpload);
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(queues.Release(Queue::kUpload, again));

    queues.StopQueues();
    queues.StopHandlePool();
    EXPECT_EQ(queues.Acquire(Queue::kUpload), nullptr);
    EXPECT_EQ(queues.AcquireCurlHandle(), nullptr);
}

TEST(RunnerQueuesTest, PostsThatCannotRunLeaveNoRecord) {
    RunnerQueues queues;
    EXPECT_FALSE(queues.Post(Queue::kEvaluation, NewRecord(), [](int32_t) {}));
    queues.StartQueues();
    EXPECT_FALSE(queues.Post(Queue::kEvaluation, NewRecord(), nullptr));
    EXPECT_FALSE(queues.Post(Queue::kEvaluation, nullptr, [](int32_t) {}));
    EXPECT_FALSE(queues.PostOnce(Queue::kCloudEvaluation, nullptr));
    EXPECT_EQ(queues.Count(Queue::kEvaluation), 0u);
    EXPECT_EQ(queues.Count(Queue::kCloudEvaluation), 0u);
    queues.StopQueues();
    EXPECT_FALSE(queues.Post(Queue::kEvaluation, NewRecord(), [](int32_t) {}));
    EXPECT_EQ(queues.Count(Queue::kEvaluation), 0u);
}

TEST(RunnerQueuesTest, TeardownLetsTheRunningTaskReadItsRecordAndDropsTheQueuedOnes) {
    RunnerQueues queues;
    queues.StartQueues();
    Gate gate;
    std::atomic<int> ran{0};
    std::atomic<bool> foundOwnRecord{false};
    // The exam message queue has one worker: the first task holds it, three wait.
    ASSERT_TRUE(queues.Post(Queue::kExamMessage, NewRecord(), [&](int32_t jobId) {
        gate.Enter();
        ++ran;
        foundOwnRecord = queues.Find(Queue::kExamMessage, jobId) != nullptr;
    }));
    ASSERT_TRUE(gate.WaitInside(1));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queues.Post(Queue::kExamMessage, NewRecord(), [&](int32_t) { ++ran; }));
    EXPECT_EQ(queues.Count(Queue::kExamMessage), 4u);

    std::thread stopper([&] { queues.StopQueues(); });
    // The teardown first takes the queue's pools out of service (its handle pool stops
    // lending); the running task is let go only then, so it reads its record while the
    // teardown waits for it.
    bool stopping = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!stopping && std::chrono::steady_clock::now() < deadline) {
        CURL* handle = queues.Acquire(Queue::kExamMessage);
        stopping = handle == nullptr;
        if (handle) queues.Release(Queue::kExamMessage, handle);
        std::this_thread::yield();
    }
    gate.Open();
    stopper.join();
    ASSERT_TRUE(stopping);
    EXPECT_FALSE(queues.Post(Queue::kExamMessage, NewRecord(), [&](int32_t) { ++ran; }));
    EXPECT_TRUE(foundOwnRecord);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(queues.Count(Queue::kExamMessage), 0u);
}

// A task still running when the teardown starts gives its handle back to its queue's pool,
// which takes it: the teardown then has nothing to wait for and nothing is left lent.
TEST(RunnerQueuesTest, AHandleGivenBackDuringTheTeardownIsTaken) {
    RunnerQueues queues;
    queues.StartQueues();
    Gate gate;
    std::atomic<bool> released{false};
    ASSERT_TRUE(queues.Post(Queue::kUpload, NewRecord(), [&](int32_t) {
        CURL* handle = queues.Acquire(Queue::kUpload);
        gate.Enter();
        released = handle && queues.Release(Queue::kUpload, handle);
    }));
    ASSERT_TRUE(gate.WaitInside(1));
    std::thread stopper([&] { queues.StopQueues(); });
    bool stopping = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!stopping && std::chrono::steady_clock::now() < deadline) {
        CURL* handle = queues.Acquire(Queue::kUpload);
        stopping = handle == nullptr;
        if (handle) queues.Release(Queue::kUpload, handle);
        std::this_thread::yield();
    }
    gate.Open();
    stopper.join();
    ASSERT_TRUE(stopping);
    EXPECT_TRUE(released);
}

TEST(RunnerQueuesTest, ARunOncePostIsForgottenWhenItHasRun) {
    RunnerQueues queues;
    queues.StartQueues();
    std::promise<size_t> seenBySecond;
    // One worker: the second task runs after the first one, and its own record is the only one.
    ASSERT_TRUE(queues.PostOnce(Queue::kCloudEvaluation, [] {}));
    ASSERT_TRUE(queues.PostOnce(Queue::kCloudEvaluation, [&] {
        seenBySecond.set_value(queues.Count(Queue::kCloudEvaluation));
    }));
    auto seen = seenBySecond.get_future();
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(seen.get(), 1u);
    queues.StopQueues();
}

}  // namespace
