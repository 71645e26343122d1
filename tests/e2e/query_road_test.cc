// The road of a page's query through a renderer child against a real headless Chromium: the
// child's process messages are handled on the channel's reading thread while the UI thread
// waits idle. Many queries at once each reach their own callbacks, a persistent query's answers
// arrive in their order, a handler that waits for a synchronous evaluation in the page still
// completes, and an answer for a document that has gone reaches nobody. This test binary is
// the renderer child too (started with --type=renderer), with the query router's renderer side.
// Skipped when no Chromium is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/command_line.h"
#include "platform/browser/devtools/renderer_child_platform.h"
#include "platform/browser/thread.h"
#include "tavurin/bridge/tav_resource_manager.h"
#include "tests/e2e/backend_harness.h"

namespace e2etest {
namespace {

// The command line of this process.
std::vector<std::string> OwnArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\0', start);
        args.push_back(
            all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

// The child's app functions: app.twice(n), and app.later(callback), which calls the page's
// callback with 5 at once (the page gets it after the call's answer).
class ChildApp : public NativeHandler {
  public:
    bool Execute(const std::string& name, const ScriptValuePtr&, const ScriptValueList& args,
                 ScriptValuePtr& retval, std::string&) override {
        if (name == "twice" && !args.empty() && args[0]->IsInt()) {
            retval = ScriptValue::CreateInt(args[0]->GetInt() * 2);
        } else if (name == "later" && !args.empty()) {
            std::string error;
            args[0]->ExecuteFunctionWithContext(ScriptContext::GetCurrent(), nullptr,
                                                {ScriptValue::CreateInt(5)}, &error);
            retval = ScriptValue::CreateString("queued");
        }
        return true;
    }
};

class ChildRenderer : public TestRenderer {
  public:
    void OnWebKitInitialized() override {
        ScriptExtension app;
        app.name = "v8/app";
        app.object_name = "app";
        app.functions = {{"twice", {"n"}}, {"later", {"callback"}}};
        app.handler = std::make_shared<ChildApp>();
        app.allowed_url_prefixes = {"http://webapps/"};
        Platform::Get()->RegisterExtension(app);
    }
};

// Started as the renderer child: runs the child with the query router's renderer side and
// ends the process before any test runs.
class RendererChildEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const std::vector<std::string> args = OwnArguments();
        if (std::find(args.begin(), args.end(), "--type=renderer") == args.end()) return;
        CommandLine command_line(args);
        ::_exit(tav::browser::devtools::RunRendererChild(command_line,
                                                         std::make_shared<ChildRenderer>()));
    }
};
const auto* const g_child_environment =
    ::testing::AddGlobalTestEnvironment(new RendererChildEnvironment);

// "now:N" is answered at once; "later:N" from another thread once all of them have come, last
// first; "eval:N" with what the page evaluates synchronously meanwhile; "count" (persistent)
// five times from another thread; "hold…" is kept for the test; "report:TEXT" tells the test.
class RoadHandler : public JsQueryRouterBrowserSide::Handler {
  public:
    RoadHandler(DevtoolsPlatform* platform, int laters) : platform_(platform), laters_(laters) {}

    bool OnQuery(const BrowserPtr& browser, const FramePtr&, int64_t, const std::string& request,
                 bool, const std::string&,
                 const JsQueryRouterBrowserSide::CallbackPtr& callback) override {
        EXPECT_TRUE(CurrentlyOn(ThreadId::kUI));
        const std::string kind = request.substr(0, request.find(':'));
        const std::string arg = request.find(':') == std::string::npos
                                    ? std::string()
                                    : request.substr(request.find(':') + 1);
        if (kind == "now") {
            callback->Success("now " + arg);
        } else if (kind == "later") {
            later_.emplace_back(arg, callback);
            if (static_cast<int>(later_.size()) == laters_) {
                auto answers = later_;
                std::reverse(answers.begin(), answers.end());
                PostTask(ThreadId::kFile, [answers] {
                    for (const auto& [n, cb] : answers) cb->Success("later " + n);
                });
            }
        } else if (kind == "eval") {
            // A synchronous call back to the page from inside the handler.
            const std::string value = platform_->EvaluateInMainFrame(
                browser, "'eval ' + (" + arg + " * 2)", std::chrono::seconds(20));
            callback->Success(value);
        } else if (kind == "count") {
            PostTask(ThreadId::kFile, [callback] {
                for (int i = 1; i <= 5; ++i) callback->Success(std::to_string(i));
            });
        } else if (kind.rfind("hold", 0) == 0) {
            held[kind] = callback;
            if (on_held) on_held(kind);
        } else if (kind == "report") {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                reports.push_back(arg);
            }
            callback->Success("");
            if (on_report) on_report(arg);
        } else {
            return false;
        }
        return true;
    }

