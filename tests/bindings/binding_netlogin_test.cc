// binding_netlogin: "JsExt.NetLogin" against the fake of the maker's API, played from the
// page's side on the fake browser framework.
#include "tavurin/bindings/binding_netlogin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "platform/browser/fake/fake_platform.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/db_rows.h"
#include "tests/support/fake_api_settings.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using tavtest::LogCapture;

using tav::browser::ListValue;
using tav::browser::ProcessId;
using tav::browser::ProcessMessage;
using tav::browser::ThreadId;

constexpr char kLoginPath[] = "/tavGate/api/checkUserLogin";

class RouterClient : public tav::browser::BrowserClient {
  public:
    explicit RouterClient(TavMessageRouter& router) : router_(router) {}
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame, ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override {
        return router_.OnProcessMessageReceived(browser, frame, source, message);
    }

  private:
    TavMessageRouter& router_;
};

struct LoginReply {
    std::string name;
    ListValue args;
};

ListValue LoginArgs(const std::string& user, const std::string& password, bool remember, int type) {
    ListValue args;
    args.SetString(0, user);
    args.SetString(1, password);
    args.SetBool(2, remember);
    args.SetInt(3, type);
    return args;
}

class NetLoginTest : public tavtest::TavHomeTest {
  protected:
    NetLoginTest()
        : settings_("testkey1"),
          runner_(std::make_unique<TavRunner>()),
          router_([this](auto& set) { binding_netlogin::CreateDelegates(set, *runner_); }) {
        tavtest::FakeAccount account;
        account.userName = "pupil";
        account.password = "secret";
        account.userId = 1001;
        account.sessionKey = 424242;
        account.userInfoJson =
            R"("username":"pupil","userNames":"Pupil \"Q\"","pwd":")" +
            settings_.api().encrypt("secret") +
            R"(","picurl":"","gradeName":"G7","className":"C3","area":"A1","cityId":"0571",)"
            R"("orderType":"2","moduleList":"1@3,2@1")";
        account.tavAccessToken = "tat-1";
        account.accessToken = "at-1";
        account.ossInfo = "id@key@bucket";
        settings_.api().addAccount(account);
        settings_.StartRunner(*runner_, home().dir());
        client_ = std::make_shared<RouterClient>(router_);
        browser_ = fake_.CreateBrowser(client_, "http://webapps/web/index.html");
        fake_.RunUntilIdle();
        fake_.TakeSentMessages();
    }
    ~NetLoginTest() override {
        runner_->Shutdown();
        fake_.RunUntilIdle();
    }

    // Sends the login and pumps (bounded) until its answer came; every renderer message so far.
    std::vector<LoginReply> Login(const ListValue& args,
                                  const std::string& name = "JsExt.NetLogin#1") {
        auto message = ProcessMessage::Create(name);
        message->GetArgumentList() = args;
        browser_->main_frame()->SendProcessMessage(ProcessId::kBrowser, message);
        std::vector<LoginReply> replies;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            fake_.RunUntilIdle();
            for (auto& m : fake_.TakeSentMessages()) {
                if (m.target != ProcessId::kRenderer) continue;
                answered = answered || m.name == name;
                replies.push_back({m.name, m.args});
            }
            if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return replies;
    }

    size_t LoginRequests() { return settings_.api().server().requests(kLoginPath).size(); }

    tavtest::ScopedEnv codepage_{"TAV_CODEPAGE", "CP936"};
    tavtest::FakeApiSettings settings_;
    tav::browser::FakePlatform fake_;
    std::unique_ptr<TavRunner> runner_;
    TavMessageRouter router_;
    std::shared_ptr<RouterClient> client_;
    tav::browser::FakeBrowserPtr browser_;
};

