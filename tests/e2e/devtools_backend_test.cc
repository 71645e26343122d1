// The devtools backend against a real headless Chromium: the front end is served natively
// from a temporary program folder and the page script reaches native functions. Skipped
// when no Chromium is installed.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "tavurin/bridge/js_query_router_browser_side.h"
#include "tavurin/bridge/js_query_router_renderer_side.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tavurin/bridge/web_app_origin.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;
using tav::browser::devtools::ChromiumOptions;
using tav::browser::devtools::DevtoolsPlatform;

constexpr auto kLimit = std::chrono::seconds(10);

// Collects what the page reports through app.report and ends the loop when enough came.
class Reports {
public:
    explicit Reports(std::size_t expected) : expected_(expected) {}
    void Add(const std::string& text, DevtoolsPlatform* platform) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(text);
        if (items_.size() >= expected_) platform->QuitMessageLoop();
    }
    std::vector<std::string> items() {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_;
    }

private:
    std::mutex mutex_;
    std::size_t expected_;
    std::vector<std::string> items_;
};

class TestApp : public NativeHandler {
public:
    TestApp(Reports* reports, DevtoolsPlatform* platform) : reports_(reports), platform_(platform) {}
    bool Execute(const std::string& name, const ScriptValuePtr&, const ScriptValueList& args, ScriptValuePtr& retval,
                 std::string& exception) override {
        if (name == "twice") {
            if (!args[0]->IsInt()) {
                exception = "twice wants an integer";
                return true;
            }
            retval = ScriptValue::CreateInt(args[0]->GetInt() * 2);
        } else if (name == "report") {
            reports_->Add(args[0]->IsString() ? args[0]->GetString() : "?", platform_);
        } else if (name == "echo") {
            retval = args[0];
        }
        return true;
    }

private:
    Reports* reports_;
    DevtoolsPlatform* platform_;
};

// Renderer side: the query router's functions in every context, its answers from the browser.
class TestRenderer : public RenderProcessHandler {
public:
    std::shared_ptr<JsQueryRouterRendererSide> router = JsQueryRouterRendererSide::Create({});
    void OnContextCreated(const BrowserPtr& b, const FramePtr& f, const ScriptContextPtr& c) override {
        router->OnContextCreated(b, f, c);
    }
    void OnContextReleased(const BrowserPtr& b, const FramePtr& f, const ScriptContextPtr& c) override {
        router->OnContextReleased(b, f, c);
    }
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId source,
                                  const ProcessMessagePtr& m) override {
        return router->OnProcessMessageReceived(b, f, source, m);
    }
};

class PingHandler : public JsQueryRouterBrowserSide::Handler {
public:
    bool OnQuery(const BrowserPtr&, const FramePtr&, int64_t, const std::string& request, bool, const std::string&,
                 const JsQueryRouterBrowserSide::CallbackPtr& callback) override {
        callback->Success("pong:" + request);
        return true;
    }
};

class TestClient : public BrowserClient {
public:
    std::shared_ptr<JsQueryRouterBrowserSide> router = JsQueryRouterBrowserSide::Create({});
    PingHandler ping;
    TestClient() { router->AddHandler(&ping, false); }
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId source,
                                  const ProcessMessagePtr& m) override {
        return router->OnProcessMessageReceived(b, f, source, m);
    }
};

class DevtoolsBackendTest : public tavtest::TavHomeTest {
protected:
    void SetUp() override {
        options_.headless = true;
        options_.no_sandbox = ::geteuid() == 0;
        options_.user_data_dir = home().dir() + "cache";
        if (tav::browser::devtools::FindChromium(options_).empty()) GTEST_SKIP() << "no Chromium installed";
    }
    ChromiumOptions options_;
};

TEST_F(DevtoolsBackendTest, PageFromProgramFolderCallsNativeFunctionsAndQueries) {
    // A frame of another origin neither sees the native functions nor can call them directly.
    const std::string foreign = tav::browser::devtools::Base64Encode(R"(<script>
parent.postMessage(typeof app, '*');
try {
  var x = new XMLHttpRequest();
  x.open('POST', 'http://webapps/__tav_native__/call', false);
  x.send('{"op":"call","nonce":"n","url":"http://webapps/web/index.html","path":"app.report","args":["forged"]}');
  parent.postMessage('call answered ' + x.status, '*');
} catch (e) { parent.postMessage('call blocked', '*'); }
</script>)");
    home().write("web/index.html", R"(<!doctype html><html><head><script src="main.js"></script></head>
<body><iframe src="data:text/html;base64,)" + foreign + R"("></iframe></body></html>)");
    home().write("web/main.js", R"(
window.addEventListener('message', function (e) { app.report('foreign frame sees app: ' + e.data); });
app.report('twice: ' + app.twice(21));
app.report('echo: ' + JSON.stringify(app.echo({a: [1, 'x', null], b: true})));
try { app.twice('x'); } catch (e) { app.report('thrown: ' + e.message); }
tavQuery({request: 'hello', onSuccess: function (r) { app.report('query: ' + r); },
          onFailure: function (c, m) { app.report('query failed: ' + c + ' ' + m); }});
)");
    Reports reports(6);
    auto platform = std::make_unique<DevtoolsPlatform>(options_);
    auto renderer = std::make_shared<TestRenderer>();
    platform->SetRenderProcessHandler(renderer);
    ScriptExtension app;
    app.name = "v8/app";
    app.object_name = "app";
    app.functions = {{"twice", {"n"}}, {"report", {"text"}}, {"echo", {"v"}}};
    app.handler = std::make_shared<TestApp>(&reports, platform.get());
    app.allowed_url_prefixes = tav::bridge::WebAppUrlPrefixes();
    ASSERT_TRUE(platform->RegisterExtension(app));
    SetupResourceManager(&platform->GetResourceManager(), ResourceManagerSetup{{home().dir(), {}}, "", {}});

    std::string error;
    ASSERT_TRUE(platform->Start(&error)) << error;
    auto client = std::make_shared<TestClient>();
    platform->CreateBrowser(client, "tavapp://webapps/web/index.html");
    platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);

    std::vector<std::string> got = reports.items();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"echo: {\"a\":[1,\"x\",null],\"b\":true}",
                                             "foreign frame sees app: call blocked",
                                             "foreign frame sees app: undefined", "query: pong:hello",
                                             "thrown: twice wants an integer", "twice: 42"}));
    platform->Shutdown();
}

}  // namespace
