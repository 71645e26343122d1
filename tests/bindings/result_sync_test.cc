// The road of results to the server: "JsExt.ResultSubmit" hands in one homework task and
// "JsExt.SyncResultList" sends what waits (task summaries, results outside tasks, exam scores,
// points), against the fake of the maker's API and the pupil's database.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/string_util.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/httpclient/httpclient_result_backend.h"
#include "tests/bindings/content_fixture.h"
#include "tests/support/db_rows.h"

namespace {

using bindingtest::Args;
using bindingtest::I;
using bindingtest::S;
using HttpReply = tavtest::Reply;
using tavtest::Query;
using tavtest::QueryOne;
using Rows = std::vector<std::vector<std::string>>;

constexpr char kSubmitPath[] = "/tavGate/api/data/task/submitTaskResult";
constexpr char kSendResultPath[] = "/tavGate/api/data/result/sendResult";
constexpr char kCartoonParamsPath[] = "/tavGate/api/data/cartoon/getCartoonParams";
constexpr char kScorePath[] = "/tavGate/api/data/test/submitTestResult";
constexpr char kPointsPath[] = "/tavGate/api/web/h5/store/sendIntegration";

void RegisterResultSyncUnits(TavMessageRouter::DelegateSet& set, TavRunner& runner) {
    binding_syncresultlist::CreateDelegates(set, runner);
    binding_resultsubmit::CreateDelegates(set, runner);
}

// An item of a summary as the server takes it.
std::string Item(const std::string& fileNo, int objId, int type, const std::string& fraction,
                 const std::string& files) {
    return R"({"fileNo":")" + fileNo +
           R"(","correctSelectName":"","selectName":"","multiQuestion":"0","objId":")" +
           std::to_string(objId) + R"(","type":")" + std::to_string(type) + R"(","fraction":")" +
           fraction + R"(","files":")" + files + R"(","objlist":[]})";
}
std::string Summary(int kind, const std::string& fraction, int account, int objId,
                    const std::string& items) {
    return R"({"objType":)" + std::to_string(kind) + R"(,"fraction":")" + fraction +
           R"(","objlist":[{"objType":)" + std::to_string(kind) + R"(,"account":)" +
           std::to_string(account) + R"(,"fraction":")" + fraction + R"(","objId":)" +
           std::to_string(objId) + R"(,"objlist":[)" + items + "]}]}";
}

class ResultSyncTest : public contenttest::ContentFixture {
  protected:
    ResultSyncTest() : ContentFixture(&RegisterResultSyncUnits) {
        LogIn();
        api().json(kCartoonParamsPath, R"({"code":0,"data":{}})");
        api().json(kSendResultPath, R"({"code":0})");
        // The task submission answers by task id: code 0 unless a test says otherwise.
        api().server().on("*", kSubmitPath, [this](const tavtest::RecordedRequest& r) {
            std::lock_guard<std::mutex> guard(lock_);
            const std::string task = r.query_value("taskId");
            submitted_[task].push_back(tavtest::FakeTavApi::param(r, "data"));
            auto it = submitReplies_.find(task);
            return it != submitReplies_.end() ? it->second : HttpReply::Json(200, R"({"code":0})");
        });
    }
    void Task(int taskId, int taskType, const std::string& unitList) {
        tavtest::Exec(userDb(),
                      "insert into tav_tasklist (taskId, ftime, etime, unitList, isSubmit, "
                      "taskType) values (" +
                          std::to_string(taskId) + ", 'f', 'e', '" + unitList + "', 0, " +
                          std::to_string(taskType) + ")");
    }
    // A local, ready result row.
    void Result(const std::string& uuid, int objId, int unitId, int type, int actionType,
                double fraction, const std::string& sendData, int fileNo = 0, int state = 0) {
        tavtest::Exec(
            userDb(),
            "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
            "taskTime, "
            "isLocalOnly, isReady, sendData, state, fileNo, isUploaded, isUploadedWav) values ('" +
                uuid + "', " + std::to_string(objId) + ", " + std::to_string(unitId) + ", " +
                std::to_string(type) + ", " + std::to_string(actionType) + ", " +
                std::to_string(fraction) + ", '20261201080000', 1, 1, '" + sendData + "', " +
                std::to_string(state) + ", " + std::to_string(fileNo) + ", 0, 0)");
    }
    void SubmitReply(int taskId, HttpReply reply) {
        std::lock_guard<std::mutex> guard(lock_);
        submitReplies_[std::to_string(taskId)] = std::move(reply);
    }
    // The data arrays posted for the task (the form field decoded once more, as the server does).
    std::vector<std::string> Submitted(int taskId) {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> out;
        for (const std::string& d : submitted_[std::to_string(taskId)])
            out.push_back(StringUtil::UrlDecode(d, StringUtil::kCodePageUtf8));
        return out;
    }
    bool Sync() { return Ask("JsExt.SyncResultList#s", Args({I(0)})).args.GetBool(0); }
    std::string Marks(const std::string& where) {
        std::string out;
        for (const auto& row :
             Query(userDb(),
                   "select type, unitId, isLocalOnly, isUploaded, state from tav_resultlist "
                   "where " +
                       where + " order by _ID")) {
            for (const auto& v : row) out += v + ",";
            out += ";";
        }
        return out;
    }

