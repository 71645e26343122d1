// Evaluation logs as the companion receives them: golden texts of the five kinds, the data
// file path rule, score forms and the debug flag.
#include <gtest/gtest.h>

#include "companion_window.h"
#include "runner_test_util.h"

namespace {

// Every test runs with a started runner and user 12, and shuts the runner down again at the end.
class EvalLogTest : public runnertest::RunnerTest {
  protected:
    void SetUp() override {
        runner().InitBrowser("");
        // Whatever its name suggests, this call leaves 12 as the current user, which is the userId
        // in all the expected texts.
        runner().CloseUserDatabase(12);
    }
    void TearDown() override { runner().Shutdown(); }
};

TEST_F(EvalLogTest, GoldenTexts) {
    // The window must exist before the first send, because a message without a companion is
    // dropped and not kept for later.
    runnertest::Companion companion;
    ASSERT_TRUE(companion.ok()) << companion.error();
    TavRunner& r = runner();
    // Single backslashes in the data path are doubled in the text. The next call passes a path
    // whose backslashes are already doubled, and that one must arrive without a second doubling.
    r.SendEvaluationLog(-3, 45, "s1", "a.wav", "C:\\data\\unit\\1.dat", 100.0, 1, 250);
    r.SendEvaluationLog(3, 45, "s1", "a.wav", "C:\\\\data\\\\1.dat", 85.25, 1, 250);
    // The score is written with six significant digits, so 1234567 becomes 1.23457e+06, while
    // 100.0 above becomes plain 100. This kind has no sentence id of its own and repeats the unit
    // id u9 as senId.
    r.SendActivityEvaluationLog("t7", "u9", "b.wav", "", 1234567.0, 2, 10);
    // The flag is read when a log is sent: the three texts before this line say false and the
    // three after it say true, so the order of the calls matters.
    r.SetAppEvaluationDebug(true);
    r.SendEvaluationLogEx(3, 45, "s1", "a.wav", "", 0.5, 1, 250, 7, 42, 5);
    // The quote inside the record id has to be escaped, or the text would no longer be valid JSON.
    r.SendTaotiEvaluationLog(3, "p8", "s2", "c.wav", "d/e.dat", 60, 4, 9, 7, 42, 5, 11, 12, "r\"1");
    r.SendOpenEvaluationLog(3, 45, "s3", "c.wav", "", 60, 4, 9, 7, 42, 5, 11, 12, "r2");
    const std::vector<std::string> expected = {
        "{\"userId\": 12, \"unitType\": \"-3\", \"unitId\": \"45\", \"senId\": \"s1\", "
        "\"wavFileName\": \"a.wav\", \"datFileName\": \"C:\\\\data\\\\unit\\\\1.dat\", "
        "\"score\": 100, \"evalType\": 1, \"spendTime\": 250, \"appEvaluationDebug\": false}",
        "{\"userId\": 12, \"unitType\": \"3\", \"unitId\": \"45\", \"senId\": \"s1\", "
        "\"wavFileName\": \"a.wav\", \"datFileName\": \"C:\\\\data\\\\1.dat\", "
        "\"score\": 85.25, \"evalType\": 1, \"spendTime\": 250, \"appEvaluationDebug\": false}",
        "{\"userId\": 12, \"unitType\": \"t7\", \"unitId\": \"u9\", \"senId\": \"u9\", "
        "\"wavFileName\": \"b.wav\", \"datFileName\": \"\", \"score\": 1.23457e+06, "
        "\"evalType\": 2, \"spendTime\": 10, \"appEvaluationDebug\": false}",
        "{\"userId\": 12, \"unitType\": \"3\", \"unitId\": \"45\", \"senId\": \"s1\", "
        "\"wavFileName\": \"a.wav\", \"datFileName\": \"\", \"actionType\": \"5\", "
        "\"taskId\": \"42\", \"evalModel\": 7, \"score\": 0.5, \"evalType\": 1, "
        "\"spendTime\": 250, \"appEvaluationDebug\": true}",
        "{\"userId\": 12, \"unitType\": \"3\", \"unitId\": \"p8\", \"senId\": \"s2\", "
        "\"wavFileName\": \"c.wav\", \"datFileName\": \"d/e.dat\", \"actionType\": \"5\", "
        "\"taskId\": \"42\", \"evalModel\": 7, \"score\": 60, \"evalType\": 4, \"spendTime\": 9, "
        "\"questionType\": 11, \"openEvalType\": 12, \"recordId\": \"r\\\"1\", "
        "\"appEvaluationDebug\": true}",
        "{\"userId\": 12, \"unitType\": \"3\", \"unitId\": \"45\", \"senId\": \"s3\", "
        "\"wavFileName\": \"c.wav\", \"datFileName\": \"\", \"actionType\": \"5\", "
        "\"taskId\": \"42\", \"evalModel\": 7, \"score\": 60, \"evalType\": 4, \"spendTime\": 9, "
        "\"questionType\": 11, \"openEvalType\": 12, \"recordId\": \"r2\", "
        "\"appEvaluationDebug\": true}",
    };
    // All the kinds travel under the same message code, 110. The size is asserted first, since the
    // loop indexes got by the length of expected.
    const std::vector<std::string> got = companion.WaitForTexts(110, expected.size());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

}  // namespace
