// The user's keys and right clicks in a real headless Chromium reach the browser client before
// the page: what the client consumes the page never sees, events made by script are not
// reported, and the client's menu decision holds. Script runs in the main frame on request,
// and only the front end's origin has the position. Skipped when no Chromium is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/devtools/cdp_json.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tests/e2e/backend_harness.h"

namespace e2etest {
namespace {

using tav::browser::devtools::JsonObject;

// Answers the page's input reports as the test says; UI thread only.
class InputClient : public TestClient {
  public:
    std::vector<KeyEventInfo> keys;
    std::vector<ContextMenuInfo> menus;
    bool show_menu = false;

    bool OnPageKeyEvent(const BrowserPtr&, const KeyEventInfo& event) override {
        keys.push_back(event);
        // Space outside text fields is consumed, as the keyboard filter does.
        return event.key_code == 32 && !event.focus_on_editable;
    }
    bool OnPageContextMenu(const BrowserPtr&, const FramePtr&,
                           const ContextMenuInfo& menu) override {
        menus.push_back(menu);
        return show_menu;
    }
};

class DevtoolsInputTest : public DevtoolsBackendTest {
  protected:
    void TearDown() override {
        if (platform_) platform_->Shutdown();
    }
    // Runs the loop until the condition holds (bounded).
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            platform_->RunMessageLoopUntil(std::chrono::steady_clock::now() +
                                           std::chrono::milliseconds(20));
        }
        return true;
    }
    bool Reported(const std::string& text) {
        auto items = reports_.items();
        return std::find(items.begin(), items.end(), text) != items.end();
    }
    // A protocol command of the page, not waited for: the page may need this thread to answer
    // its report before the command completes.
    void Send(const std::string& method, const std::string& params) {
        auto browsers = platform_->GetBrowsers();
        ASSERT_EQ(browsers.size(), 1u);
        platform_->connection()->Send(method, params, browsers[0]->session_id());
    }
    void Key(const char* type, int code, int modifiers = 0, const char* text = "") {
        Send("Input.dispatchKeyEvent", JsonObject()
                                           .Add("type", type)
                                           .Add("windowsVirtualKeyCode", code)
                                           .Add("modifiers", modifiers)
                                           .Add("text", text)
                                           .Text());
    }
    void Evaluate(const std::string& script) {
        Send("Runtime.evaluate", JsonObject().Add("expression", script).Text());
    }

    Reports reports_{1000};
    std::unique_ptr<DevtoolsPlatform> platform_;
};

TEST_F(DevtoolsInputTest, KeysAndMenusAreDecidedByTheClient) {
    home().write("web/index.html", R"(<!doctype html><html><body style="height:3000px">
<input id="t"><p id="p">text</p><script>
document.addEventListener('keydown', function (e) { app.report('page down ' + e.keyCode); });
document.addEventListener('keyup', function (e) { app.report('page up ' + e.keyCode); });
document.addEventListener('contextmenu', function (e) { app.report('page menu'); });
navigator.permissions.query({name: 'geolocation'}).then(function (s) { app.report('geolocation ' + s.state); });
app.report('ready');
</script></body></html>)");
    options_.geolocation_origins = {"http://webapps"};
    options_.secure_origins = {"http://webapps"};
    platform_ = std::make_unique<DevtoolsPlatform>(options_);
    platform_->SetRenderProcessHandler(std::make_shared<TestRenderer>());
    ASSERT_TRUE(platform_->RegisterExtension(TestAppExtension(&reports_, platform_.get())));
    SetupResourceManager(&platform_->GetResourceManager(),
                         ResourceManagerSetup{{home().dir(), {}}, "", {}});
    std::string error;
    ASSERT_TRUE(platform_->Start(&error)) << error;
    auto client = std::make_shared<InputClient>();
    platform_->CreateBrowser(client, "http://webapps/web/index.html");
    ASSERT_TRUE(RunUntil([&] { return Reported("ready") && Reported("geolocation granted"); }))
        << ::testing::PrintToString(reports_.items());

    // Space on the page is consumed: the page never sees it.
    Key("keyDown", 32, 0, " ");
    Key("keyUp", 32);
    // (A consumed key-down makes no character event.)
    ASSERT_TRUE(RunUntil([&] { return client->keys.size() == 2; }));
    // In the text field it is the page's.
    Evaluate("document.getElementById('t').focus(); app.report('focused')");
    ASSERT_TRUE(RunUntil([&] { return Reported("focused"); }));
    Key("keyDown", 32, 0, " ");
    ASSERT_TRUE(RunUntil([&] { return Reported("page down 32"); }));
    // A function key chord is reported on release with its modifiers (ctrl 2, shift 8).
    Evaluate("document.getElementById('t').blur(); app.report('blurred')");
    ASSERT_TRUE(RunUntil([&] { return Reported("blurred"); }));
    Key("keyDown", 121, 2 | 8);
    Key("keyUp", 121, 2 | 8);
    ASSERT_TRUE(RunUntil([&] { return Reported("page up 121"); }));
    // Events made by script are not the user's: not reported.
    Evaluate(
        "document.body.dispatchEvent(new KeyboardEvent('keydown', {key: ' ', bubbles: true}));"
        "app.report('synthetic sent')");
    ASSERT_TRUE(RunUntil([&] { return Reported("synthetic sent"); }));

    std::vector<std::string> seen;
    for (const KeyEventInfo& k : client->keys) {
        const char* type = k.type == KeyEventInfo::Type::kUp     ? "up"
                           : k.type == KeyEventInfo::Type::kChar ? "char"
                                                                 : "down";
        seen.push_back(std::string(type) + " " + std::to_string(k.key_code) +
                       (k.ctrl ? " ctrl" : "") + (k.shift ? " shift" : "") +
                       (k.focus_on_editable ? " editable" : ""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"down 32", "up 32", "down 32 editable",
                                              "char 32 editable", "up 121 ctrl shift"}));
    auto items = reports_.items();
    EXPECT_EQ(std::count(items.begin(), items.end(), "page down 32"), 1);
    EXPECT_EQ(std::count(items.begin(), items.end(), "page up 32"), 0);

    // Right click: no menu while the client says so, the page's own handler included.
    auto right_click = [this] {
        for (const char* type : {"mousePressed", "mouseReleased"})
            Send("Input.dispatchMouseEvent", JsonObject()
                                                 .Add("type", type)
                                                 .Add("x", 30)
                                                 .Add("y", 60)
                                                 .Add("button", "right")
                                                 .Add("buttons", 2)
                                                 .Add("clickCount", 1)
                                                 .Text());
    };
    right_click();
    ASSERT_TRUE(RunUntil([&] { return client->menus.size() == 1; }));
    client->show_menu = true;
    right_click();
    ASSERT_TRUE(RunUntil([&] { return Reported("page menu"); }));
    ASSERT_EQ(client->menus.size(), 2u);
    EXPECT_EQ(client->menus[0].type_flags & 1, 1);  // the page itself
    EXPECT_EQ(client->menus[0].x, 30);
    EXPECT_EQ(client->menus[0].y, 60);
    items = reports_.items();
    EXPECT_EQ(std::count(items.begin(), items.end(), "page menu"), 1);

    // Script in the main frame, as the verification chord runs it.
    platform_->ExecuteScript(platform_->GetBrowsers()[0],
                             "app.report('script ran in ' + location.pathname)");
    EXPECT_TRUE(RunUntil([&] { return Reported("script ran in /web/index.html"); }));
}

}  // namespace
}  // namespace e2etest
