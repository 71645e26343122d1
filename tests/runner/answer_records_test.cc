// AnswerRecords built over a fake host without a runner: what a submission carries (the host's
// address, the session key asked only when something is sent, the session's identity on the
// answered row), who owns a row whose submission failed, and the points of a stored score.
#include "tavurin/runner/answer_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "fake_runner_host.h"
#include "scripted_result_server.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/runner_settings.h"

namespace {

using tavtest::Exec;
using tavtest::QueryOne;

// Records also the address and the key each score was sent with.
class KeyedServer : public runnertest::ScriptedServer {
  public:
    std::vector<std::string> targets;
    ResultServerReply SendEvaluationScore(const std::string& url, const std::string& key,
                                          int32_t paperId, double paperScore, double evalScore,
                                          const std::string& detail, const std::string& content,
                                          const std::string& report, int32_t testId) override {
        targets.push_back(url + " " + key);
        return ScriptedServer::SendEvaluationScore(url, key, paperId, paperScore, evalScore, detail,
                                                   content, report, testId);
    }
};

class AnswerRecordsTest : public runnertest::HostTest {
  protected:
    bool Uploaded() const { return settings_.Is(RunnerSettings::Flag::kHasUploadTestScore); }

    KeyedServer server_;
    std::atomic<ResultServerBackend*> installed_{&server_};
    int keysAsked_ = 0;
    IntegralManager points_{host_, [] { return int64_t{0}; }};
    RunnerSettings settings_;
    AnswerRecords records_{host_, points_, settings_, installed_, [this] {
                               ++keysAsked_;
                               return int64_t{77};
                           }};
};

TEST_F(AnswerRecordsTest, AnAcceptedAnswerCarriesTheHostsAddressKeyAndIdentity) {
    EXPECT_TRUE(records_.SendEvaluationScore(9, 100, 80, "det", "rep"));
    EXPECT_EQ(QueryOne(user(), "select isUploaded || ' ' || evalTime from tav_evaluationScore"),
              "1 20250302090507");  // reserved for the answer step
    server_.reply = {true, true, "", "", ""};
    EXPECT_TRUE(records_.UpdateAnswerStr(9, 9, "A", "C"));
    ASSERT_EQ(server_.targets.size(), 1u);
    EXPECT_EQ(server_.targets[0], host_.serverBaseUrl + " 77");
    EXPECT_EQ(server_.calls.back(), "score 9 100 80 det C rep 9");
    EXPECT_EQ(QueryOne(user(),
                       "select answer || ' ' || resultContent || ' ' || uuid || ' ' || "
                       "tavAccessToken || ' ' || isUploaded from tav_evaluationScore"),
              "A C login-uuid tav-token 1");
    EXPECT_TRUE(Uploaded());
    // The exam points of the score went to the manager handed in.
    EXPECT_EQ(Count("tav_integalRecord", "type = 4 AND objId = 9"), "1");
}

TEST_F(AnswerRecordsTest, WithoutABackendNothingIsSentAndTheCompanionGetsTheRow) {
    installed_ = nullptr;
    EXPECT_TRUE(records_.SendEvaluationScore(9, 100, 80, "det", "rep"));
    EXPECT_FALSE(records_.UpdateAnswerStr(9, 9, "A", "C"));
    EXPECT_FALSE(records_.SendEvaluationScoreEx(5, 55, 100, 90, "d", "r", "c", "b"));
    // No session key is asked for (a log-in-again) when there is nobody to send to.
    EXPECT_EQ(keysAsked_, 0);
    EXPECT_EQ(Count("tav_evaluationScore", "isUploaded = 0 AND answer IS NOT NULL"), "2");
    EXPECT_FALSE(Uploaded());

    // A refusal of the installed backend is the same: the row is the companion's.
    installed_ = &server_;
    server_.reply = {true, false, "busy", "", ""};
    EXPECT_FALSE(records_.SendEvaluationScoreEx(5, 56, 100, 90, "d", "r", "c", "e"));
    EXPECT_EQ(QueryOne(user(), "select isUploaded from tav_evaluationScore where answer = 'e'"),
              "0");
    EXPECT_EQ(keysAsked_, 1);
    EXPECT_FALSE(Uploaded());
}

// A reserved score whose submission without answers fails goes back to the uploaders (isUploaded
// 0), still waiting for its answers; once sent, it is marked and its answer stays null.
TEST_F(AnswerRecordsTest, AReservedScoreNotTakenWithoutAnswersIsLeftToTheUploaders) {
    EXPECT_TRUE(records_.SendEvaluationScore(9, 100, 80, "det", "rep"));
    for (const ResultServerReply& refused :
         {ResultServerReply{true, false, "busy", "", ""}, ResultServerReply{}}) {
        server_.reply = refused;
        EXPECT_FALSE(records_.UpdateAnswerStr(9, 9, "", "C"));
        EXPECT_EQ(QueryOne(user(),
                           "select isUploaded || ' ' || ifnull(answer, 'null') || ' ' || "
                           "ifnull(resultContent, 'null') from tav_evaluationScore"),
                  "0 null null");
    }
    installed_ = nullptr;
    EXPECT_FALSE(records_.UpdateAnswerStr(9, 9, "", "C"));
    EXPECT_EQ(Count("tav_evaluationScore", "isUploaded = 0"), "1");
    installed_ = &server_;
    server_.reply = {true, true, "", "", ""};
    EXPECT_TRUE(records_.UpdateAnswerStr(9, 9, "", "C"));
    EXPECT_EQ(server_.calls.back(), "score 9 100 80 det C rep 9");
    EXPECT_EQ(QueryOne(user(),
                       "select isUploaded || ifnull(answer, 'null') from "
                       "tav_evaluationScore"),
              "1null");
    EXPECT_TRUE(Uploaded());
}

// The server took the score although its row could not be stored: the score counts as
// delivered (the flag that a test score went up is set), the call still answers false.
TEST_F(AnswerRecordsTest, AScoreTheServerTookSetsTheFlagAlsoWhenItsRowWasRefused) {
    Exec(user(),
         "create trigger refuse before insert on tav_evaluationScore "
         "begin select raise(abort, 'refused'); end");
    server_.reply = {true, true, "", "", ""};
    EXPECT_FALSE(records_.SendEvaluationScoreEx(5, 55, 100, 90, "d", "r", "c", "b"));
    EXPECT_EQ(server_.calls.size(), 1u);
    EXPECT_TRUE(Uploaded());
    EXPECT_EQ(Count("tav_evaluationScore"), "0");
}

TEST_F(AnswerRecordsTest, ADiscardedScoreEarnsNothingAndIsNeverSent) {
    server_.reply = {true, true, "", "", ""};
    EXPECT_TRUE(records_.SendEvaluationScore(9, 100, -1, "det", "rep"));
    EXPECT_EQ(QueryOne(user(), "select isDel || isUploaded from tav_evaluationScore"), "11");
    // Nothing reserved is left to answer.
    EXPECT_FALSE(records_.UpdateAnswerStr(9, 9, "A", "C"));
    EXPECT_TRUE(server_.calls.empty());
    EXPECT_EQ(Count("tav_integalRecord"), "0");

    // A score that is no number is discarded the same way, by both savers.
    EXPECT_TRUE(records_.SendEvaluationScore(10, 100, std::nan(""), "det", "rep"));
    EXPECT_TRUE(records_.SendEvaluationScoreEx(11, 12, 100, std::nan(""), "d", "r", "c", "b"));
    EXPECT_EQ(Count("tav_evaluationScore", "isDel = 1 AND isUploaded = 1"), "3");
    EXPECT_EQ(Count("tav_integalRecord"), "0");
}

TEST_F(AnswerRecordsTest, TaskAnswersTakeTheHostsTimeAndAClosedDatabaseStoresNothing) {
    host_.SetTimeText("20240101120000");
    EXPECT_TRUE(records_.AddTaskAnswerStr(8, 4, 2, 1, 100, 75, "ans"));
    EXPECT_EQ(QueryOne(user(), "select answer || ' ' || evalTime from tav_taskAnswerInfo"),
              "ans 20240101120000");

    runnertest::FakeRunnerHost nobody;
    nobody.appDir = home().dir();
    nobody.SetUser(0);
    AnswerRecords closed(nobody, points_, settings_, installed_, [] { return int64_t{1}; });
    EXPECT_FALSE(closed.SendEvaluationScore(9, 100, 80, "d", "r"));
    EXPECT_FALSE(closed.SendEvaluationScoreEx(5, 55, 100, 90, "d", "r", "c", "a"));
    EXPECT_FALSE(closed.UpdateAnswerStr(9, 9, "A", "C"));
    EXPECT_FALSE(closed.UpdateAnswerStrByActivity(3, 31, "A", "C"));
    EXPECT_FALSE(closed.UpdateAnswerStrByTask(8, 4, 2, 1, 100, 70, "d", "a", "r", false));
    EXPECT_FALSE(closed.AddTaskAnswerStr(8, 4, 2, 1, 100, 75, "ans"));
    EXPECT_TRUE(server_.calls.empty());
}

}  // namespace
