// A function of `app` is one entry of its table: the entries this program adds below are
// declared nowhere else, yet a page in real Chromium gets them, calls them with their declared
// parameters and hears their bodies' answers, their kinds are checked, and the page script takes
// the road the entry's callback role gives (a message waits for no answer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tavurin/bridge/app_extension.h"
#include "tavurin/bridge/app_functions.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/e2e/backend_harness.h"

namespace e2etest {
namespace {

using tav::bridge::AppCall;

// Where the waitless entry's body tells what it was sent (it runs on the renderer thread).
Reports* g_waitless_reports = nullptr;
DevtoolsPlatform* g_waitless_platform = nullptr;

// Added before any test runs, so before the table is first used.
const bool kTableEntriesAdded = tav::bridge::AddAppFunctions({
    {"tableOnlyRepeat", "text:s times:i", {[](const AppCall& c) {
         std::string text;
         for (int i = 0; i < c.Int(1); ++i) text += c.Utf8(0);
         c.ReturnUtf8(text);
         return true;
     }}},
    {"tableOnlySend", "name:s",
     tav::bridge::WithCallback(
         tav::browser::ScriptCallbackRole::kSendMessage, "name", {[](const AppCall& c) {
             if (g_waitless_reports)
                 g_waitless_reports->Add("body ran: " + c.Utf8(0), g_waitless_platform);
             c.ReturnUtf8("answered at once");
             return true;
         }})},
});

TEST_F(DevtoolsBackendTest, APageCallsAFunctionDeclaredOnlyInTheTable) {
    ASSERT_TRUE(kTableEntriesAdded);
    home().write("web/index.html",
                 R"(<!doctype html><html><head><script src="main.js"></script></head></html>)");
    home().write("web/main.js", R"(
app.report('repeat: ' + app.tableOnlyRepeat('ab', 3, 'dropped'));
try { app.tableOnlyRepeat(1, 2); app.report('not thrown'); } catch (e) { app.report('thrown: ' + e.message); }
app.report('send answers ' + typeof app.tableOnlySend('JsExt.Test'));
app.report('product functions too: ' + typeof app.getClientVersion);
)");
    Reports reports(5);
    auto platform = std::make_unique<DevtoolsPlatform>(options_);
    g_waitless_reports = &reports;
    g_waitless_platform = platform.get();
    auto renderer = std::make_shared<TestRenderer>();
    platform->SetRenderProcessHandler(renderer);
    ASSERT_TRUE(platform->RegisterExtension(TestAppExtension(&reports, platform.get())));
    // The product's extension over the table, beside the test's own members of `app`.
    TavRunner runner;
    runner.SetAppDir(home().dir());
    runner.SetInRenderer(true);
    tav::browser::ScriptExtension table = MakeAppExtension(
        std::make_shared<AppExtensionHandler>(std::weak_ptr<MessageCallbackRegistry>(), runner));
    table.name = "v8/app (table)";
    ASSERT_TRUE(platform->RegisterExtension(std::move(table)));
    SetupResourceManager(&platform->GetResourceManager(),
                         ResourceManagerSetup{{home().dir(), {}}, "", {}});

    std::string error;
    ASSERT_TRUE(platform->Start(&error)) << error;
    auto client = std::make_shared<TestClient>();
    platform->CreateBrowser(client, "tavapp://webapps/web/index.html");
    platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);

    std::vector<std::string> got = reports.items();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "body ran: JsExt.Test", "product functions too: function", "repeat: ababab",
                       "send answers undefined", "thrown: Invalid method arguments"}));
    platform->Shutdown();
    g_waitless_reports = nullptr;
    g_waitless_platform = nullptr;
}

}  // namespace
}  // namespace e2etest
