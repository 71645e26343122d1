// The `app` functions whose work belongs to the browser process, called from a renderer that
// plays a process of its own: they travel to the browser's client as "Process.AppCall" and act
// on the browser's service object there (played by the test's object with its databases
// reachable only while the browser side runs); the others run in the renderer. The browser
// side takes calls only from front-end documents and only of those functions.
#include "tavurin/bridge/app_browser_calls.h"

#include "tavurin/bridge/app_functions.h"
#include "tavurin/bridge/renderer_start_info.h"
#include "tests/bridge/app_page_fixture.h"
#include "tests/support/regex_match.h"

namespace apptest {
namespace {

// The browser process: answers the renderer's waiting messages on its service object, which
// has its databases; the renderer's has none.
class BrowserProcessClient : public BrowserClient {
  public:
    explicit BrowserProcessClient(TavRunner* runner) : runner_(runner) {}
    template <typename Fn>
    auto AsBrowser(Fn fn) {
        runner_->SetInRenderer(false);
        auto result = fn();
        // Closed again, so that nothing the renderer runs itself finds a database.
        runner_->CloseUserDatabase(runner_->GetCurUserId());
        runner_->SetInRenderer(true);
        return result;
    }
    ProcessMessagePtr OnSyncProcessMessageReceived(const BrowserPtr& browser, const FramePtr& frame,
                                                   const ProcessMessagePtr& message) override {
        calls.push_back(message->GetArgumentList().GetString(0));
        return AsBrowser(
            [&] { return tav::bridge::RunAppCallFromRenderer(browser, frame, message, *runner_); });
    }
    std::vector<std::string> calls;

  private:
    TavRunner* runner_;
};

class AppBrowserCallsTest : public AppPageTest {
  protected:
    AppBrowserCallsTest() { client = browser_process; }
    void SetUp() override {
        AppPageTest::SetUp();
        fake.SetRendererInOwnProcess(true);
    }
    std::string Stored(const std::string& sql) {
        return browser_process->AsBrowser([&] { return One(sql); });
    }

    std::shared_ptr<BrowserProcessClient> browser_process =
        std::make_shared<BrowserProcessClient>(&runner);
};

TEST_F(AppBrowserCallsTest, DatabaseFunctionsActOnTheBrowserProcessAndAnswerTheirResult) {
    // Results of every kind come back as the function gives them: boolean, integer, text.
    EXPECT_EQ(Native("isShowListentestTips"), "true");
    EXPECT_EQ(Native("alreadyShowListentestTips"), "true");
    EXPECT_EQ(Native("isShowListentestTips"), "false");
    EXPECT_EQ(Native("getTaskListNum"), "0");
    const ScriptResult saved =
        App("saveEvalScore", {Str(""), Int(3), Int(70), Int(1), Int(2), Num(85.5), Int(1), Int(4)});
    ASSERT_FALSE(saved.threw());
    ASSERT_TRUE(saved.value && saved.value->IsString());
    const std::string uuid = saved.value->GetString();
    EXPECT_TRUE(tavtest::RegexMatch(uuid, "[0-9a-f-]{36}")) << uuid;
    // The row is in the browser's database, with the fraction as the page gave it.
    EXPECT_EQ(Stored("select unitId || '|' || fraction from tav_resultlist where resultUuid = '" +
                     uuid + "'"),
              "70|85.5");
    const ScriptResult list = App("NewPlayList", {Str("mine"), Str("")});
    ASSERT_FALSE(list.threw());
    EXPECT_EQ(list.value->GetString().size(), 36u);
    EXPECT_EQ(browser_process->calls,
              (std::vector<std::string>{"isShowListentestTips", "alreadyShowListentestTips",
                                        "isShowListentestTips", "getTaskListNum", "saveEvalScore",
                                        "NewPlayList"}));

    // The same call run in the renderer itself finds no database there.
    fake.SetRendererInOwnProcess(false);
    EXPECT_EQ(Native("alreadyShowTestVoiceTips"), "false");
}

TEST_F(AppBrowserCallsTest, OnlyCheckedCallsOfBrowserWorkTravel) {
    const CallCase cases[] = {
        // Work of the renderer itself: no message.
        {"getClientVersion", {}, "'7.9'"},
        {"Base64encode", {Str("ab")}, "'YWI='"},
        // Checked before anything travels.
        {"setUserCurBook", {Str("1")}, kInvalid},
        {"alreadyOnceExitTest", {Int(1)}, kInvalid},
        {"noSuchFunction", {}, kInvalid},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Native(c.name, c.args), c.expected) << c.name;
    EXPECT_TRUE(browser_process->calls.empty());
}

TEST_F(AppBrowserCallsTest, BrowserAnswersOnlyFrontEndDocumentsAndItsOwnFunctions) {
    auto call = [](const std::string& name, ListValue args) {
        auto message = ProcessMessage::Create(tav::bridge::kAppCallMessage);
        message->GetArgumentList().SetString(0, name);
        message->GetArgumentList().SetList(1, std::move(args));
        return message;
    };
    ListValue twoIds;
    twoIds.SetInt(0, 5);
    twoIds.SetInt(1, 6);
    ListValue wrongKinds;
    wrongKinds.SetString(0, "5");
    wrongKinds.SetInt(1, 6);
    struct Case {
        const char* what;
        ProcessMessagePtr message;
        const char* expected;  // "carried", "refused", or "none" (not an app call)
    };
    auto malformed = ProcessMessage::Create(tav::bridge::kAppCallMessage);
    malformed->GetArgumentList().SetString(0, "alreadyOnceExitTest");
    const Case cases[] = {
        {"a browser function", call("alreadyOnceExitTest", twoIds), "carried"},
        {"a renderer function", call("sendMessage", ListValue()), "refused"},
        {"an unknown function", call("noSuch", ListValue()), "refused"},
        {"wrong argument kinds", call("alreadyOnceExitTest", wrongKinds), "refused"},
        {"no argument list", malformed, "refused"},
        {"another message", ProcessMessage::Create("JsExt.Other"), "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessMessagePtr answer = browser_process->AsBrowser(
            [&] { return tav::bridge::RunAppCallFromRenderer(browser, frame, c.message, runner); });
        if (std::string(c.expected) == "none") {
            EXPECT_EQ(answer, nullptr);
            continue;
        }
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->GetName(), tav::bridge::kAppCallMessage);
        EXPECT_EQ(answer->GetArgumentList().GetBool(0), std::string(c.expected) == "carried");
    }