    std::mutex lock_;
    std::map<std::string, std::vector<std::string>> submitted_;
    std::map<std::string, HttpReply> submitReplies_;
};

TEST_F(ResultSyncTest, HandInOfAReadAloudTaskRefusedThenSentByTheSync) {
    Task(700, 1,
         R"([{"unitId":1,"unitType":0,"actionType":1},{"unitId":2,"unitType":1,"actionType":2},)"
         R"({"unitId":0,"unitType":12,"actionType":0}])");
    Result("u1", 700, 1, 0, 1, 90, "a;;b", 2);
    SubmitReply(700, HttpReply::Json(200, R"({"code":1})"));
    EXPECT_FALSE(Ask("JsExt.ResultSubmit#r", Args({I(700)})).args.GetBool(0));

    // Unit 2 was never done: a zero row and a zero item of the recited kind 9; the average is
    // over both units; the task lists units of kind 12 without a result: a marker.
    const std::string summary =
        Summary(11, "45", 2, 0,
                Item("2", 1, 0, "90", "u1@42@a.mp3$u1@42@b.mp3") + "," + Item("0", 2, 9, "0", ""));
    const std::string marker = Summary(12, "0", 0, 0, "");
    EXPECT_EQ(
        Query(
            userDb(),
            "select type, fraction, sendData from tav_resultlist where state = 8888 order by _ID"),
        (Rows{{"11", "45.0", summary}, {"12", "0.0", marker}}));
    EXPECT_EQ(
        QueryOne(
            userDb(),
            "select count(*) from tav_resultlist where objId = 700 and unitId = 2 and type = 1 "
            "and resultUuid = '' and fraction = 0"),
        "1");
    ASSERT_EQ(Submitted(700).size(), 1u);
    EXPECT_EQ(Submitted(700)[0], "[" + summary + "," + marker + "]");

    // The next sync sends the refused summaries again; accepted, every row of the task is done.
    SubmitReply(700, HttpReply::Json(200, R"({"code":0})"));
    EXPECT_TRUE(Sync());
    ASSERT_EQ(Submitted(700).size(), 2u);
    EXPECT_EQ(Submitted(700)[1], "[" + summary + "," + marker + "]");
    EXPECT_EQ(QueryOne(userDb(),
                       "select count(*) from tav_resultlist where objId = 700 and "
                       "(isLocalOnly != 0 or isUploaded != 1 or state != 0)"),
              "0");
    // A later sync finds nothing owed.
    EXPECT_FALSE(Sync());
    EXPECT_EQ(Submitted(700).size(), 2u);
}

TEST_F(ResultSyncTest, HandInAnswersFalseWithoutARequest) {
    Task(701, 5, "[]");
    Task(702, 3, "[]");
    EXPECT_FALSE(Ask("JsExt.ResultSubmit", Args({S("701")})).args.GetBool(0));
    EXPECT_FALSE(Ask("JsExt.ResultSubmit", Args({I(0)})).args.GetBool(0));
    EXPECT_FALSE(Ask("JsExt.ResultSubmit", Args({I(701)})).args.GetBool(0));  // unknown type
    EXPECT_FALSE(Ask("JsExt.ResultSubmit", Args({I(702)})).args.GetBool(0));  // nothing prepared
    EXPECT_FALSE(Ask("JsExt.ResultSubmit", Args({I(999)})).args.GetBool(0));  // unknown task
    EXPECT_TRUE(api().server().requests(kSubmitPath).empty());
}

