// Deliveries of contest data, hand-ins and exam answers through a scripted server, and the
// rows they leave for the result synchronisation.
#include <gtest/gtest.h>

#include "result_test_util.h"
#include "scripted_result_server.h"

namespace {

using runnertest::Exec;
using runnertest::QueryOne;

using runnertest::ScriptedServer;

class DeliveryTest : public runnertest::ResultsTest {
  protected:
    void SetUp() override {
        ResultsTest::SetUp();
        runner().SetResultServerBackend(&server_);
        runner().SetSessionKey(77);
        runner().SetActivityResultUrl("http://127.0.0.1/result");
        runner().SetActivityStageCacheUrl("http://127.0.0.1/cache");
    }
    ScriptedServer server_;
};

TEST_F(DeliveryTest, ContestStageRowsByOutcome) {
    struct Case {
        bool replied, success;
        bool result;
        const char* answer;
        const char* row;  // objId unitId state isLocalOnly isReady isUploaded serviceUrl
    } cases[] = {
        {true, true, true, "", "-34 12 0 0 0 1 http://127.0.0.1/result"},
        {true, false, true, "busy", "-34 12 1098 1 1 0 http://127.0.0.1/result"},
        {false, false, false, "", "-34 12 1097 1 1 0 http://127.0.0.1/cache"},
    };
    for (const Case& c : cases) {
        Exec(user(), "delete from tav_resultlist");
        server_.reply = {c.replied, c.success, "busy", "", ""};
        const std::string answer = c.result
                                       ? runner().SendKydsResultEx(12, 34, "r-1", 88, "detail")
                                       : runner().SendKydsStageCacheEx(12, 34, "r-1", 88, "data");
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(QueryOne(user(),
                           "select objId || ' ' || unitId || ' ' || state || ' ' || "
                           "isLocalOnly || ' ' || isReady || ' ' || isUploaded || ' ' || "
                           "serviceUrl from tav_resultlist where resultUuid = 'r-1'"),
                  c.row);
    }
    EXPECT_EQ(server_.calls.back(), "cache http://127.0.0.1/cache 77 12 34 data");
    // No UUID: posted, nothing stored; two calls with one UUID: two rows.
    runner().SendKydsResultEx(12, 34, "", 88, "detail");
    runner().SendKydsResultEx(12, 34, "r-1", 88, "detail");
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_resultlist"), "2");

    server_.reply = {true, true, "", "", ""};
    EXPECT_TRUE(runner().SendKydsResultUpdateEx("u"));
    EXPECT_EQ(runner().SendTaotiHandInPaper("a", "p"), "");  // success without a query code
    server_.reply.queryCode = "Q1";
    EXPECT_EQ(runner().SendTaotiHandInPaper("a", "p"), "Q1");
    server_.reply.success = false;
    EXPECT_EQ(runner().SendTaotiHandInPaper("a", "p"), "");
    EXPECT_FALSE(runner().SendKydsResultUpdateEx("u"));
    runner().SetResultServerBackend(nullptr);
    EXPECT_EQ(runner().SendKydsStageCacheEx(1, 2, "r-2", 1, "d"), "");
    EXPECT_EQ(QueryOne(user(), "select state from tav_resultlist where resultUuid = 'r-2'"),
              "1097");
}

TEST_F(DeliveryTest, ExamAnswersTakeTheNewestPendingRow) {
    Exec(user(),
         "insert into tav_evaluationScore (paperId, paperScore, evalScore, "
         "evalScoreDetail, reportContent, evalTime, isUploaded, isDel, testId) values "
         "(5, 100, 60, 'old', 'rep', '20250301080000', 1, 0, 9), "
         "(5, 100, 80, 'new', 'rep', '20250302080000', 1, 0, 9), "
         "(5, 100, 70, 'companion', 'rep', '20250303080000', 0, 0, 9)");
    server_.reply = {false, false, "", "", ""};
    EXPECT_FALSE(runner().UpdateAnswerStr(9, 5, "A", "C"));
    EXPECT_EQ(
        QueryOne(user(), "select evalScoreDetail from tav_evaluationScore where answer = 'A'"),
        "new");
    // Not accepted: handed to the companion.
    EXPECT_EQ(QueryOne(user(), "select isUploaded from tav_evaluationScore where answer = 'A'"),
              "0");
    // The older pending row is the one left; accepted now, it is marked uploaded.
    server_.reply = {true, true, "", "", ""};
    EXPECT_TRUE(runner().UpdateAnswerStr(9, 5, "B", "D"));
    EXPECT_EQ(server_.calls.back(), "score 5 100 60 old D rep 9");
    EXPECT_TRUE(runner().HasUploadTestScore());
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_evaluationScore where isUploaded = 1"),
              "1");
    // Nothing pending: answered "already uploaded" without a new submission.
    const size_t sent = server_.calls.size();
    EXPECT_TRUE(runner().UpdateAnswerStr(9, 5, "B", "D"));
    EXPECT_EQ(server_.calls.size(), sent);
    EXPECT_FALSE(runner().UpdateAnswerStr(9, 6, "", ""));
    // The companion's row (left unsent) is never taken.
    EXPECT_EQ(QueryOne(user(),
                       "select ifnull(answer, 'none') || isUploaded from tav_evaluationScore where "
                       "evalScoreDetail = 'companion'"),
              "none0");
}