    // A page of another site in the same frame gets nothing, whatever its renderer claims.
    frame->Navigate("http://example.com/");
    fake.RunUntilIdle();
    ProcessMessagePtr answer = browser_process->AsBrowser([&] {
        return tav::bridge::RunAppCallFromRenderer(browser, frame,
                                                   call("alreadyOnceExitTest", twoIds), runner);
    });
    ASSERT_NE(answer, nullptr);
    EXPECT_FALSE(answer->GetArgumentList().GetBool(0));
    EXPECT_EQ(Native("alreadyOnceExitTest", {Int(5), Int(6)}), kInvalid);
}

TEST_F(AppBrowserCallsTest, PageLogoutEndsTheBrowserSessionSoARestartedRendererIsLoggedOut) {
    runner.SetUserLoggedIn(true);
    runner.SetArgToken("token");
    runner.SetTavAccessToken("access");
    tav::bridge::RememberRendererLoginInfo(R"({"userId":12})");
    ASSERT_EQ(tav::bridge::MakeRendererStartInfo(runner).GetString(1), R"({"userId":12})");

    EXPECT_EQ(Native("userLogout"), "true");
    EXPECT_EQ(browser_process->calls, std::vector<std::string>{"userLogout"});
    EXPECT_FALSE(runner.IsUserLoggedIn());
    EXPECT_EQ(runner.GetTavAccessToken(), "");
    // What a renderer started now is handed: no token, no login.
    const ListValue info = tav::bridge::MakeRendererStartInfo(runner);
    EXPECT_EQ(info.GetString(0), "");
    EXPECT_EQ(info.GetString(1), "");
}

// Arguments that pass a function's checks: one plain value of each declared kind.
ScriptValueList ArgumentsOfKinds(const tav::bridge::AppFunction& fn) {
    class Ignore : public ScriptFunctionBody {
        ScriptValuePtr Call(const ScriptValuePtr&, const ScriptValueList&, std::string&) override {
            return ScriptValue::CreateUndefined();
        }
    };
    const std::string kinds = fn.kinds;
    const std::size_t count = fn.count == tav::bridge::AppFunction::kAnyCount
                                  ? kinds.size()
                                  : static_cast<std::size_t>(fn.count);
    ScriptValueList args;
    for (std::size_t i = 0; i < count; ++i) {
        const char kind = i < kinds.size() ? kinds[i] : '.';
        if (kind == 'i') {
            args.push_back(Int(1));
        } else if (kind == 'n') {
            args.push_back(Num(1.5));
        } else if (kind == 'b') {
            args.push_back(Bool(false));
        } else if (kind == 'f' || kind == 'F') {
            args.push_back(ScriptValue::CreateFunction("callback", std::make_shared<Ignore>()));
        } else {
            args.push_back(Str("1"));
        }
    }
    return args;
}

using WhereFunctionsRunTest = AppPageTest;

TEST_F(WhereFunctionsRunTest, WhatTheRendererServesNeedsNoDatabaseAndWhatTravelsTakesNoCallback) {
    // The renderer's runner holds no database: a function it serves itself that asks for one
    // would answer its failure value, so it must be declared as the browser process's.
    for (const auto& [name, fn] : tav::bridge::AppFunctionTable()) {
        SCOPED_TRACE(name);
        if (fn.process == tav::bridge::AppProcess::kBrowser) {
            // A page function cannot travel to another process and be called there.
            for (std::size_t i = 0; i < fn.kinds.size(); ++i)
                EXPECT_TRUE(fn.kinds[i] != 'f' && fn.kinds[i] != 'F') << "callback argument " << i;
            continue;
        }
        const std::size_t before = runner.RefusedDatabaseRequests();
        Native(name, ArgumentsOfKinds(fn));
        EXPECT_EQ(runner.RefusedDatabaseRequests(), before) << "asks for a database";
    }
    // The store functions do ask for one here: the probe sees what it is meant to see.
    const std::size_t before = runner.RefusedDatabaseRequests();
    Native("getUserCurBook");
    EXPECT_GT(runner.RefusedDatabaseRequests(), before);
}

}  // namespace
}  // namespace apptest
