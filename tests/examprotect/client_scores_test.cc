// Exam scores between the client and the companion: every score row has one sender. The
// client's TavRunner stores and submits scores in the pupil's database; the companion's score
// mode copies and sends what the client left unsent, from the same folder.
#include <gtest/gtest.h>

#include "companion_test_util.h"
#include "database/sql.h"
#include "database/stores/companion_store.h"
#include "database/table_definitions.h"
#include "examprotect/exam_protect_score.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/db_rows.h"
#include "tests/support/fake_http_server.h"

namespace {

using namespace examprotect;

// The client's own submissions, answered as the test says.
class ClientServer : public ResultServerBackend {
  public:
    ResultServerReply reply;
    int scores = 0;
    ResultServerReply SendContestStageCache(const std::string&, const std::string&, int32_t,
                                            int32_t, const std::string&) override {
        return {};
    }
    ResultServerReply SendContestResult(const std::string&, const std::string&,
                                        const std::string&) override {
        return {};
    }
    ResultServerReply UpdateContestResult(const std::string&, const std::string&,
                                          const std::string&) override {
        return {};
    }
    ResultServerReply HandInPaper(const std::string&, const std::string&, const std::string&,
                                  const std::string&) override {
        return {};
    }
    ResultServerReply SendEvaluationScore(const std::string&, const std::string&, int32_t, double,
                                          double, const std::string&, const std::string&,
                                          const std::string&, int32_t) override {
        ++scores;
        return reply;
    }
    ResultServerReply SaveMyCartoonDubResult(const std::string&, const std::string&, int32_t,
                                             const std::string&, int32_t, const std::string&,
                                             double, const std::string&, const std::string&,
                                             const std::string&) override {
        return {};
    }
};

class ClientScoresTest : public companiontest::CompanionTest {
  protected:
    void SetUp() override {
        settings_ = companiontest::FastSettings(api_.base_url());
        CompanionSettings::Override(settings_);
        api_.reply("/tavGate/api/data/test/submitTestResult", 200, R"({"code":0})");
        runner_.SetAppDir(home().dir());
        runner_.SetResultServerBackend(&client_);
        runner_.CloseUserDatabase(12);
        ASSERT_TRUE(user().isOpen());
        tavtest::Exec(user(),
                      "insert into tav_evaluation (testId, paperId, unitType, paperName) values "
                      "(5, 55, 1, 'p')");
        ASSERT_TRUE(companion_.InitDB());
        companion_.detector().Prepare(homeDir());
        // The pupil's login, which the companion needs before it sends for that pupil.
        ASSERT_TRUE(tavstore::CompanionStore(companion_.GetDatabase())
                        .AddLogin({.userId = 12, .userName = "p", .timestamp = "ts"}));
    }
    void TearDown() override {
        companion_.detector().Stop();
        runner_.SetResultServerBackend(nullptr);
    }
    sql::Database& user() { return runner_.OpenUserDatabase(); }
    // One companion pass over the folder: copy what the client left unsent, then send it.
    void CompanionPass() {
        ASSERT_TRUE(companion_.detector().DetectTestScore(homeDir(), ".db"));
        companion_.detector().SendWaitingScores();
    }
    size_t CompanionSends() {
        return api_.requests("/tavGate/api/data/test/submitTestResult").size();
    }

    tavtest::FakeHttpServer api_;
    CompanionSettings settings_;
    ClientServer client_;
    TavRunner runner_;
    CExamProtectScore companion_;
};

TEST_F(ClientScoresTest, AnsweredScoreIsSentByTheClientAlone) {
    ASSERT_TRUE(runner_.SendEvaluationScore(5, 100, 80, "d", "r"));
    // Stored and waiting for its answers: the companion leaves it alone.
    CompanionPass();
    EXPECT_EQ(
        tavtest::QueryOne(companion_.GetDatabase(), "select count(*) from exam_evaluationscore"),
        "0");
    client_.reply = {true, true, "", "", ""};
    EXPECT_TRUE(runner_.UpdateAnswerStr(5, 55, "A", "C"));
    CompanionPass();
    EXPECT_EQ(client_.scores, 1);
    EXPECT_EQ(CompanionSends(), 0u);
    EXPECT_EQ(
        tavtest::QueryOne(companion_.GetDatabase(), "select count(*) from exam_evaluationscore"),
        "0");
}

TEST_F(ClientScoresTest, ScoreTheServerRefusedIsSentByTheCompanionAlone) {
    ASSERT_TRUE(runner_.SendEvaluationScore(5, 100, 80, "d", "r"));
    client_.reply = {true, false, "", "", ""};
    EXPECT_FALSE(runner_.UpdateAnswerStr(5, 55, "A", "C"));
    CompanionPass();
    CompanionPass();
    EXPECT_EQ(CompanionSends(), 1u);
    // The client does not take the row back: a second answer step sends nothing.
    client_.reply = {true, true, "", "", ""};
    EXPECT_FALSE(runner_.UpdateAnswerStr(5, 55, "A", "C"));
    EXPECT_EQ(client_.scores, 1);
    EXPECT_EQ(tavtest::QueryOne(user(), "select answer || isUploaded from tav_evaluationScore"),
              "A0");
}

// The answer step without answers, refused: the reserved score is handed back to the uploaders
// and the companion sends it (a row left reserved would never reach the server).
TEST_F(ClientScoresTest, ReservedScoreRefusedWithoutAnswersIsSentByTheCompanion) {
    ASSERT_TRUE(runner_.SendEvaluationScore(5, 100, 80, "d", "r"));
    client_.reply = {true, false, "", "", ""};
    EXPECT_FALSE(runner_.UpdateAnswerStr(5, 55, "", "C"));
    CompanionPass();
    CompanionPass();
    ASSERT_EQ(CompanionSends(), 1u);
    const auto sent = api_.requests("/tavGate/api/data/test/submitTestResult")[0];
    EXPECT_EQ(sent.form_value("paperId"), "55");
    EXPECT_EQ(sent.form_value("testId"), "5");
}

}  // namespace
