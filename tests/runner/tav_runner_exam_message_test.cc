// Messages to the exam-protection companion through a real local window.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "companion_window.h"
#include "platform/ipc/exam_message.h"
#include "runner_test_util.h"

namespace {

using namespace std::chrono_literals;

using runnertest::Companion;
using runnertest::Int32At;

class ExamMessageTest : public runnertest::RunnerTest {
  protected:
    // InitBrowser starts the runner; the last test shows that a runner without it queues nothing.
    void SetUp() override { runner().InitBrowser(""); }
    void TearDown() override { runner().Shutdown(); }

    // Waits until the companion queue has delivered (or dropped) everything.
    bool WaitForEmptyQueue() {
        // Polls up to 2000 times with 5 ms between, so a stuck queue gives false after about ten
        // seconds instead of hanging the test.
        for (int i = 0; i < 2000; ++i) {
            if (runner().ExamMessageJobCount() == 0) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(ExamMessageTest, RecordLayoutReachesTheCompanion) {
    Companion companion;
    ASSERT_TRUE(companion.ok()) << companion.error();
    runner().SendExamMessage(1, "0123456789");  // 10 bytes
    runner().SendExamMessage(2, "");
    auto records = companion.WaitFor(2);
    ASSERT_EQ(records.size(), 2u);

    EXPECT_EQ(records[0].dwData, 2024u);
    // Three 4-byte integers, ten characters and the closing zero: 12 + 10 + 1 = 23. An empty text
    // still carries its zero, which gives the 13 bytes and the length 1 of the second record.
    ASSERT_EQ(records[0].bytes.size(), 23u);
    EXPECT_EQ(Int32At(records[0].bytes, 0), 0);   // sender: the client
    EXPECT_EQ(Int32At(records[0].bytes, 4), 1);   // code
    EXPECT_EQ(Int32At(records[0].bytes, 8), 11);  // text length with its zero
    EXPECT_EQ(records[0].bytes.substr(12, 10), "0123456789");
    EXPECT_EQ(records[0].bytes[22], '\0');

    ASSERT_EQ(records[1].bytes.size(), 13u);
    EXPECT_EQ(Int32At(records[1].bytes, 4), 2);
    EXPECT_EQ(Int32At(records[1].bytes, 8), 1);
    EXPECT_EQ(records[1].bytes[12], '\0');
    EXPECT_TRUE(WaitForEmptyQueue());
}

TEST_F(ExamMessageTest, MessagesArriveInTheOrderSent) {
    Companion companion;
    ASSERT_TRUE(companion.ok()) << companion.error();
    // The codes alternate between 1 and 2, so the order must hold across different codes and not
    // just within one. The number in each text shows its place.
    for (int i = 0; i < 15; ++i)
        runner().SendExamMessage(i % 2 == 0 ? 1 : 2, "{\"n\":" + std::to_string(i) + "}");
    auto records = companion.WaitFor(15);
    ASSERT_EQ(records.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        auto message = tav::ReadExamMessage(records[i].bytes);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->text, "{\"n\":" + std::to_string(i) + "}");
    }
}

TEST_F(ExamMessageTest, MissingCompanionDropsTheMessage) {
    // No companion window is open here. The queue must still run empty, which means the message is
    // given up and does not block later ones.
    runner().SendExamMessage(110, "{\"userId\":1}");
    EXPECT_TRUE(WaitForEmptyQueue());
}

TEST_F(ExamMessageTest, TextsBeyondTheBoundAreRefusedWhole) {
    Companion companion;
    ASSERT_TRUE(companion.ok()) << companion.error();
    // The limit of 1024 bytes includes the closing zero, so 1023 characters are the most that fit.
    // The longer text is refused and not cut short.
    runner().SendExamMessage(110, std::string(1024, 'x'));  // one byte too many
    runner().SendExamMessage(110, std::string(1023, 'y'));  // the largest that fits
    auto records = companion.WaitFor(1);
    ASSERT_TRUE(WaitForEmptyQueue());
    // Read again once the queue is empty, so that a wrongly accepted first text would show up as a
    // second record.
    records = companion.WaitFor(1);
    ASSERT_EQ(records.size(), 1u);
    // 1023 characters plus the 12-byte header and the closing zero, 1036 bytes in all.
    EXPECT_EQ(records[0].bytes.size(), 1023u + 13u);
    EXPECT_EQ(records[0].bytes[12], 'y');
}

TEST_F(ExamMessageTest, NotStartedMeansDropped) {
    TavRunner other;  // never started
    other.SendExamMessage(1, "{}");
    EXPECT_EQ(other.ExamMessageJobCount(), 0u);
}

}  // namespace