    std::map<std::string, JsQueryRouterBrowserSide::CallbackPtr> held;  // UI thread
    std::function<void(const std::string&)> on_held, on_report;         // UI thread
    std::vector<std::string> Told() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports;
    }

  private:
    DevtoolsPlatform* platform_;
    int laters_;
    std::vector<std::pair<std::string, JsQueryRouterBrowserSide::CallbackPtr>> later_;
    std::mutex mutex_;
    std::vector<std::string> reports;
};

class QueryRoadTest : public DevtoolsBackendTest {
  protected:
    void SetUp() override {
        DevtoolsBackendTest::SetUp();
        options_.renderer_program = OwnArguments().at(0);
        if (options_.renderer_program.find('/') == std::string::npos)
            options_.renderer_program = "/proc/self/exe";
    }
    // Runs the page until the handler has been told `until` (or the time is up).
    std::vector<std::string> Run(int laters, const std::string& until,
                                 const std::function<void(RoadHandler&)>& prepare = {}) {
        auto platform = std::make_unique<DevtoolsPlatform>(options_);
        SetupResourceManager(&platform->GetResourceManager(),
                             ResourceManagerSetup{{home().dir(), {}}, "", {}});
        std::string error;
        EXPECT_TRUE(platform->Start(&error)) << error;
        EXPECT_GT(platform->renderer_pid(), 0);
        auto client = std::make_shared<TestClient>();
        RoadHandler handler(platform.get(), laters);
        handler.on_report = [&](const std::string& text) {
            if (text.rfind(until, 0) == 0) platform->QuitMessageLoop();
        };
        if (prepare) prepare(handler);
        // This handler alone answers.
        client->router->RemoveHandler(&client->ping);
        client->router->AddHandler(&handler, true);
        platform->CreateBrowser(client, "tavapp://webapps/web/index.html");
        platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);
        // The handler leaves on the UI thread, as in the program: the queries it still holds
        // (a persistent one) are cancelled there, and nothing of the router outlives the test.
        tav::browser::PostTask(tav::browser::ThreadId::kUI, [&] {
            client->router->RemoveHandler(&handler);
            platform->QuitMessageLoop();
        });
        platform->RunMessageLoopUntil(std::chrono::steady_clock::now() + kLimit);
        platform->Shutdown();
        return handler.Told();
    }
};

TEST_F(QueryRoadTest, ManyQueriesAtOnceReachTheirOwnCallbacksAndAnswersKeepTheirOrder) {
    home().write("web/index.html", R"(<!doctype html><html><body><script>
var left = 45, out = [], counts = [];
function report(text) { tavQuery({request: 'report:' + text}); }
function one(text) { out.push(text); if (--left === 0) report('done ' + out.sort().join(',') + ' | ' + counts.join(',')); }
for (var i = 0; i < 40; ++i) (function (i) {
  var request = (i % 3 === 0 ? 'later:' : i % 3 === 1 ? 'now:' : 'eval:') + i;
  tavQuery({request: request,
            onSuccess: function (r) { one(i + '=' + r); },
            onFailure: function (c, m) { one(i + ' failed ' + c); }});
})(i);
tavQuery({request: 'count', persistent: true,
          onSuccess: function (r) { counts.push(r); one('count'); }});
</script></body></html>)");
    const std::vector<std::string> reports = Run(14, "done");
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        expected.push_back(n + "=" +
                           (i % 3 == 0   ? "later " + n
                            : i % 3 == 1 ? "now " + n
                                         : "\"eval " + std::to_string(i * 2) + "\""));
    }
    for (int i = 0; i < 5; ++i) expected.push_back("count");
    std::sort(expected.begin(), expected.end());
    std::string joined;
    for (const auto& e : expected) joined += (joined.empty() ? "" : ",") + e;
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "done " + joined + " | 1,2,3,4,5");
}

