// A task queue lends its logical thread to a caller only while its own thread waits idle,
// and never runs its own tasks beside the lent one.
#include "platform/browser/devtools/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using tav::browser::ThreadId;
using tav::browser::devtools::TaskQueue;

TEST(TaskQueueTest, LendsItsThreadOnlyWhenIdleAndRunsNothingBesideIt) {
    TaskQueue queue(ThreadId::kRenderer);
    std::thread thread([&queue] { queue.Run(); });
    // Idle once a posted task has run and nothing else is queued (bounded wait).
    std::atomic<bool> ran{false};
    ASSERT_TRUE(queue.Post([&ran] { ran = true; }));
    bool lent = false;
    std::atomic<bool> overlapped{false}, inside{false}, queued_ran{false};
    for (int i = 0; i < 2000 && !lent; ++i) {
        std::function<void()> task = [&] {
            EXPECT_EQ(TaskQueue::Current(), static_cast<int>(ThreadId::kRenderer));
            inside = true;
            // A task posted meanwhile waits for the lent one.
            queue.Post([&] {
                if (inside) overlapped = true;
                queued_ran = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            inside = false;
        };
        lent = queue.TryRunHere(task);
        if (!lent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(lent);
    EXPECT_TRUE(ran);
    EXPECT_EQ(TaskQueue::Current(), -1);
    for (int i = 0; i < 2000 && !queued_ran; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(queued_ran);
    EXPECT_FALSE(overlapped);

    // Busy with a task of its own: refused, the task left to the caller.
    std::atomic<bool> release{false}, started{false};
    queue.Post([&] {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 2000 && !started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool called = false;
    std::function<void()> refused = [&called] { called = true; };
    EXPECT_FALSE(queue.TryRunHere(refused));
    EXPECT_FALSE(called);
    EXPECT_TRUE(static_cast<bool>(refused));
    release = true;
    queue.Close();
    thread.join();
}

}  // namespace
