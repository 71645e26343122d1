// The renderer child's side, run on a thread of the test with the test playing the browser
// process over a socket pair: browsers, contexts and native calls of the page script, page
// functions that become deliveries, process messages both ways, and the end.
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/renderer_channel.h"
#include "platform/browser/devtools/renderer_child_platform.h"

namespace {

using namespace tav::browser;
using namespace tav::browser::devtools;
using namespace std::chrono_literals;

constexpr char kPageUrl[] = "http://webapps/web/index.html";

// What the renderer side saw, in order.
class Log {
public:
    void Add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class AppFunctions : public NativeHandler {
public:
    bool Execute(const std::string& name, const ScriptValuePtr&, const ScriptValueList& args, ScriptValuePtr& retval,
                 std::string& exception) override {
        if (name == "twice") {
            if (!args[0]->IsInt()) {
                exception = "twice wants an integer";
                return true;
            }
            retval = ScriptValue::CreateInt(args[0]->GetInt() * 2);
        } else if (name == "later") {
            // Calls the page's callback at once; the page gets it after this call's answer.
            std::string error;
            args[0]->ExecuteFunctionWithContext(ScriptContext::GetCurrent(), nullptr, {ScriptValue::CreateInt(5)},
                                                &error);
            retval = ScriptValue::CreateString("queued");
        }
        return true;
    }
};

class TestHandler : public RenderProcessHandler {
public:
    explicit TestHandler(Log* log) : log_(log) {}
    void OnWebKitInitialized() override {
        ScriptExtension app;
        app.name = "v8/app";
        app.object_name = "app";
        app.functions = {{"twice", {"n"}}, {"later", {"callback"}}};
        app.handler = std::make_shared<AppFunctions>();
        app.allowed_url_prefixes = {"http://webapps/"};
        Platform::Get()->RegisterExtension(app);
        log_->Add("initialized on renderer: " + std::to_string(CurrentlyOn(ThreadId::kRenderer)));
    }
    void OnBrowserCreated(const BrowserPtr& b) override { log_->Add("browser " + std::to_string(b->GetIdentifier())); }
    void OnBrowserDestroyed(const BrowserPtr& b) override {
        log_->Add("browser gone " + std::to_string(b->GetIdentifier()));
    }
    void OnContextCreated(const BrowserPtr&, const FramePtr& f, const ScriptContextPtr&) override {
        log_->Add("context " + f->GetURL());
    }
    void OnContextReleased(const BrowserPtr&, const FramePtr& f, const ScriptContextPtr&) override {
        log_->Add("released " + std::to_string(f->GetIdentifier()));
    }
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId source,
                                  const ProcessMessagePtr& m) override {
        log_->Add("message " + m->GetName() + " from browser: " + std::to_string(source == ProcessId::kBrowser));
        auto answer = ProcessMessage::Create("pong");
        answer->GetArgumentList() = m->GetArgumentList();
        FramePtr target = f ? f : b->GetMainFrame();
        if (target) target->SendProcessMessage(ProcessId::kBrowser, answer);
        return true;
    }

private:
    Log* log_;
};

// The browser process's end: frames from the child, and calls to it.
class BrowserEnd {
public:
    explicit BrowserEnd(tav::UniqueFd fd)
        : channel_(std::move(fd),
                   [this](const ChannelDocument& m) {
                       std::lock_guard<std::mutex> lock(mutex_);
                       received_.push_back(m);
                       cv_.notify_all();
                   },
                   [] {}) {
        channel_.Start();
    }
    RendererChannel& channel() { return channel_; }

    static std::string Frame(int64_t id, const std::string& url, bool valid = true) {
        return JsonObject().Add("id", id).Add("main", id == 10).Add("url", url).Add("valid", valid).Text();
    }
    // A native call of the page script in that frame: the answer's status and JSON.
    std::pair<int64_t, std::string> Native(int64_t frame, const std::string& url, const std::string& body) {
        ChannelReply reply = channel_.Call(JsonObject()
                                               .Add("t", "native")
                                               .Add("browser", 1)
                                               .Raw("frame", Frame(frame, url))
                                               .Add("body", body)
                                               .Text(),
                                           5000ms);
        if (!reply.ok()) return {-1, reply.error};
        return {GetInt(*reply.body, "status"), GetString(*reply.body, "json")};
    }
    ChannelDocument WaitFor(const std::string& type) {
        std::unique_lock<std::mutex> lock(mutex_);
        ChannelDocument found;
        cv_.wait_for(lock, 5s, [&] {
            for (const auto& m : received_)
                if (GetString(*m, "t") == type) found = m;
            return found != nullptr;
        });
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<ChannelDocument> received_;
    RendererChannel channel_;
};

std::string Call(const std::string& nonce, const std::string& path, const std::string& args) {
    return JsonObject().Add("op", "call").Add("nonce", nonce).Add("path", path).Raw("args", args).Text();
}

std::string Hello(const std::string& nonce) { return JsonObject().Add("op", "hello").Add("nonce", nonce).Text(); }

struct Child {
    Log log;
    std::unique_ptr<BrowserEnd> browser;
    std::future<int> exit_code;

