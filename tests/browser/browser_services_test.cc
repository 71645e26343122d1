// The browser process's wiring on the fake backend: the runner's start-up settings, the
// routers with the program's registrations, and the front end served from the program folder.
#include "browser/browser_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "browser/client_handler.h"
#include "common/app_paths.h"
#include "platform/browser/fake/fake_platform.h"
#include "tavurin/httpclient/httpclient_session.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;
using namespace tavclient;

TEST(ProgramSettingsTest, BaseAddressesAndLoginSiteComeFromTheEnvironment) {
    tavtest::TempDir home;
    tavtest::ScopedEnv home_env("TAV_HOME", home.dir());
    tavtest::ScopedEnv server("TAV_SERVER_BASE_URL", "http://127.0.0.1:9/");
    tavtest::ScopedEnv web("TAV_WEB_BASE_URL", "http://web.invalid/");
    tavtest::ScopedEnv site("TAV_H5_LOGIN_SITE", "https://login.invalid");
    const ProgramSettings& settings = tav::Settings();
    EXPECT_EQ(tav::ProgramDir(), home.dir());
    EXPECT_EQ(settings.server_base_url, "http://127.0.0.1:9/");
    EXPECT_EQ(settings.web_base_url, "http://web.invalid/");
    EXPECT_EQ(settings.h5_login_site, "https://login.invalid");
}

class BrowserServicesTest : public tavtest::TavHomeTest {
  protected:
    ProgramSettings Settings() const {
        ProgramSettings settings;
        settings.server_base_url = "http://127.0.0.1:9/";
        settings.web_base_url = "http://web.invalid/";
        return settings;
    }
};

TEST_F(BrowserServicesTest, RunnerStartsWithTheProgramSettingsAndAFreshTempFolder) {
    home().write("temp/stale.wav", "old");
    HttpSessionBackend backend;
    TavRunner runner;
    StartBrowserRunner(runner, &backend, Settings(), "tok42");
    EXPECT_EQ(runner.GetArgToken(), "tok42");
    EXPECT_EQ(runner.GetAppDir(), home().dir());
    EXPECT_EQ(runner.GetServerBaseUrl(), "http://127.0.0.1:9/");
    EXPECT_EQ(runner.GetWebBaseUrl(), "http://web.invalid/");
    EXPECT_EQ(runner.GetClientVersion(), "7.9");
    EXPECT_FALSE(runner.IsInRenderer());
    EXPECT_TRUE(std::filesystem::is_directory(home().dir() + "temp"));
    EXPECT_FALSE(std::filesystem::exists(home().dir() + "temp/stale.wav"));
    // Template pages render through the page factory: a file no page class serves gives "".
    EXPECT_TRUE(static_cast<bool>(runner.Services().renderTemplatePage));
    home().write("web/nobody_serves_this.tpl", "x");
    EXPECT_EQ(runner.RenderTemplatePage(home().dir() + "web/nobody_serves_this.tpl", ""), "");
    // The engines are released at shut-down, and the evaluator's work folder was made.
    EXPECT_TRUE(static_cast<bool>(runner.Services().releaseLocalEngine));
    EXPECT_TRUE(static_cast<bool>(runner.Services().logoutIFlySpeech));
    EXPECT_TRUE(static_cast<bool>(runner.Services().prepareCotEvalWorkFolder));
    EXPECT_TRUE(std::filesystem::is_directory(home().dir() + "coteval"));
    runner.Shutdown();
}

TEST_F(BrowserServicesTest, RoutersCarryTheProgramsQueriesAndMessages) {
    FakePlatform platform;
    HttpSessionBackend backend;
    TavRunner runner;
    StartBrowserRunner(runner, &backend, Settings(), "");
    auto routers = std::make_shared<BrowserRouters>(runner);
    EXPECT_EQ(routers->query_handler_count(), 1u);

    ClientHandler::Options options;
    options.query_router = routers->query_router();
    options.message_router = routers->message_router();
    options.app_dir = home().dir();
    auto handler = std::make_shared<ClientHandler>(options);
    auto browser = platform.CreateBrowser(handler, "http://webapps/web/index.html");
    platform.RunUntilIdle();
    FramePtr frame = browser->main_frame();

    // A window query of the page: taken by the query handler, which minimises the window.
    auto query = ProcessMessage::Create("tavQueryMsg");
    ListValue& args = query->GetArgumentList();
    args.SetInt(0, static_cast<int>(frame->GetIdentifier() & 0xFFFFFFFF));
    args.SetInt(1, static_cast<int>(frame->GetIdentifier() >> 32));
    args.SetBool(2, true);
    args.SetInt(3, 1);
    args.SetInt(4, 7);
    args.SetString(5, "Window.Minimize");
    args.SetBool(6, false);
    args.SetString(7, "");
    EXPECT_TRUE(handler->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer, query));
    platform.RunUntilIdle();
    EXPECT_EQ(browser->host()->show_state, ShowCommand::kMinimize);
    bool answered = false;
    for (const auto& sent : platform.sent_messages()) {
        if (sent.target == ProcessId::kRenderer && sent.name == "tavQueryMsg" &&
            sent.args.GetInt(1) == 7) {
            answered = true;
            EXPECT_TRUE(sent.args.GetBool(2));
        }
    }
    EXPECT_TRUE(answered);

    // The window delegate and the recording bindings are registered with the message router.
    EXPECT_TRUE(handler->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer,
                                                  ProcessMessage::Create("TavApp.SetWndDestroy")));
    EXPECT_EQ(browser->host()->close_requests, 1);
    EXPECT_GE(routers->message_router()->delegate_count(), 5u);
    // The evaluation units take their messages (a wrong shape is answered at once).
    EXPECT_TRUE(handler->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer,
                                                  ProcessMessage::Create("JsExt.SpeechEval#1")));
    EXPECT_TRUE(handler->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer,
                                                  ProcessMessage::Create("JsExt.CotEval#1")));
    routers.reset();
    platform.RunUntilIdle();
    runner.Shutdown();
}

TEST_F(BrowserServicesTest, FrontEndIsServedFromTheProgramFolderOnly) {
    FakePlatform platform;
    HttpSessionBackend backend;
    TavRunner runner;
    StartBrowserRunner(runner, &backend, Settings(), "");
    InstallWebAppServing(platform, Settings(), runner);
    platform.RunUntilIdle();
    home().write("web/index.html", "<p>front</p>");
    home().write("sys.db", "not for pages");

    auto browser = platform.CreateBrowser(std::make_shared<ClientHandler>(ClientHandler::Options{}),
                                          "http://webapps/web/index.html");
    platform.RunUntilIdle();
    LoadedResource page = browser->main_frame()->Fetch("http://webapps/web/index.html");
    EXPECT_TRUE(page.handled);
    EXPECT_EQ(page.body, "<p>front</p>");
    LoadedResource scheme = browser->main_frame()->Fetch("tavapp://webapps/web/index.html");
    EXPECT_EQ(scheme.body, "<p>front</p>");
    EXPECT_NE(browser->main_frame()->Fetch("http://webapps/sys.db").body, "not for pages");
    EXPECT_NE(browser->main_frame()->Fetch("http://webapps/web/../sys.db").body, "not for pages");
    runner.Shutdown();
}

}  // namespace