// A type-2 task is summarised from its first result whatever that result's kind; the summary is
// handed in under the task's own type.
TEST_F(ResultSyncTest, HandInOfATypeTwoTaskOfAnyKind) {
    for (int kind : {21, 23}) {
        const int taskId = 710 + kind;
        Task(taskId, 2, "[]");
        Result("k" + std::to_string(kind), taskId, 5, kind, 0, 66, R"({"q":9})");
        EXPECT_TRUE(Ask("JsExt.ResultSubmit", Args({I(taskId)})).args.GetBool(0)) << kind;
        ASSERT_EQ(Submitted(taskId).size(), 1u) << kind;
        EXPECT_EQ(Submitted(taskId)[0], "[" + Summary(kind, "66", 0, 0, R"({"q":9})") + "]");
        const auto posted = api().server().requests(kSubmitPath);
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(tavtest::FakeTavApi::param(posted.back(), "taskType"), "2") << kind;
        EXPECT_EQ(QueryOne(userDb(), "select count(*) from tav_resultlist where objId = " +
                                         std::to_string(taskId) +
                                         " and (isLocalOnly != 0 or isUploaded != 1)"),
                  "0");
    }
}

TEST_F(ResultSyncTest, OfflineResultsOfTwoTasksAndFreePracticeReachTheServerOnce) {
    Task(
        800, 2,
        R"([{"unitId":11,"unitType":21},{"unitId":12,"unitType":21},{"unitId":13,"unitType":21}])");
    Task(900, 4,
         R"([{"unitId":5,"unitType":41},{"unitId":6,"unitType":41},{"unitId":7,"unitType":41}])");
    Result("t1", 800, 11, 21, 0, 70, R"({"q":1})");
    Result("t2", 800, 12, 21, 0, 80, R"({"q":2})");
    Result("l1", 900, 5, 41, 0, 80, R"({"k":5})");
    Result("l2", 900, 7, 41, 0, 90, R"({"k":7})");
    Result("fp1", 0, 33, 1, 1, 66, "x;;y");
    // The server refuses task 800 and drops the connection of task 900.
    SubmitReply(800, HttpReply::Json(200, R"({"code":1})"));
    SubmitReply(900, HttpReply::Dropped());
    EXPECT_TRUE(Sync());  // the dubbing filters were fetched by this first run

    const std::string summary800 =
        Summary(21, "80", 0, 0, R"({"q":1},{"q":2},)" + Item("0", 13, 21, "0", ""));
    const std::string summary900 =
        Summary(41, "56.7", 2, 0, R"({"k":5},{"k":7},)" + Item("", 6, 41, "0", ""));
    EXPECT_EQ(Submitted(800), std::vector<std::string>{"[" + summary800 + "]"});
    EXPECT_EQ(Submitted(900), std::vector<std::string>{"[" + summary900 + "]"});
    // Folded results and zero rows are done; the summaries wait, marked refused.
    EXPECT_EQ(Marks("objId = 800"), "21,11,0,1,0,;21,12,0,1,0,;21,13,0,1,0,;21,12,1,-1,8888,;");
    EXPECT_EQ(Marks("objId = 900"), "41,5,0,1,0,;41,7,0,1,0,;41,6,0,1,0,;41,7,1,-1,8888,;");
    EXPECT_EQ(Marks("objId = 0"), "1,33,0,1,0,;");
    ASSERT_EQ(api().server().requests(kSendResultPath).size(), 1u);
    EXPECT_EQ(tavtest::FakeTavApi::param(api().server().requests(kSendResultPath)[0], "files"),
              "fp1@42@x.mp3$fp1@42@y.mp3");

    // The next sync sends exactly what is still owed: the two summaries, nothing else.
    SubmitReply(800, HttpReply::Json(200, R"({"code":0})"));
    SubmitReply(900, HttpReply::Json(200, R"({"code":0})"));
    EXPECT_FALSE(Sync());  // the filters are fetched once per run of the program
    EXPECT_EQ(Submitted(800),
              (std::vector<std::string>{"[" + summary800 + "]", "[" + summary800 + "]"}));
    EXPECT_EQ(Submitted(900),
              (std::vector<std::string>{"[" + summary900 + "]", "[" + summary900 + "]"}));
    EXPECT_EQ(api().server().requests(kSendResultPath).size(), 1u);
    EXPECT_EQ(
        QueryOne(userDb(),
                 "select count(*) from tav_resultlist where isLocalOnly != 0 or isUploaded != 1"),
        "0");

    // Redone later with a weaker result: its summary gives way to the accepted one unsent.
    Result("t3", 800, 11, 21, 0, 60, R"({"q":3})");
    Sync();
    EXPECT_EQ(Submitted(800).size(), 2u);
    EXPECT_EQ(
        QueryOne(userDb(),
                 "select count(*) from tav_resultlist where isLocalOnly != 0 or isUploaded != 1"),
        "0");
}