TEST_F(NetLoginTest, PasswordLoginSwitchesTheSessionAndTellsTheRenderer) {
    const std::vector<LoginReply> replies = Login(LoginArgs("pupil", "secret", true, 7));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].name, "Process.LoginInfo");
    EXPECT_EQ(
        replies[0].args.GetString(0),
        R"({"userId": 1001, "sessionKey": 424242, "tavAccessToken": "tat-1", "gradeName": "G7", )"
        R"("userName": "pupil", "userArea": "A1", "userCityId": "0571", "mm": "1@3,2@1", "orderType": 2, )"
        R"("userMsg": "", "ossInfoStr": "id@key@bucket" })");
    EXPECT_EQ(replies[1].name, "JsExt.NetLogin#1");
    ASSERT_EQ(replies[1].args.GetSize(), 2u);
    EXPECT_TRUE(replies[1].args.GetBool(0));
    EXPECT_EQ(replies[1].args.GetString(1), "");

    EXPECT_EQ(runner_->GetCurUserId(), 1001);
    EXPECT_TRUE(runner_->IsUserLoggedIn());
    EXPECT_EQ(runner_->GetSessionKey(), 424242);
    EXPECT_EQ(runner_->GetCurUserName(), "pupil");
    EXPECT_EQ(runner_->GetOssInfo().bucketName, "bucket");
    // The day's login point, once per day: a second login the same day adds none.
    auto loginPoints = [&] {
        return tavtest::QueryOne(runner_->OpenUserDatabase(),
                                 "select count(*) || ':' || ifnull(sum(integral), 0) from "
                                 "tav_integalRecord where type = 1");
    };
    EXPECT_EQ(loginPoints(), "1:1.0");
    ASSERT_EQ(Login(LoginArgs("pupil", "secret", true, 7), "JsExt.NetLogin#2").size(), 2u);
    EXPECT_EQ(loginPoints(), "1:1.0");
    EXPECT_TRUE(settings_.api().problems().empty());
}

// The login point goes to the points manager of the runner the login served, also while
// another runner (with a manager of its own, over no program folder) lives beside it.
TEST_F(NetLoginTest, TheLoginPointLandsInTheServedRunnersDatabase) {
    TavRunner later;
    HttpClientHost::Install(runner_.get());  // the requests keep the served runner as host
    ASSERT_EQ(Login(LoginArgs("pupil", "secret", true, 7)).size(), 2u);
    EXPECT_TRUE(runner_->IsUserLoggedIn());
    EXPECT_EQ(tavtest::QueryOne(runner_->OpenUserDatabase(),
                                "select count(*) from tav_integalRecord where type = 1"),
              "1");
    EXPECT_FALSE(later.OpenUserDatabase().isOpen());
}

TEST_F(NetLoginTest, RefusedAndFailedLoginsAnswerTheirReason) {
    // The server's message when it refuses.
    std::vector<LoginReply> replies = Login(LoginArgs("pupil", "wrong", false, 2));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].args.GetBool(0));
    EXPECT_EQ(replies[0].args.GetString(1), "wrong password");
    EXPECT_EQ(runner_->GetCurUserId(), -1);

    // A remembered teacher account: refused before any request, and forgotten.
    runner_->SetCurUserType(2);
    const size_t before = LoginRequests();
    replies = Login(LoginArgs("pupil", "secret", false, 2));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].args.GetString(1), "暂不支持教师登录");
    EXPECT_EQ(LoginRequests(), before);
    EXPECT_EQ(runner_->GetCurUserType(), -1);

    // A reply that is no JSON (an error page of a proxy) refused nothing: the log says what came.
    {
        tavtest::FakeHttpServer proxy;
        proxy.reply(kLoginPath, 502, "<html><body>Bad Gateway</body></html>");
        LogCapture log;
        runner_->SetServerBaseUrl(proxy.base_url());
        replies = Login(LoginArgs("pupil", "secret", false, 2));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_FALSE(replies[0].args.GetBool(0));
        EXPECT_EQ(replies[0].args.GetString(1), "网络连接失败");
        const std::string text = log.text();
        EXPECT_NE(text.find("login attempt (password login, user \"pupil\"): the server's reply "
                            "is no JSON object (HTTP status 502, 37 bytes)"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("refused by the server"), std::string::npos) << text;
    }

    // A server that does not answer, and none configured at all: the same network failure text
    // for the page; the log says which it was, and that nothing went out without a server.
    struct Case {
        const char* name;
        const char* server;
        const char* logged;
        const char* not_logged;
    };
    for (const Case& c :
         {Case{"down", "http://127.0.0.1:9/", "no reply from the server (network failure)",
               "no API server is configured"},
          Case{"not configured", "", "not sent: no API server is configured", "network failure"}}) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        runner_->SetServerBaseUrl(c.server);
        runner_->SetCurUserType(0);
        const size_t sent = LoginRequests();
        replies = Login(LoginArgs("pupil", "secret", false, 2));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].args.GetString(1), "网络连接失败");
        EXPECT_FALSE(runner_->IsUserLoggedIn());
        EXPECT_EQ(runner_->GetCurUserType(), -1);
        EXPECT_EQ(LoginRequests(), sent);
        const std::string text = log.text();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_EQ(text.find(c.not_logged), std::string::npos) << text;
    }
}

