#pragma once
// What the tests of the devtools backend share: the page reports through app.report, a
// renderer handler with the query router, a browser client that answers "ping" queries and
// records load errors, and a fixture with the options of a headless Chromium (skipped when no
// Chromium is installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "tavurin/bridge/js_query_router_browser_side.h"
#include "tavurin/bridge/js_query_router_renderer_side.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {

using namespace tav::browser;
using tav::browser::devtools::ChromiumOptions;
using tav::browser::devtools::DevtoolsPlatform;

inline constexpr auto kLimit = std::chrono::seconds(30);

// Collects what the page reports and ends the loop when enough came.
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

// app.twice(n), app.report(text), app.echo(value), app.pending() (the queries of the calling
// document still waiting for an answer, -1 without a count set).
class TestApp : public NativeHandler {
  public:
    TestApp(Reports* reports, DevtoolsPlatform* platform)
        : reports_(reports), platform_(platform) {}
    bool Execute(const std::string& name, const ScriptValuePtr&, const ScriptValueList& args,
                 ScriptValuePtr& retval, std::string& exception) override {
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
        } else if (name == "pending") {
            retval = ScriptValue::CreateInt(pending ? pending(ScriptContext::GetCurrent()) : -1);
        }
        return true;
    }

    std::function<int(const ScriptContextPtr&)> pending;

  private:
    Reports* reports_;
    DevtoolsPlatform* platform_;
};

// Renderer side: the query router's functions in every context, its answers from the browser.
class TestRenderer : public RenderProcessHandler {
  public:
    std::shared_ptr<JsQueryRouterRendererSide> router = JsQueryRouterRendererSide::Create({});
    void OnContextCreated(const BrowserPtr& b, const FramePtr& f,
                          const ScriptContextPtr& c) override {
        router->OnContextCreated(b, f, c);
    }
    void OnContextReleased(const BrowserPtr& b, const FramePtr& f,
                           const ScriptContextPtr& c) override {
        router->OnContextReleased(b, f, c);
    }
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId source,
                                  const ProcessMessagePtr& m) override {
        return router->OnProcessMessageReceived(b, f, source, m);
    }
};

// "pong:<request>" at once; "hold" is never answered; "two" is answered twice ("one", "two").
class PingHandler : public JsQueryRouterBrowserSide::Handler {
  public:
    bool OnQuery(const BrowserPtr&, const FramePtr&, int64_t, const std::string& request, bool,
                 const std::string&,
                 const JsQueryRouterBrowserSide::CallbackPtr& callback) override {
        if (request == "hold") return true;
        if (request == "two") {
            callback->Success("one");
            callback->Success("two");
            return true;
        }
        callback->Success("pong:" + request);
        return true;
    }
};

struct LoadError {
    int code = 0;
    std::string text;
    std::string url;
};

class TestClient : public BrowserClient {
  public:
    std::shared_ptr<JsQueryRouterBrowserSide> router = JsQueryRouterBrowserSide::Create({});
    PingHandler ping;
    // Runs on the UI thread for each load error.
    std::function<void(const LoadError&)> on_load_error;

    TestClient() { router->AddHandler(&ping, false); }
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId source,
                                  const ProcessMessagePtr& m) override {
        return router->OnProcessMessageReceived(b, f, source, m);
    }
    void OnLoadError(const BrowserPtr&, const FramePtr&, int error_code,
                     const std::string& error_text, const std::string& failed_url) override {
        if (on_load_error) on_load_error(LoadError{error_code, error_text, failed_url});
    }
};

// The app extension of TestApp for the front end's documents; app.pending() counts the
// router's queries when given one.
ScriptExtension TestAppExtension(Reports* reports, DevtoolsPlatform* platform,
                                 std::shared_ptr<JsQueryRouterRendererSide> router = nullptr);

class DevtoolsBackendTest : public tavtest::TavHomeTest {
  protected:
    void SetUp() override {
        options_.headless = true;
        options_.user_data_dir = home().dir() + "cache";
        TAV_REQUIRE(!tav::browser::devtools::FindChromium(options_).empty(),
                    "no Chromium installed");
    }
    ChromiumOptions options_;
};

}  // namespace e2etest