// Synchronous calls of the page go to the child straight from the protocol's reader when the
// renderer thread waits idle: each is answered with its own value, and a page callback that
// native code calls during a call reaches the page after the call's answer, among queries.
TEST_F(QueryRoadTest, SynchronousCallsAnswerInTurnAndCallbacksComeAfterTheirAnswer) {
    home().write("web/index.html", R"(<!doctype html><html><body><script>
var order = [], left = 20;
function report(text) { tavQuery({request: 'report:' + text}); }
for (var i = 0; i < 20; ++i) (function (i) {
  tavQuery({request: 'now:' + i, onSuccess: function () {
    order.push('twice ' + app.twice(i));
    if (i % 5 === 0) {
      var answer = app.later(function (v) { order.push('callback ' + i + ' ' + v); });
      order.push(answer + ' ' + i);
    }
    if (--left === 0) setTimeout(function () { report('done ' + order.join(',')); }, 300);
  }});
})(i);
</script></body></html>)");
    const std::vector<std::string> reports = Run(0, "done");
    std::vector<std::string> parts;
    for (int i = 0; i < 20; ++i) {
        parts.push_back("twice " + std::to_string(2 * i));
        if (i % 5 == 0) parts.push_back("queued " + std::to_string(i));
    }
    // The callbacks come after their calls' answers, in their order; the answers of the queries
    // come in the order they were made.
    std::vector<std::string> callbacks;
    for (int i = 0; i < 20; i += 5) callbacks.push_back("callback " + std::to_string(i) + " 5");
    ASSERT_FALSE(reports.empty());
    std::vector<std::string> got;
    {
        std::string text = reports.back().substr(std::string("done ").size());
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = text.find(',', start);
            got.push_back(
                text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    std::vector<std::string> answers, calls;
    for (const auto& g : got) (g.rfind("callback", 0) == 0 ? calls : answers).push_back(g);
    EXPECT_EQ(answers, parts);
    EXPECT_EQ(calls, callbacks);
    for (int i = 0; i < 20; i += 5) {
        const auto queued = std::find(got.begin(), got.end(), "queued " + std::to_string(i));
        const auto callback =
            std::find(got.begin(), got.end(), "callback " + std::to_string(i) + " 5");
        EXPECT_LT(queued, callback) << i;
    }
}

TEST_F(QueryRoadTest, AnAnswerForADocumentThatHasGoneReachesNobody) {
    // The first document's query is held while the page goes on to the next document, whose
    // own query is held too; then the old one is answered first, the new one after it.
    home().write("web/index.html", R"(<!doctype html><html><body><script>
tavQuery({request: 'hold-old', onSuccess: function (r) { tavQuery({request: 'report:old got ' + r}); }});
setTimeout(function () { location.href = 'next.html'; }, 200);
</script></body></html>)");
    home().write("web/next.html", R"(<!doctype html><html><body><script>
tavQuery({request: 'hold-new', onSuccess: function (r) {
  tavQuery({request: 'report:new got ' + r});
  setTimeout(function () { tavQuery({request: 'report:end'}); }, 500);
}});
</script></body></html>)");
    const std::vector<std::string> reports = Run(0, "end", [](RoadHandler& handler) {
        handler.on_held = [&handler](const std::string& kind) {
            if (kind != "hold-new" || !handler.held.count("hold-old")) return;
            handler.held["hold-old"]->Success("late");
            handler.held["hold-new"]->Success("fresh");
        };
    });
    EXPECT_EQ(reports, (std::vector<std::string>{"new got fresh", "end"}));
}

}  // namespace
}  // namespace e2etest
