// EvaluationLogSender built over a fake host without a runner: each log is message 110 with the
// host's current user and the settings' debug switch, and texts that would break the JSON
// object are escaped.
#include "tavurin/runner/evaluation_log_sender.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fake_runner_host.h"
#include "tavurin/runner/runner_settings.h"

namespace {

// Runs the sender against a fake host and plain settings, and captures what it would send through
// a callback that appends code and text to a vector. Each test calls the send methods and compares
// the captured JSON character by character, so key order, spacing and the quoting of numbers all
// count. The sender is declared last because it is built from the host and settings, and its
// callback writes to the vector.
class EvaluationLogSenderTest : public ::testing::Test {
  protected:
    EvaluationLogSenderTest() { host_.SetUser(12); }
    runnertest::FakeRunnerHost host_;
    RunnerSettings settings_;
    std::vector<std::pair<int32_t, std::string>> sent_;
    EvaluationLogSender logs_{host_, settings_, [this](int32_t code, const std::string& text) {
                                  sent_.emplace_back(code, text);
                              }};
};

TEST_F(EvaluationLogSenderTest, EachLogIsMessage110WithTheHostsUserAndTheDebugSwitch) {
    // The user changes after the sender was built, and again before the second log, so an id
    // remembered at construction (12) would fail here.
    host_.SetUser(31);
    EXPECT_TRUE(logs_.SendEvaluationLog(3, 45, "s1", "a.wav", "", 85.25, 1, 250));
    settings_.Set(RunnerSettings::Flag::kAppEvaluationDebug, true);
    host_.SetUser(32);
    EXPECT_TRUE(logs_.SendActivityEvaluationLog("t7", "u9", "b.wav", "", 60, 2, 10));
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[0].first, 110);
    EXPECT_EQ(sent_[0].second,
              "{\"userId\": 31, \"unitType\": \"3\", \"unitId\": \"45\", \"senId\": \"s1\", "
              "\"wavFileName\": \"a.wav\", \"datFileName\": \"\", \"score\": 85.25, "
              "\"evalType\": 1, \"spendTime\": 250, \"appEvaluationDebug\": false}");
    EXPECT_EQ(sent_[1].first, 110);
    // The activity log has no sentence id of its own: senId repeats the unit id "u9". The score 60
    // is written without decimals, while 85.25 above keeps its own.
    EXPECT_EQ(sent_[1].second,
              "{\"userId\": 32, \"unitType\": \"t7\", \"unitId\": \"u9\", \"senId\": \"u9\", "
              "\"wavFileName\": \"b.wav\", \"datFileName\": \"\", \"score\": 60, "
              "\"evalType\": 2, \"spendTime\": 10, \"appEvaluationDebug\": true}");
}

TEST_F(EvaluationLogSenderTest, QuotesAndBackslashesStayInsideTheirTexts) {
    EXPECT_TRUE(logs_.SendEvaluationLogEx(3, 45, "s\"1", "a\\b.wav", "C:\\d\\\\e.dat", 0.5, 1, 2, 7,
                                          42, 5));
    // The open-question log is the question-set log of a numeric unit id.
    EXPECT_TRUE(logs_.SendOpenEvaluationLog(3, 45, "s3", "c.wav", "\"x\"", 60, 4, 9, 7, 42, 5, 11,
                                            12, "r\"2"));
    // Same values as the call before, except that the unit id is the text "45" instead of the
    // number 45.
    EXPECT_TRUE(logs_.SendTaotiEvaluationLog(3, "45", "s3", "c.wav", "\"x\"", 60, 4, 9, 7, 42, 5,
                                             11, 12, "r\"2"));
    ASSERT_EQ(sent_.size(), 3u);
    // A lone backslash is doubled, but a pair that is already doubled stays a pair: C:\d\\e.dat
    // becomes C:\\d\\e.dat. The task id 42 and action type 5 are passed as numbers and written as
    // quoted texts.
    EXPECT_EQ(sent_[0].second,
              "{\"userId\": 12, \"unitType\": \"3\", \"unitId\": \"45\", \"senId\": \"s\\\"1\", "
              "\"wavFileName\": \"a\\\\b.wav\", \"datFileName\": \"C:\\\\d\\\\e.dat\", "
              "\"actionType\": \"5\", \"taskId\": \"42\", \"evalModel\": 7, \"score\": 0.5, "
              "\"evalType\": 1, \"spendTime\": 2, \"appEvaluationDebug\": false}");
    EXPECT_EQ(sent_[1].second,
              "{\"userId\": 12, \"unitType\": \"3\", \"unitId\": \"45\", \"senId\": \"s3\", "
              "\"wavFileName\": \"c.wav\", \"datFileName\": \"\\\"x\\\"\", \"actionType\": "
              "\"5\", \"taskId\": \"42\", \"evalModel\": 7, \"score\": 60, \"evalType\": 4, "
              "\"spendTime\": 9, \"questionType\": 11, \"openEvalType\": 12, \"recordId\": "
              "\"r\\\"2\", \"appEvaluationDebug\": false}");
    EXPECT_EQ(sent_[2].second, sent_[1].second);
}

}  // namespace