// A token handed over on the command line (or by a second start) stands for the name and
// password at the next login, once: whatever comes of it, the token is dropped. The server
// answers it as an account login; a refusal is answered with the server's message, or, when
// the pupil typed a name, the same click goes on as the password login the pupil asked for.
struct TokenCase {
    const char* name;
    const char* token;  // "" for no server at all
    const char* user;   // typed
    const char* password;
    bool loggedIn;
    const char* failure;  // the answer's text when not logged in
    size_t requests;      // login requests the click sent
};

class TokenLoginTest : public NetLoginTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenLoginTest, TokenStandsForTheCredentialsOnceAndARefusalIsNoNetworkFailure) {
    const TokenCase& c = GetParam();
    settings_.api().addLoginToken("tok-good", "pupil");
    if (*c.token == '\0') runner_->SetServerBaseUrl("http://127.0.0.1:9/");
    runner_->SetArgToken(*c.token ? c.token : "tok-good");
    const size_t before = LoginRequests();
    std::vector<LoginReply> replies = Login(LoginArgs(c.user, c.password, false, 2));
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back().args.GetBool(0), c.loggedIn);
    EXPECT_EQ(replies.back().args.GetString(1), c.loggedIn ? "" : c.failure);
    EXPECT_EQ(runner_->IsUserLoggedIn(), c.loggedIn);
    if (c.loggedIn) {
        EXPECT_EQ(runner_->GetCurUserId(), 1001);
    }
    EXPECT_EQ(runner_->GetArgToken(), "");
    const auto requests = settings_.api().server().requests(kLoginPath);
    ASSERT_EQ(requests.size() - before, c.requests);
    if (c.requests > 0) {
        // The first request carries the token and no name or password.
        const auto& first = requests[before];
        EXPECT_EQ(first.query_value("appToken"), c.token);
        EXPECT_EQ(first.query_value("userName"), "");
        EXPECT_EQ(settings_.api().decrypt(first.query_value("pwd")), "");
    }
    if (c.requests > 1) {
        const auto& second = requests[before + 1];
        EXPECT_EQ(second.query_value("appToken"), "");
        EXPECT_EQ(second.query_value("userName"), c.user);
    }
    EXPECT_TRUE(settings_.api().problems().empty());

    // The next click is a password login.
    if (!c.loggedIn) {
        runner_->SetServerBaseUrl(settings_.api().base_url());
        replies = Login(LoginArgs("pupil", "secret", false, 2), "JsExt.NetLogin#2");
        ASSERT_FALSE(replies.empty());
        EXPECT_TRUE(replies.back().args.GetBool(0)) << replies.back().args.GetString(1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenLoginTest,
    ::testing::Values(
        TokenCase{"AcceptedWithNothingTyped", "tok-good", "", "", true, "", 1},
        TokenCase{"AcceptedOverTypedCredentials", "tok-good", "someone", "else", true, "", 1},
        TokenCase{"RefusedWithNothingTyped", "tok-old", "", "", false, "token expired", 1},
        TokenCase{"RefusedThenTypedCredentials", "tok-old", "pupil", "secret", true, "", 2},
        TokenCase{"RefusedThenTypedWrongPassword", "tok-old", "pupil", "wrong", false,
                  "wrong password", 2},
        TokenCase{"NoServer", "", "pupil", "secret", false, "网络连接失败", 0}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

TEST_F(NetLoginTest, RequestsOfAnotherShapeAreTakenButNotAnswered) {
    auto message = ProcessMessage::Create("JsExt.NetLogin");
    message->GetArgumentList().SetString(0, "pupil");
    message->GetArgumentList().SetString(1, "secret");
    browser_->main_frame()->SendProcessMessage(ProcessId::kBrowser, message);
    fake_.RunUntilIdle();
    for (const auto& m : fake_.TakeSentMessages())
        EXPECT_NE(m.target, ProcessId::kRenderer) << m.name;
    EXPECT_EQ(LoginRequests(), 0u);
}

TEST(NetLoginTextsTest, CompanionMessageEscapesItsStrings) {
    binding_netlogin::CompanionLogin login;
    login.userId = 7;
    login.userName = "a\"b";
    login.tavAccessToken = "t";
    login.loginTime = "1700000000";
    login.accessId = "i";
    login.accessKey = "k";
    login.bucketName = "b";
    login.host = "h";
    login.workDir = "C:\\tav\\";
    login.sessionKey = 99;
    EXPECT_EQ(
        binding_netlogin::CompanionLoginJson(login),
        R"({"userId": 7, "userName": "a\"b", "tavAccessToken": "t", "loginTime": "1700000000", )"
        R"("accessId": "i", "accessKey": "k", "bucketName": "b", "host": "h", "workDir": "C:\\tav\\", )"
        R"("timestamp": "99"})");
}

}  // namespace
