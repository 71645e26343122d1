// ContestSender built over a fake host without a runner: where each delivery goes, the session
// renewal (a log-in-again when the key was dropped) before each one, the row a stage leaves for the
// result synchronisation by the server's answer, and the failure answers (no backend, a refusal, a
// closed database).
#include "tavurin/runner/contest_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "fake_runner_host.h"
#include "scripted_result_server.h"
#include "tavurin/runner/runner_settings.h"

namespace {

using tavtest::Exec;
using tavtest::QueryOne;

// Records also the base address of the updates and hand-ins.
class ContestTargetServer : public runnertest::ScriptedServer {
  public:
    std::vector<std::string> targets;
    ResultServerReply UpdateContestResult(const std::string& url,
                                          const std::string& update) override {
        targets.push_back(url);
        return ScriptedServer::UpdateContestResult(url, update);
    }
    ResultServerReply HandInPaper(const std::string& url, const std::string& answer,
                                  const std::string& paperId) override {
        targets.push_back(url);
        return ScriptedServer::HandInPaper(url, answer, paperId);
    }
};

class ContestSenderTest : public runnertest::HostTest {
  protected:
    ContestSenderTest() {
        settings_.Set(RunnerSettings::Text::kActivityResultUrl, "http://127.0.0.1/result");
        settings_.Set(RunnerSettings::Text::kActivityStageCacheUrl, "http://127.0.0.1/cache");
    }
    // The columns of the row kept under the UUID "r-1".
    std::string Row() {
        return QueryOne(user(),
                        "select objId || ' ' || unitId || ' ' || state || ' ' || isLocalOnly || "
                        "' ' || isReady || ' ' || isUploaded || ' ' || serviceUrl || ' ' || "
                        "fraction || ' ' || taskTime from tav_resultlist where resultUuid = 'r-1'");
    }

    ContestTargetServer server_;
    std::atomic<ResultServerBackend*> installed_{&server_};
    int keysAsked_ = 0;
    RunnerSettings settings_;
    // Each renewal is written among the deliveries, so that the tests see it comes first.
    ContestSender sender_{host_, settings_, installed_, [this] {
                              ++keysAsked_;
                              server_.calls.push_back("renew");
                          }};
};

TEST_F(ContestSenderTest, StagesGoToTheContestsAddressesEachAfterARenewal) {
    server_.reply = {true, true, "", "", ""};
    EXPECT_EQ(sender_.SendKydsStageCacheEx(12, 34, "", 88, "data"), "");
    EXPECT_EQ(sender_.SendKydsResultEx(12, 34, "", 88, "detail"), "");
    EXPECT_EQ(server_.calls,
              (std::vector<std::string>{"renew", "cache http://127.0.0.1/cache 12 34 data", "renew",
                                        "result http://127.0.0.1/result detail"}));
    // Without a UUID the stage is only posted.
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_resultlist"), "0");

    EXPECT_TRUE(sender_.SendKydsResultUpdateEx("u"));
    server_.reply.queryCode = "Q1";
    EXPECT_EQ(sender_.SendTaotiHandInPaper("a", "p"), "Q1");
    const std::string base = host_.serverBaseUrl;
    EXPECT_EQ(server_.targets, (std::vector<std::string>{base, base}));
    EXPECT_EQ(std::vector<std::string>(server_.calls.end() - 4, server_.calls.end()),
              (std::vector<std::string>{"renew", "update u", "renew", "handin a p"}));
    EXPECT_EQ(keysAsked_, 4);
}

TEST_F(ContestSenderTest, TheStageRowFollowsTheServersAnswer) {
    struct Case {
        bool installed, replied, success, result;
        const char* answer;
        const char* row;  // objId unitId state isLocalOnly isReady isUploaded serviceUrl ...
    } cases[] = {
        // Delivered: kept as already on the server.
        {true, true, true, true, "", "-34 12 0 0 0 1 http://127.0.0.1/result"},
        {true, true, true, false, "", "-34 12 0 0 0 1 http://127.0.0.1/cache"},
        // Refused: the server's message, the row left for the synchronisation.
        {true, true, false, true, "busy", "-34 12 1098 1 1 0 http://127.0.0.1/result"},
        {true, true, false, false, "busy", "-34 12 1097 1 1 0 http://127.0.0.1/cache"},
        // No reply, or no backend: no message, the row left for the synchronisation.
        {true, false, false, false, "", "-34 12 1097 1 1 0 http://127.0.0.1/cache"},
        {false, false, false, true, "", "-34 12 1098 1 1 0 http://127.0.0.1/result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.answer);
        Exec(user(), "delete from tav_resultlist");
        installed_ = c.installed ? &server_ : nullptr;
        server_.reply = {c.replied, c.success, "busy", "", ""};
        const std::string answer = c.result
                                       ? sender_.SendKydsResultEx(12, 34, "r-1", 88.5, "d")
                                       : sender_.SendKydsStageCacheEx(12, 34, "r-1", 88.5, "d");
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(Row(), std::string(c.row) + " 88.5 " + host_.GetCurTimeString());
    }
}

TEST_F(ContestSenderTest, TheRowHoldsTheDataInUtf8AndEachSendAddsOne) {
    // Two Chinese characters in the system code page (CP936), stored as UTF-8.
    sender_.SendKydsStageCacheEx(1, 2, "r-1", 1, "\xd6\xd0\xce\xc4");
    sender_.SendKydsStageCacheEx(1, 2, "r-1", 1, "again");
    EXPECT_EQ(QueryOne(user(), "select sendData from tav_resultlist order by _ID limit 1"),
              "\xe4\xb8\xad\xe6\x96\x87");
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_resultlist where resultUuid = 'r-1'"),
              "2");
}

TEST_F(ContestSenderTest, FailureAnswers) {
    server_.reply = {true, false, "closed", "", "Q9"};
    EXPECT_FALSE(sender_.SendKydsResultUpdateEx("u"));
    EXPECT_EQ(sender_.SendTaotiHandInPaper("a", "p"), "");  // refused: no query code
    server_.reply = {true, true, "", "", ""};
    EXPECT_EQ(sender_.SendTaotiHandInPaper("a", "p"), "");  // accepted without one

    // A closed database: still posted, the refusal still answered, nothing kept.
    runnertest::FakeRunnerHost closed;
    closed.appDir = host_.appDir;
    closed.SetUser(0);
    ContestSender closedSender{closed, settings_, installed_, [] {}};
    server_.reply = {true, false, "later", "", ""};
    EXPECT_EQ(closedSender.SendKydsResultEx(3, 4, "r-2", 1, "x"), "later");
    EXPECT_EQ(server_.calls.back(), "result http://127.0.0.1/result x");
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_resultlist"), "0");

    // No backend: nothing sent, and no renewal (which may log in again) is asked for.
    installed_ = nullptr;
    const int asked = keysAsked_;
    const size_t sent = server_.calls.size();
    EXPECT_FALSE(sender_.SendKydsResultUpdateEx("u"));
    EXPECT_EQ(sender_.SendTaotiHandInPaper("a", "p"), "");
    EXPECT_EQ(sender_.SendKydsResultEx(3, 4, "", 1, "x"), "");
    EXPECT_EQ(keysAsked_, asked);
    EXPECT_EQ(server_.calls.size(), sent);
}

}  // namespace
