// ExamMessages on its own, over a started RunnerQueues and a stand-in companion window: what
// is queued arrives in order and leaves the queue's registry, and what is refused says so.
#include "tavurin/runner/exam_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "companion_window.h"
#include "platform/ipc/exam_message.h"
#include "tavurin/runner/runner_queues.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Queue = RunnerQueues::Queue;

class ExamMessagesTest : public ::testing::Test {
  protected:
    ExamMessagesTest() : runtime_env_("TAV_RUNTIME_DIR", runtime_.dir()) {}
    void SetUp() override { queues_.StartQueues(); }
    void TearDown() override { queues_.StopQueues(); }

    // Waits until the queue has delivered (or dropped) everything.
    bool WaitForEmptyQueue() {
        for (int i = 0; i < 2000; ++i) {
            if (queues_.Count(Queue::kExamMessage) == 0) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_;
    RunnerQueues queues_;
    ExamMessages messages_{queues_};
};

TEST_F(ExamMessagesTest, QueuedMessagesArriveInOrderAndLeaveTheQueue) {
    runnertest::Companion companion;
    ASSERT_TRUE(companion.ok()) << companion.error();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(messages_.Send(100 + i, "{\"n\":" + std::to_string(i) + "}"));
    const auto records = companion.WaitFor(5);
    ASSERT_EQ(records.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].dwData, 2024u);
        const auto message = tav::ReadExamMessage(records[i].bytes);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(runnertest::Int32At(records[i].bytes, 4), 100 + i);
        EXPECT_EQ(message->text, "{\"n\":" + std::to_string(i) + "}");
    }
    EXPECT_TRUE(WaitForEmptyQueue());
}

TEST_F(ExamMessagesTest, RefusedMessagesAreNotQueued) {
    runnertest::Companion companion;
    ASSERT_TRUE(companion.ok()) << companion.error();
    EXPECT_FALSE(messages_.Send(110, std::string(1024, 'x')));  // one byte beyond the bound
    EXPECT_TRUE(messages_.Send(110, std::string(1023, 'y')));
    ASSERT_TRUE(WaitForEmptyQueue());
    const auto records = companion.WaitFor(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].bytes[12], 'y');

    // A queue that is not running takes nothing.
    RunnerQueues stopped;
    ExamMessages unstarted(stopped);
    EXPECT_FALSE(unstarted.Send(1, "{}"));
    EXPECT_EQ(stopped.Count(Queue::kExamMessage), 0u);
}

TEST_F(ExamMessagesTest, WithoutACompanionTheMessageIsDropped) {
    EXPECT_TRUE(messages_.Send(110, "{\"userId\":1}"));
    EXPECT_TRUE(WaitForEmptyQueue());
    // A delivery of an id the queue does not know is harmless.
    messages_.Deliver(-5);
}

}  // namespace
