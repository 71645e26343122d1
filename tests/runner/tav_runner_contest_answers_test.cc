// Deliveries of contest data, hand-ins and exam answers through a scripted server, and the
// rows they leave for the result synchronisation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "result_test_util.h"
#include "scripted_result_server.h"

namespace {

using runnertest::Exec;
using runnertest::QueryOne;

using runnertest::ScriptedServer;

// The fixture gives the runner a scripted server, a session key and two different addresses, so a
// stored row shows which of the two deliveries it belongs to.
class DeliveryTest : public runnertest::ResultsTest {
  protected:
    void SetUp() override {
        ResultsTest::SetUp();
        // The runner gets a plain pointer; the fixture owns the server and keeps it for the whole
        // test.
        runner().SetResultServerBackend(&server_);
        runner().SetSessionKey(77);
        runner().SetActivityResultUrl("http://127.0.0.1/result");
        runner().SetActivityStageCacheUrl("http://127.0.0.1/cache");
    }
    ScriptedServer server_;
};

TEST_F(DeliveryTest, ContestStageRowsByOutcome) {
    // The three outcomes are accepted, refused and no reply. An accepted delivery leaves state 0
    // and the upload mark set; the others leave 1098 or 1097 and a row that is local, ready and
    // not uploaded. In the row, the first argument 12 is the unitId and the second, 34, is stored
    // negated as objId.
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
        // The rows are removed before each case, so the query below finds the one row of this
        // case.
        Exec(user(), "delete from tav_resultlist");
        server_.reply = {c.replied, c.success, "busy", "", ""};
        const std::string answer = c.result
                                       ? runner().SendKydsResultEx(12, 34, "r-1", 88, "detail")
                                       : runner().SendKydsStageCacheEx(12, 34, "r-1", 88, "data");
        // A refusal returns the server's message. A missing reply returns the same as an accepted
        // delivery, so a caller learns of it from the stored row, not from the answer.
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
    // One r-1 row is left from the last case, the call without a UUID added none, and the repeated
    // UUID added a second: 1 + 0 + 1 = 2.
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_resultlist"), "2");

    server_.reply = {true, true, "", "", ""};
    EXPECT_TRUE(runner().SendKydsResultUpdateEx("u"));
    EXPECT_EQ(runner().SendTaotiHandInPaper("a", "p"), "");  // success without a query code
    server_.reply.queryCode = "Q1";
    EXPECT_EQ(runner().SendTaotiHandInPaper("a", "p"), "Q1");
    server_.reply.success = false;
    // The reply still carries Q1, but without success the query code is not passed on.
    EXPECT_EQ(runner().SendTaotiHandInPaper("a", "p"), "");
    EXPECT_FALSE(runner().SendKydsResultUpdateEx("u"));
    runner().SetResultServerBackend(nullptr);
    // Without a backend the delivery ends like one that got no reply: the row is stored with state
    // 1097 for a later attempt.
    EXPECT_EQ(runner().SendKydsStageCacheEx(1, 2, "r-2", 1, "d"), "");
    EXPECT_EQ(QueryOne(user(), "select state from tav_resultlist where resultUuid = 'r-2'"),
              "1097");
}

// The server of the answer step, which also notes what the score's row held when it was sent.
class WatchingServer : public ScriptedServer {
  public:
    // Set by the test to a query on the user database. It runs before the call is recorded, so it
    // shows what was already stored when the score went out.
    std::function<std::string()> look;
    std::vector<std::string> seen;
    ResultServerReply SendEvaluationScore(const std::string& url, const std::string& key,
                                          int32_t paperId, double paperScore, double evalScore,
                                          const std::string& detail, const std::string& content,
                                          const std::string& report, int32_t testId) override {
        if (look) seen.push_back(look());
        return ScriptedServer::SendEvaluationScore(url, key, paperId, paperScore, evalScore, detail,
                                                   content, report, testId);
    }
};

// The answer step of an exam paper, by the rows it finds and the server's answer: only the
// paper's one pending row is answered and submitted, whatever its upload mark (a score of test
// 0, stored unsent, too); the row is handed back to the uploaders (the mark 0), with its answers
// when there are any, before it goes out, so that a refused score is sent later.
TEST_F(DeliveryTest, ExamAnswersByTheRowsFoundAndTheServersAnswer) {
    WatchingServer server;
    server.look = [this] {
        // Each row is shown as its answer, or '-' for none, followed by its upload mark. A0 thus
        // means that answer A is stored and the row is still to be sent.
        return QueryOne(user(),
                        "select group_concat(ifnull(answer, '-') || isUploaded, ' ') "
                        "from tav_evaluationScore where evalScoreDetail = 'new'");
    };
    runner().SetResultServerBackend(&server);
    // Rows: testId, isUploaded, answer, resultContent, detail.
    const char* reserved = "(9, 1, null, null, 'new')";
    const char* unsentTestless = "(0, 0, null, null, 'new')";
    const char* older = "(9, 1, null, null, 'old')";
    const char* answeredUploaded = "(9, 1, 'X', 'Y', 'done')";
    // The first two cases show the order of the step: the reserved row goes from mark 1 to A0
    // before the score is sent. Acceptance then turns it into A1, while a refusal leaves A0, which
    // the uploaders pick up later.
    struct Case {
        const char* what;
        std::vector<const char*> rows;
        int32_t testId;
        const char* answer;
        bool accepted;
        bool result;
        const char* sent;    // what the server got ("" for nothing), then what the row held then
        const char* stored;  // answer || isUploaded of the rows, by _ID
    } const cases[] = {
        {"one reserved row, accepted",
         {reserved},
         9,
         "A",
         true,
         true,
         "score 5 100 80 new C rep 9|A0",
         "A1"},
        {"one reserved row, refused: the companion's, with its answers",
         {reserved},
         9,
         "A",
         false,
         false,
         "score 5 100 80 new C rep 9|A0",
         "A0"},
        {"no answer, refused: the uploaders', without answers",
         {reserved},
         9,
         "",
         false,
         false,
         "score 5 100 80 new C rep 9|-0",
         "-0"},
        {"no answer, accepted: marked, no answer stored",
         {reserved},
         9,
         "",
         true,
         true,
         "score 5 100 80 new C rep 9|-0",
         "-1"},
        {"the unsent row of test 0",
         {unsentTestless},
         0,
         "A",
         true,
         true,
         "score 5 100 80 new C rep 0|A0",
         "A1"},
        {"two pending rows: nothing sent or written",
         {older, reserved},
         9,
         "A",
         true,
         false,
         "",
         "-1 -1"},
        {"two pending rows beside the one answered and uploaded",
         {older, reserved, answeredUploaded},
         9,
         "A",
         true,
         true,
         "",
         "-1 -1 X1"},
        {"only the answered and uploaded row", {answeredUploaded}, 9, "A", true, true, "", "X1"},
        {"nothing of the paper", {}, 9, "A", true, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec(user(), "delete from tav_evaluationScore");
        for (const char* row : c.rows) {
            // The closing parenthesis of the row text is cut off and the columns shared by all
            // rows are appended. For the reserved row this gives (9, 1, null, null, 'new', 5, 100,
            // 80, 'rep', ...).
            std::string values = row;
            Exec(user(),
                 "insert into tav_evaluationScore (testId, isUploaded, answer, resultContent, "
                 "evalScoreDetail, paperId, paperScore, evalScore, reportContent, evalTime, "
                 "isDel) values " +
                     values.substr(0, values.size() - 1) +
                     ", 5, 100, 80, 'rep', '20250302080000', 0)");
        }
        server.calls.clear();
        server.seen.clear();
        // The flag would otherwise stay set from an earlier accepted case and spoil the check at
        // the end of this one.
        runner().SetHasUploadTestScore(false);
        server.reply = {true, c.accepted, "", "", ""};
        // True does not mean that something was sent: a paper whose row is already answered and
        // uploaded also counts as done.
        EXPECT_EQ(runner().UpdateAnswerStr(c.testId, 5, c.answer, "C"), c.result);
        // The last entry of each list is read only when a call was recorded; back() on an empty
        // vector is undefined.
        const std::string sent =
            server.calls.empty() ? "" : server.calls.back() + "|" + server.seen.back();
        EXPECT_EQ(sent, c.sent);
        // A second delivery in one step would submit the same score twice, and the comparison of
        // the last call alone would not show it.
        EXPECT_LE(server.calls.size(), 1u);
        EXPECT_EQ(QueryOne(user(),
                           "select ifnull(group_concat(ifnull(answer, '-') || isUploaded, "
                           "' '), '') from (select * from tav_evaluationScore order by _ID)"),
                  c.stored);
        // The flag needs both a delivery and its acceptance. In the cases with an answered and
        // uploaded row the step succeeds without sending, and the flag stays false.
        EXPECT_EQ(runner().HasUploadTestScore(), c.accepted && !sent.empty());
    }
    // No reply at all is a refusal.
    Exec(user(), "delete from tav_evaluationScore");
    Exec(user(), std::string("insert into tav_evaluationScore (testId, isUploaded, answer, "
                             "resultContent, evalScoreDetail, paperId, paperScore, evalScore, "
                             "reportContent, evalTime, isDel) values (9, 1, null, null, 'new', 5, "
                             "100, 80, 'rep', '20250302080000', 0)"));
    server.reply = {false, false, "", "", ""};
    EXPECT_FALSE(runner().UpdateAnswerStr(9, 5, "A", "C"));
    // As after a refusal, the answer is stored and the mark is 0, so the score can still be sent
    // later.
    EXPECT_EQ(QueryOne(user(), "select answer || isUploaded from tav_evaluationScore"), "A0");
    // The local server ends with this test, so the runner is pointed back at the fixture's before
    // it goes.
    runner().SetResultServerBackend(&server_);
}

// The activity and task answer steps take a paperless score only when it is the test's only
// pending one; the task's answer is stored all the same, with the report when one was taken.
TEST_F(DeliveryTest, ActivityAndTaskAnswersTakeOnlyTheOnePendingScore) {
    struct Case {
        const char* what;
        int pending;  // paperless pending scores of test 3
        bool activity;
        // The values are written without separators: 310A0 is paper 31, not deleted, answer A,
        // mark 0, and 01-1 is paper 0, deleted, no answer, mark 1.
        const char* scores;  // paperId, isDel, answer ('-' none), isUploaded of each, by _ID
        const char* report;  // of the task answer ("" none written)
    } const cases[] = {
        {"activity, one pending", 1, true, "310A0", ""},
        {"activity, two pending", 2, true, "00-1 00-1", ""},
        {"activity, none", 0, true, "", ""},
        {"task, one pending", 1, false, "01-1", "report-1"},
        {"task, two pending", 2, false, "00-1 00-1", "none"},
        {"task, none", 0, false, "", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec(user(), "delete from tav_evaluationScore");
        Exec(user(), "delete from tav_taskAnswerInfo");
        // Each score gets its own report text and time, so the report in the task answer shows
        // which score was taken.
        for (int i = 1; i <= c.pending; ++i)
            Exec(user(),
                 "insert into tav_evaluationScore (paperId, paperScore, evalScore, reportContent, "
                 "evalTime, isUploaded, isDel, testId) values (0, 100, 60, 'report-" +
                     std::to_string(i) + "', '2025030108000" + std::to_string(i) + "', 1, 0, 3)");
        if (c.activity) {
            // With two pending scores the step cannot know which one belongs to the paper, so it
            // fails and leaves both rows as they were.
            EXPECT_EQ(runner().UpdateAnswerStrByActivity(3, 31, "A", "C"), c.pending == 1);
        } else {
            // Unlike the activity step, this one succeeds for any number of pending scores, since
            // the task's answer is stored in each case. Taking the score marks its row as deleted.
            EXPECT_TRUE(
                runner().UpdateAnswerStrByTask(8, 3, 2, 1, 100, 70, "det", "ans", "res", false));
            // The table was emptied for this case, so this reads the one answer just written.
            const std::string report =
                QueryOne(user(), "select reportContent from tav_taskAnswerInfo");
            EXPECT_EQ(report.empty() ? std::string("none") : report, c.report);
        }
        EXPECT_EQ(QueryOne(user(),
                           "select ifnull(group_concat(paperId || isDel || "
                           "ifnull(answer, '-') || ifnull(isUploaded, ''), ' '), '') from "
                           "(select * from tav_evaluationScore order by _ID)"),
                  c.scores);
    }
}

TEST_F(DeliveryTest, ActivityAndTaskAnswers) {
    Exec(user(),
         "insert into tav_evaluationScore (paperId, paperScore, evalScore, reportContent, "
         "evalTime, isUploaded, isDel, testId) values "
         "(0, 100, 60, 'report-3', '20250301080000', 0, 0, 3), "
         "(0, 100, 70, 'report-4', '20250301080000', 0, 0, 4)");
    // The score of test 3 had paper 0 and now gets paper 31. That is why the same call fails the
    // second time: no paperless score of the test is left.
    EXPECT_TRUE(runner().UpdateAnswerStrByActivity(3, 31, "A", "C"));
    EXPECT_FALSE(runner().UpdateAnswerStrByActivity(3, 31, "A", "C"));  // no longer pending
    EXPECT_EQ(QueryOne(user(), "select paperId from tav_evaluationScore where testId = 3"), "31");

    // The second argument, 4, selects the score by its test and is also stored as the answer's
    // unitId.
    EXPECT_TRUE(runner().UpdateAnswerStrByTask(8, 4, 2, 1, 100, 70, "det", "ans", "res", false));
    EXPECT_EQ(QueryOne(user(), "select isDel from tav_evaluationScore where testId = 4"), "1");
    // The report comes from the score that was taken, but the time does not: the score's own was
    // 20250301080000.
    EXPECT_EQ(QueryOne(user(), "select reportContent || '|' || evalTime from tav_taskAnswerInfo"),
              "report-4|20250302090507");
    EXPECT_TRUE(runner().AddTaskAnswerStr(8, 4, 2, 1, 100, 75, "ans2"));
    // The same task and unit still have one row, so the answer was replaced and not added. The
    // detail, result and report of the earlier answer are blank now.
    EXPECT_EQ(QueryOne(user(),
                       "select count(*) || '|' || evalScoreDetail || '|' || "
                       "resultContent || '|' || reportContent || '|' || answer from "
                       "tav_taskAnswerInfo"),
              "1||||ans2");
    EXPECT_TRUE(runner().UpdateAnswerStrByTask(8, 5, 2, 1, 100, 70, "d", "a", "r", true));
    // There is no score for test 5 to take a report from, but the answer's row is written all the
    // same.
    EXPECT_EQ(QueryOne(user(), "select reportContent from tav_taskAnswerInfo where unitId = 5"),
              "");
    // This runner has had none of the fixture's set-up, and the call reports failure.
    TavRunner nobody;
    EXPECT_FALSE(nobody.AddTaskAnswerStr(8, 4, 2, 1, 100, 75, "ans2"));
}

}  // namespace

namespace {

TEST_F(DeliveryTest, ExamScoreRecords) {
    // This links test 5 to paper 55. The case with the plain id 5 can get its paper number only
    // from here, as the call itself passes none.
    runnertest::Exec(user(),
                     "insert into tav_evaluation (testId, paperId, unitType, paperName) "
                     "values (5, 55, 1, 'p')");
    struct Case {
        // The first argument carries either a plain test id or one with a high bit set. With bit
        // 30 set, 5 is stored as test 5 with paper 0. With bit 31 set, 9 is stored as test 9, and
        // the paper is the whole signed value, -2147483648 + 9 = -2147483639. The last case shows
        // that a negative score is stored but marked as deleted.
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
        // The score table is emptied for each case, but the point records are not, so the check
        // after the loop covers all five calls.
        runnertest::Exec(user(), "delete from tav_evaluationScore");
        EXPECT_TRUE(runner().SendEvaluationScore(c.first, 100, c.evalScore, "d", "r"));
        EXPECT_EQ(QueryOne(user(),
                           "select testId || '|' || paperId || '|' || isDel || '|' || "
                           "isUploaded from tav_evaluationScore"),
                  c.row);
    }
    // Five calls left four records with 40 points in total, so not every stored score earns
    // points.
    EXPECT_EQ(QueryOne(user(),
                       "select count(*) || '|' || sum(integral) from tav_integalRecord "
                       "where type = 4"),
              "4|40.0");

    runnertest::Exec(user(), "delete from tav_evaluationScore");
    server_.reply = {false, false, "", "", ""};
    // This variant stores the score with its answer and sends it in one step. Without a reply it
    // returns false, but the row stays with mark 0 and answer a.
    EXPECT_FALSE(runner().SendEvaluationScoreEx(5, 55, 100, 90, "d", "r", "c", "a"));
    EXPECT_EQ(QueryOne(user(), "select isUploaded || answer from tav_evaluationScore"), "0a");
    server_.reply = {true, true, "", "", ""};
    // Another paper and answer are used, so that the new row can be told from the unsent one still
    // in the table.
    EXPECT_TRUE(runner().SendEvaluationScoreEx(5, 56, 100, 90, "d", "r", "c", "b"));
    EXPECT_EQ(QueryOne(user(), "select isUploaded from tav_evaluationScore where answer = 'b'"),
              "1");
    EXPECT_EQ(server_.calls.back(), "score 56 100 90 d c r 5");
    EXPECT_TRUE(runner().HasUploadTestScore());
}

}  // namespace