TEST_F(ResultSyncTest, ResultsOutsideTasksStopAtTheFirstRefusal) {
    Result("a", 0, 1, 5, 1, 70, "");  // a test result: accepted, stays local but not offered again
    Result("b", 0, 2, 2, 1, 71, "");  // refused
    Result("c", 0, 3, 2, 1, 72, "");  // not sent in this sync
    api().server().on("*", kSendResultPath, [](const tavtest::RecordedRequest& r) {
        return HttpReply::Json(200,
                               r.form_value("unitId") == "2" ? R"({"code":3})" : R"({"code":0})");
    });
    runner_->SetHasUploadTestScore(false);
    Sync();
    EXPECT_EQ(
        Query(userDb(),
              "select unitId, isLocalOnly, isReady, isUploaded from tav_resultlist order by _ID"),
        (Rows{{"1", "1", "0", "0"}, {"2", "1", "1", "-1"}, {"3", "1", "1", "0"}}));
    EXPECT_TRUE(runner_->HasUploadTestScore());
    EXPECT_EQ(api().server().requests(kSendResultPath).size(), 2u);
    // Accepted at the next sync, both are sent.
    api().json(kSendResultPath, R"({"code":0})");
    Sync();
    EXPECT_EQ(
        Query(userDb(), "select unitId, isLocalOnly, isUploaded from tav_resultlist order by _ID"),
        (Rows{{"1", "1", "0"}, {"2", "0", "1"}, {"3", "0", "1"}}));
}

TEST_F(ResultSyncTest, EachKindOfResultTakesItsOwnRoute) {
    const char* paperPath = "/tavGate/api/data/listenSpeakExam/savePaperResult";
    const char* tempPaperPath = "/tavGate/api/data/listenSpeakExam/saveTempPaperResult";
    const char* activityPath = "/tavGate/api/activity/sendActivityResult";
    api().json(paperPath, R"({"code":0,"data":5})");
    api().json(tempPaperPath, R"({"code":0})");
    api().json(activityPath, R"({"code":0})");
    // Already handed in: the contest server's refusal of a second hand-in counts as accepted.
    api().json("/contest/result", R"({"success":false,"msg":"关卡已经提交，请不要重复提交"})");
    Result("p1", 0, 501, 4, 99999, 80, "q%3D1", 1);   // final exam paper, a test result
    Result("p2", 0, 502, 2, 99999, 70, "q", 3);       // exam paper stage 3
    Result("c1", -12, 3, 0, 0, 50, "data", 0, 1098);  // contest result
    Result("a1", -12, 4, 5, 6, 60, "", 0, 0);         // activity row with a service address
    Result("a2", -13, 5, 7, 8, 90, "x", 0, 0);        // activity result
    tavtest::Exec(userDb(), "update tav_resultlist set serviceUrl = '" +
                                api().url("/contest/result") + "' where resultUuid = 'c1'");
    tavtest::Exec(userDb(), "update tav_resultlist set serviceUrl = 'abc' where resultUuid = 'a1'");
    Sync();
    ASSERT_EQ(api().server().requests(paperPath).size(), 1u);
    EXPECT_EQ(tavtest::FakeTavApi::param(api().server().requests(paperPath)[0], "paperId"), "501");
    ASSERT_EQ(api().server().requests(tempPaperPath).size(), 1u);
    EXPECT_EQ(tavtest::FakeTavApi::param(api().server().requests(tempPaperPath)[0], "actionId"),
              "3");
    EXPECT_EQ(api().server().requests("/contest/result").size(), 1u);
    EXPECT_EQ(api().server().requests(activityPath).size(), 1u);
    EXPECT_EQ(
        Query(
            userDb(),
            "select resultUuid, isLocalOnly, isReady, isUploaded from tav_resultlist order by _ID"),
        (Rows{{"p1", "1", "0", "0"},
              {"p2", "0", "1", "1"},
              {"c1", "0", "0", "1"},
              {"a1", "1", "1", "0"},
              {"a2", "0", "1", "1"}}));
}