TEST_F(DeliveryTest, ActivityAndTaskAnswers) {
    Exec(user(),
         "insert into tav_evaluationScore (paperId, paperScore, evalScore, reportContent, "
         "evalTime, isUploaded, isDel, testId) values "
         "(0, 100, 60, 'report-3', '20250301080000', 0, 0, 3), "
         "(0, 100, 70, 'report-4', '20250301080000', 0, 0, 4)");
    EXPECT_TRUE(runner().UpdateAnswerStrByActivity(3, 31, "A", "C"));
    EXPECT_FALSE(runner().UpdateAnswerStrByActivity(3, 31, "A", "C"));  // no longer pending
    EXPECT_EQ(QueryOne(user(), "select paperId from tav_evaluationScore where testId = 3"), "31");

    EXPECT_TRUE(runner().UpdateAnswerStrByTask(8, 4, 2, 1, 100, 70, "det", "ans", "res", false));
    EXPECT_EQ(QueryOne(user(), "select isDel from tav_evaluationScore where testId = 4"), "1");
    EXPECT_EQ(QueryOne(user(), "select reportContent || '|' || evalTime from tav_taskAnswerInfo"),
              "report-4|20250302090507");
    EXPECT_TRUE(runner().AddTaskAnswerStr(8, 4, 2, 1, 100, 75, "ans2"));
    EXPECT_EQ(QueryOne(user(),
                       "select count(*) || '|' || evalScoreDetail || '|' || "
                       "resultContent || '|' || reportContent || '|' || answer from "
                       "tav_taskAnswerInfo"),
              "1||||ans2");
    EXPECT_TRUE(runner().UpdateAnswerStrByTask(8, 5, 2, 1, 100, 70, "d", "a", "r", true));
    EXPECT_EQ(QueryOne(user(), "select reportContent from tav_taskAnswerInfo where unitId = 5"),
              "");
    TavRunner nobody;
    EXPECT_FALSE(nobody.AddTaskAnswerStr(8, 4, 2, 1, 100, 75, "ans2"));
}

}  // namespace

namespace {

TEST_F(DeliveryTest, ExamScoreRecords) {
    runnertest::Exec(user(),
                     "insert into tav_evaluation (testId, paperId, unitType, paperName) "
                     "values (5, 55, 1, 'p')");
    struct Case {
        int32_t first;
        double evalScore;
        const char* row;  // testId paperId isDel isUploaded
    } cases[] = {
        // A test's score waits for its answers (isUploaded 1); one without a test id is the
        // companion's at once.
        {5, 80, "5|55|0|1"},
        {static_cast<int32_t>(0x40000000u | 5u), 70, "5|0|0|1"},
        {static_cast<int32_t>(0x80000000u | 9u), 60, "9|-2147483639|0|1"},
        {0, 0, "0|0|0|0"},
        {5, -1, "5|55|1|1"},
    };
    for (const Case& c : cases) {
        runnertest::Exec(user(), "delete from tav_evaluationScore");
        EXPECT_TRUE(runner().SendEvaluationScore(c.first, 100, c.evalScore, "d", "r"));
        EXPECT_EQ(QueryOne(user(),
                           "select testId || '|' || paperId || '|' || isDel || '|' || "
                           "isUploaded from tav_evaluationScore"),
                  c.row);
    }
    EXPECT_EQ(QueryOne(user(),
                       "select count(*) || '|' || sum(integral) from tav_integalRecord "
                       "where type = 4"),
              "4|40.0");

    runnertest::Exec(user(), "delete from tav_evaluationScore");
    server_.reply = {false, false, "", "", ""};
    EXPECT_FALSE(runner().SendEvaluationScoreEx(5, 55, 100, 90, "d", "r", "c", "a"));
    EXPECT_EQ(QueryOne(user(), "select isUploaded || answer from tav_evaluationScore"), "0a");
    server_.reply = {true, true, "", "", ""};
    EXPECT_TRUE(runner().SendEvaluationScoreEx(5, 56, 100, 90, "d", "r", "c", "b"));
    EXPECT_EQ(QueryOne(user(), "select isUploaded from tav_evaluationScore where answer = 'b'"),
              "1");
    EXPECT_EQ(server_.calls.back(), "score 56 100 90 d c r 5");
    EXPECT_TRUE(runner().HasUploadTestScore());
}

}  // namespace