    Child() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        browser = std::make_unique<BrowserEnd>(tav::UniqueFd(fds[0]));
        auto handler = std::make_shared<TestHandler>(&log);
        exit_code = std::async(std::launch::async, [fd = fds[1], handler] {
            RendererChildPlatform platform{tav::UniqueFd(fd)};
            return platform.Run(handler);
        });
    }
    ~Child() {
        browser.reset();
        if (exit_code.valid()) exit_code.wait_for(5s);
    }
};

TEST(RendererChildPlatformTest, PageScriptCallsAndDeliveriesRunInTheChild) {
    Child child;
    BrowserEnd& b = *child.browser;
    ASSERT_TRUE(b.channel().Send(JsonObject().Add("t", "browser").Add("browser", 1).Text()));

    // The first call of a new document makes its context; the extension is there.
    auto hello = b.Native(10, kPageUrl, Hello("n1"));
    EXPECT_EQ(hello.first, 200);
    EXPECT_EQ(hello.second, R"({"functions":["app.later","app.twice"]})");
    EXPECT_EQ(b.Native(10, kPageUrl, Call("n1", "app.twice", "[21]")),
              std::make_pair(int64_t{200}, std::string(R"({"value":42})")));
    EXPECT_EQ(b.Native(10, kPageUrl, Call("n1", "app.twice", R"(["x"])")).second,
              R"({"exception":"twice wants an integer"})");
    EXPECT_EQ(b.Native(10, kPageUrl, Call("n1", "app.nothing", "[]")).second,
              R"({"exception":"TypeError: app.nothing is not a function"})");
    EXPECT_EQ(b.Native(10, kPageUrl, "not json").first, 400);
    EXPECT_EQ(b.Native(10, kPageUrl, Hello("")).first, 410);

    // A page function called by native code: the delivery waits until the protocol has
    // announced the document's main world, then names it.
    EXPECT_EQ(b.Native(10, kPageUrl, Call("n1", "app.later", R"([{"\u0001":"f","id":7}])")).second,
              R"({"value":"queued"})");
    ASSERT_TRUE(b.channel().Send(JsonObject()
                                     .Add("t", "context")
                                     .Add("browser", 1)
                                     .Raw("frame", BrowserEnd::Frame(10, kPageUrl))
                                     .Add("ec", 55)
                                     .Text()));
    ChannelDocument deliver = b.WaitFor("deliver");
    ASSERT_NE(deliver, nullptr);
    EXPECT_EQ(GetInt(*deliver, "ec"), 55);
    EXPECT_EQ(GetInt(*deliver, "fn"), 7);
    EXPECT_EQ(GetString(*deliver, "args"), "[5]");

    // A frame of another site gets no functions.
    EXPECT_EQ(b.Native(11, "data:text/html,x", Hello("f1")).second, R"({"functions":[]})");

    // Process messages both ways, with their argument types.
    ListValue args;
    args.SetInt(0, 1);
    args.SetString(1, "x");
    ASSERT_TRUE(b.channel().Send(JsonObject()
                                     .Add("t", "message")
                                     .Add("browser", 1)
                                     .Raw("frame", BrowserEnd::Frame(10, kPageUrl))
                                     .Add("name", "ping")
                                     .Raw("args", ListValueToJson(args))
                                     .Text()));
    ChannelDocument pong = b.WaitFor("message");
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(GetString(*pong, "name"), "pong");
    EXPECT_EQ(GetInt(*pong, "frame"), 10);
    EXPECT_EQ(ListValueFromJson(pong->FindMember("args")->value), args);

    // Navigation: the old document is released, a new nonce makes a new context.
    ASSERT_TRUE(b.channel().Send(JsonObject()
                                     .Add("t", "release")
                                     .Add("browser", 1)
                                     .Raw("frame", BrowserEnd::Frame(10, kPageUrl))
                                     .Text()));
    EXPECT_EQ(b.Native(10, "http://webapps/web/next.html", Hello("n2")).first, 200);

    // Quit: every remaining context is released, then the browser.
    ASSERT_TRUE(b.channel().Send(JsonObject().Add("t", "quit").Text()));
    ASSERT_EQ(child.exit_code.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(child.exit_code.get(), 0);
    EXPECT_EQ(child.log.lines(), (std::vector<std::string>{"initialized on renderer: 1", "browser 1",
                                                           "context " + std::string(kPageUrl), "context data:text/html,x",
                                                           "message ping from browser: 1", "released 10",
                                                           "context http://webapps/web/next.html", "released 10",
                                                           "released 11", "browser gone 1"}));
}

TEST(RendererChildPlatformTest, BrowserProcessGoneEndsTheChildInOrder) {
    Child child;
    BrowserEnd& b = *child.browser;
    ASSERT_TRUE(b.channel().Send(JsonObject().Add("t", "browser").Add("browser", 1).Text()));
    EXPECT_EQ(b.Native(10, kPageUrl, Hello("n1")).first, 200);
    // Frames for unknown browsers are answered, never left waiting.
    ChannelReply unknown = b.channel().Call(
        JsonObject().Add("t", "native").Add("browser", 9).Raw("frame", BrowserEnd::Frame(1, kPageUrl)).Add("body", Hello("z")).Text(),
        5000ms);
    ASSERT_TRUE(unknown.ok());
    EXPECT_EQ(GetInt(*unknown.body, "status"), 410);

    child.browser.reset();
    ASSERT_EQ(child.exit_code.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(child.exit_code.get(), 0);
    const auto lines = child.log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "released 10");
    EXPECT_EQ(lines.back(), "browser gone 1");
}

TEST(RendererChildPlatformTest, StartWithoutUsableChannelFails) {
    for (const char* value : {"", "abc", "2", "999999"}) {
        CommandLine command_line(std::vector<std::string>{"prog", "--type=renderer", std::string("--channel-fd=") + value});
        EXPECT_EQ(RunRendererChild(command_line, nullptr), 2) << value;
    }
}

}  // namespace