TEST_F(ResultSyncTest, ExamScoresGoOnceWithTheCompanionAndPointsOnlyWhenStored) {
    // The companion's database: it has sent paper 1; paper 2 it holds but has not sent.
    {
        sql::Database companion;
        companion.open(home().dir() + "examination.db");
        sql::Table table(companion.handle(), "exam_evaluationscore",
                         tabledef::exam_evaluationscore);
        ASSERT_TRUE(table.create());
        tavtest::Exec(
            companion,
            "insert into exam_evaluationscore (userId, paperId, paperScore, evalScore, "
            "evalScoreDetail, reportContent, resultContent, isUploaded) values "
            "(42, 1, 100, 80.5, 'd1', 'r1', 'c1', 2), (42, 2, 100, 60, 'd2', 'r2', 'c2', 0)");
    }
    tavtest::Exec(
        userDb(),
        "insert into tav_evaluationScore (paperId, paperScore, evalScore, evalScoreDetail, "
        "reportContent, resultContent, isUploaded, isDel) values "
        "(1, 100, 80.5, 'd1', 'r1', 'c1', 0, 0), (2, 100, 60, 'd2', 'r2', 'c2', 0, 0), "
        "(3, 100, 70, 'd3', 'r3', 'c3', 1, 0)");
    api().json(kScorePath, R"({"code":0})");
    tavtest::Exec(
        userDb(),
        "insert into tav_integalRecord (type, objId, fraction, integral, createTime, remark, "
        "isUploaded, isDel) values (1, 1, 80, 2, 't', 'one', 0, 0), (1, 2, 80, 2, 't', 'two', 0, "
        "0), "
        "(1, 3, 80, 2, 't', 'three', 0, 0)");
    std::atomic<int> pointRequests{0};
    api().server().on("*", kPointsPath, [&pointRequests](const tavtest::RecordedRequest&) {
        switch (pointRequests++) {
            case 0:
                return HttpReply::Json(200, R"({"code":0,"result":true})");
            case 1:
                return HttpReply::Json(200, R"({"code":0,"result":false})");
            default:
                return HttpReply::Json(200, R"({"code":9})");
        }
    });
    Sync();
    // Only paper 2 was posted; both are marked, and the companion will not send paper 2 again.
    ASSERT_EQ(api().server().requests(kScorePath).size(), 1u);
    EXPECT_EQ(tavtest::FakeTavApi::param(api().server().requests(kScorePath)[0], "paperId"), "2");
    EXPECT_EQ(Query(userDb(), "select paperId, isUploaded from tav_evaluationScore order by _ID"),
              (Rows{{"1", "1"}, {"2", "1"}, {"3", "1"}}));
    {
        sql::Database companion;
        companion.open(home().dir() + "examination.db");
        EXPECT_EQ(
            Query(companion, "select paperId, isUploaded from exam_evaluationscore order by _ID"),
            (Rows{{"1", "2"}, {"2", "2"}}));
    }
    // A points record is done only when the server stored it.
    EXPECT_EQ(Query(userDb(), "select remark, isUploaded from tav_integalRecord order by _ID"),
              (Rows{{"one", "1"}, {"two", "0"}, {"three", "0"}}));
}

// A test's score is stored reserved for the answer step; the page's answer step without answers
// is refused by the server. The score is not stranded: the sync sends it once the server takes
// it.
TEST_F(ResultSyncTest, AReservedScoreRefusedWithoutAnswersReachesTheServerWithTheSync) {
    tavtest::Exec(userDb(),
                  "insert into tav_evaluation (testId, paperId, unitType, paperName) values "
                  "(5, 55, 1, 'p')");
    HttpResultServerBackend backend;
    runner_->SetResultServerBackend(&backend);
    api().json(kScorePath, R"({"code":3,"msg":"busy"})");
    ASSERT_TRUE(runner_->SendEvaluationScore(5, 100, 80.5, "d", "r"));
    EXPECT_FALSE(runner_->UpdateAnswerStr(5, 55, "", "C"));
    runner_->SetResultServerBackend(nullptr);
    ASSERT_EQ(api().server().requests(kScorePath).size(), 1u);

    api().json(kScorePath, R"({"code":0})");
    EXPECT_TRUE(Sync());
    const auto requests = api().server().requests(kScorePath);
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"paperId", "55"}, {"testId", "5"}, {"paperScore", "80.5"}, {"partScore", "d"}}) {
        EXPECT_EQ(tavtest::FakeTavApi::param(requests[1], name), value) << name;
    }
    EXPECT_EQ(QueryOne(userDb(), "select isUploaded from tav_evaluationScore"), "1");
    // Sent once: a second sync has nothing left to send.
    Sync();
    EXPECT_EQ(api().server().requests(kScorePath).size(), 2u);
}

TEST_F(ResultSyncTest, SyncWithoutAUserSendsNothingAndStillAnswers) {
    runner_->CloseUserDatabase(0);
    EXPECT_TRUE(Sync());
    EXPECT_TRUE(api().server().requests(kSendResultPath).empty());
    EXPECT_TRUE(api().server().requests(kSubmitPath).empty());
    EXPECT_FALSE(Send("JsExt.SyncResultListX", {}));
}

}  // namespace
