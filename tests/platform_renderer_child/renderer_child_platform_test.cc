// The renderer child's side, run on a thread of the test with the test playing the browser
// process over a socket pair: browsers, contexts and native calls of the page script, page
// functions that become deliveries, process messages both ways, and the end.
#include "platform/browser/devtools/renderer_child_platform.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/renderer_channel.h"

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
    bool Execute(const std::string& name, const ScriptValuePtr&, const ScriptValueList& args,
                 ScriptValuePtr& retval, std::string& exception) override {
        if (name == "twice") {
            if (!args[0]->IsInt()) {
                exception = "twice wants an integer";
                return true;
            }
            retval = ScriptValue::CreateInt(args[0]->GetInt() * 2);
        } else if (name == "later") {
            // Calls the page's callback at once; the page gets it after this call's answer.
            std::string error;
            args[0]->ExecuteFunctionWithContext(ScriptContext::GetCurrent(), nullptr,
                                                {ScriptValue::CreateInt(5)}, &error);
            retval = ScriptValue::CreateString("queued");
        } else if (name == "record") {
            // What the page passed, as the log shows it: "record a", "record 7", "record
            // undefined".
            const ScriptValuePtr& v = args.empty() ? nullptr : args[0];
            log_->Add("record " + (!v || v->IsUndefined() ? std::string("undefined")
                                   : v->IsInt()           ? std::to_string(v->GetInt())
                                                          : v->GetString()));
        } else if (name == "make") {
            retval = ScriptValue::CreateInt(next_++);
        } else if (name == "fault") {
            throw std::runtime_error("a fault of the native function");
        } else if (name == "shout") {
            // A message larger than the channel to the browser process carries.
            auto message = ProcessMessage::Create("shout");
            message->GetArgumentList().SetString(0, std::string(kMaxChannelFrame + 1, 'a'));
            ScriptContext::GetCurrent()->GetFrame()->SendProcessMessage(ProcessId::kBrowser,
                                                                        message);
        } else if (name == "ask") {
            // A message that waits for the browser process's answer: its first argument, or
            // "no answer".
            auto question = ProcessMessage::Create("question");
            question->GetArgumentList().SetString(0, args[0]->GetString());
            ProcessMessagePtr answer;
            const bool own =
                ScriptContext::GetCurrent()->GetFrame()->SendSyncProcessMessage(question, &answer);
            retval = ScriptValue::CreateString(!own     ? "shared"
                                               : answer ? answer->GetName() + " " +
                                                              answer->GetArgumentList().GetString(0)
                                                        : "no answer");
        }
        return true;
    }

    Log* log_ = nullptr;
    int next_ = 7;
};

class TestHandler : public RenderProcessHandler {
  public:
    TestHandler(Log* log, bool recording) : log_(log), recording_(recording) {}
    void OnWebKitInitialized() override {
        ScriptExtension app;
        app.name = "v8/app";
        app.object_name = "app";
        app.functions = {{"twice", {"n"}}, {"later", {"callback"}}, {"ask", {"text"}}};
        auto functions = std::make_shared<AppFunctions>();
        if (recording_) {
            app.functions.push_back({"record", {"value"}});
            app.functions.push_back({"make", {}});
            app.functions.push_back({"shout", {}});
            app.functions.push_back({"fault", {}});
            functions->log_ = log_;
        }
        app.handler = functions;
        app.allowed_url_prefixes = {"http://webapps/"};
        Platform::Get()->RegisterExtension(app);
        log_->Add("initialized on renderer: " + std::to_string(CurrentlyOn(ThreadId::kRenderer)));
    }
    void OnBrowserCreated(const BrowserPtr& b) override {
        log_->Add("browser " + std::to_string(b->GetIdentifier()));
    }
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
        log_->Add("message " + m->GetName() +
                  " from browser: " + std::to_string(source == ProcessId::kBrowser));
        auto answer = ProcessMessage::Create("pong");
        answer->GetArgumentList() = m->GetArgumentList();
        FramePtr target = f ? f : b->GetMainFrame();
        if (target) target->SendProcessMessage(ProcessId::kBrowser, answer);
        return true;
    }

  private:
    Log* log_;
    bool recording_;
};

// The browser process's end: frames from the child, and calls to it.
class BrowserEnd {
  public:
    explicit BrowserEnd(tav::UniqueFd fd)
        : channel_(
              std::move(fd),
              [this](const ChannelDocument& m) {
                  if (GetString(*m, "t") == "call") AnswerCall(*m);
                  std::lock_guard<std::mutex> lock(mutex_);
                  received_.push_back(m);
                  cv_.notify_all();
              },
              [] {}) {
        channel_.Start();
    }
    RendererChannel& channel() { return channel_; }

    static std::string Frame(int64_t id, const std::string& url, bool valid = true) {
        return JsonObject()
            .Add("id", id)
            .Add("main", id == 10)
            .Add("url", url)
            .Add("valid", valid)
            .Text();
    }
    // A native call of the page script in that frame: the answer's status and JSON.
    std::pair<int64_t, std::string> Native(int64_t frame, const std::string& url,
                                           const std::string& body) {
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
    // A call of the page script that waits for no answer, made in the main world `ec`.
    void Async(int64_t frame, const std::string& url, int64_t ec, const std::string& body) {
        ASSERT_TRUE(channel_.Send(JsonObject()
                                      .Add("t", "async")
                                      .Add("browser", 1)
                                      .Raw("frame", Frame(frame, url))
                                      .Add("ec", ec)
                                      .Add("body", body)
                                      .Text()));
    }
    // The frames of that type once there are `count` of them (fewer after 60 seconds).
    std::vector<ChannelDocument> WaitForAll(const std::string& type, std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::vector<ChannelDocument> found;
        cv_.wait_for(lock, 60s, [&] {
            found.clear();
            for (const auto& m : received_)
                if (GetString(*m, "t") == type) found.push_back(m);
            return found.size() >= count;
        });
        return found;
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
    // The browser's answer to a waiting message of the child: "answer" with the question's
    // text, or none for the question "silence".
    void AnswerCall(const rapidjson::Value& call) {
        const rapidjson::Value* body = GetObject(call, "body");
        auto args = body ? ListValueFromJson(body->FindMember("args")->value) : ListValue();
        if (!body || args.GetString(0) == "silence") {
            channel_.Reply(GetInt(call, "id"), "{}");
            return;
        }
        args.SetString(0, args.GetString(0) + " from " + std::to_string(GetInt(*body, "browser")) +
                              "/" + std::to_string(GetInt(*body, "frame")));
        channel_.Reply(
            GetInt(call, "id"),
            JsonObject().Add("name", "answer").Raw("args", ListValueToJson(args)).Text());
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<ChannelDocument> received_;
    RendererChannel channel_;
};

std::string Call(const std::string& nonce, const std::string& path, const std::string& args) {
    return JsonObject()
        .Add("op", "call")
        .Add("nonce", nonce)
        .Add("path", path)
        .Raw("args", args)
        .Text();
}

std::string Hello(const std::string& nonce) {
    return JsonObject().Add("op", "hello").Add("nonce", nonce).Text();
}

struct Child {
    Log log;
    std::unique_ptr<BrowserEnd> browser;
    std::future<int> exit_code;

    // recording: the page also has app.record(value), which logs it, and app.make(), which
    // answers 7, 8, ...
    explicit Child(bool recording = false) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        browser = std::make_unique<BrowserEnd>(tav::UniqueFd(fds[0]));
        auto handler = std::make_shared<TestHandler>(&log, recording);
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
    EXPECT_EQ(hello.second, R"({"functions":["app.ask","app.later","app.twice"]})");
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
    EXPECT_EQ(child.log.lines(),
              (std::vector<std::string>{"initialized on renderer: 1", "browser 1",
                                        "context " + std::string(kPageUrl),
                                        "context data:text/html,x", "message ping from browser: 1",
                                        "released 10", "context http://webapps/web/next.html",
                                        "released 10", "released 11", "browser gone 1"}));
}

// A call that waits for no answer: {"op":"async","nonce":..,"seq":..,"path":..,"args":[..]}.
std::string AsyncCall(const std::string& nonce, int64_t seq, const std::string& path,
                      const std::string& args, bool keep = false) {
    JsonObject call;
    call.Add("op", "async").Add("nonce", nonce).Add("seq", seq).Add("path", path).Raw("args", args);
    if (keep) call.Add("keep", true);
    return call.Text();
}

TEST(RendererChildPlatformTest, MessagesThatWaitGetTheBrowserProcessAnswerInTheirCall) {
    Child child;
    BrowserEnd& b = *child.browser;
    ASSERT_TRUE(b.channel().Send(JsonObject().Add("t", "browser").Add("browser", 1).Text()));
    ASSERT_EQ(b.Native(10, kPageUrl, Hello("n1")).first, 200);
    // The question goes out as the frame's and the answer comes back into the page's call.
    EXPECT_EQ(b.Native(10, kPageUrl, Call("n1", "app.ask", R"(["hi"])")).second,
              R"({"value":"answer hi from 1/10"})");
    EXPECT_EQ(b.Native(10, kPageUrl, Call("n1", "app.ask", R"(["silence"])")).second,
              R"({"value":"no answer"})");
    ChannelDocument question = b.WaitFor("call");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(GetString(*GetObject(*question, "body"), "name"), "question");
    ASSERT_TRUE(b.channel().Send(JsonObject().Add("t", "quit").Text()));
    ASSERT_EQ(child.exit_code.wait_for(5s), std::future_status::ready);
}

TEST(RendererChildPlatformTest, CallsWithoutAnswerRunOnceInThePagesOrderForTheirOwnDocumentOnly) {
    Child child(/*recording=*/true);
    BrowserEnd& b = *child.browser;
    ASSERT_TRUE(b.channel().Send(JsonObject().Add("t", "browser").Add("browser", 1).Text()));
    ASSERT_EQ(b.Native(10, kPageUrl, Hello("n1")).first, 200);
    const std::string ref2 = R"([{"\u0001":"r","seq":2}])";

    b.Async(10, kPageUrl, 55, AsyncCall("n1", 1, "app.record", R"(["a"])"));
    b.Async(10, kPageUrl, 55,
            AsyncCall("n1", 1, "app.record", R"(["a again"])"));  // a number run already
    b.Async(10, kPageUrl, 55, AsyncCall("old", 9, "app.record", R"(["other nonce"])"));
    // A result kept for the page (a query's id) stands in for its reference once.
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 2, "app.make", "[]", /*keep=*/true));
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 3, "app.record", ref2));
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 4, "app.record", ref2));
    // The world of another document of the frame.
    b.Async(10, kPageUrl, 66, AsyncCall("n1", 5, "app.record", R"(["other world"])"));
    // A synchronous call brings the calls made before it, some already run: the new ones run
    // first, then it is answered.
    JsonObject with_outbox;
    with_outbox.Add("op", "call").Add("nonce", "n1").Add("path", "app.twice").Raw("args", "[4]");
    with_outbox.Raw("outbox", "[" + AsyncCall("n1", 4, "app.record", R"(["four again"])") + "," +
                                  AsyncCall("n1", 6, "app.record", R"(["six"])") + "]");
    EXPECT_EQ(b.Native(10, kPageUrl, with_outbox.Text()),
              std::make_pair(int64_t{200}, std::string(R"({"value":8})")));
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 6, "app.record", R"(["six again"])"));
    // A result the page said it is done with is gone.
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 7, "app.make", "[]", /*keep=*/true));
    JsonObject finished;
    finished.Add("op", "async")
        .Add("nonce", "n1")
        .Add("seq", 8)
        .Add("path", "app.record")
        .Raw("args", R"([{"\u0001":"r","seq":7}])")
        .Raw("done", "[7]");
    b.Async(10, kPageUrl, 55, finished.Text());
    // Released, the document takes no more calls.
    ASSERT_TRUE(b.channel().Send(JsonObject()
                                     .Add("t", "release")
                                     .Add("browser", 1)
                                     .Raw("frame", BrowserEnd::Frame(10, kPageUrl))
                                     .Text()));
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 9, "app.record", R"(["after release"])"));

    ASSERT_TRUE(b.channel().Send(JsonObject().Add("t", "quit").Text()));
    ASSERT_EQ(child.exit_code.wait_for(5s), std::future_status::ready);
    // The reference in call 8 is read before the call's own "done" list is applied.
    EXPECT_EQ(child.log.lines(),
              (std::vector<std::string>{"initialized on renderer: 1", "browser 1",
                                        "context " + std::string(kPageUrl), "record a", "record 7",
                                        "record undefined", "record six", "record 8", "released 10",
                                        "browser gone 1"}));
}

// A call that waits for no answer and cannot be made is refused to the page by its number, in
// its turn (the page fails whatever waits for its answer), and never runs afterwards: one the
// browser process could not bring (too large for the channel), one that failed, one that is
// no function, and one whose message to the browser process was too large to send. A call
// that has run already is not refused when its refusal comes late.
TEST(RendererChildPlatformTest, CallsThatCannotBeMadeAreRefusedToThePageInTheirTurn) {
    Child child(/*recording=*/true);
    BrowserEnd& b = *child.browser;
    ASSERT_TRUE(b.channel().Send(JsonObject().Add("t", "browser").Add("browser", 1).Text()));
    ASSERT_EQ(b.Native(10, kPageUrl, Hello("n1")).first, 200);
    auto refused = [&](int64_t seq, int64_t ec = 55, const std::string& nonce = "n1") {
        ASSERT_TRUE(b.channel().Send(JsonObject()
                                         .Add("t", "refused")
                                         .Add("browser", 1)
                                         .Raw("frame", BrowserEnd::Frame(10, kPageUrl))
                                         .Add("ec", ec)
                                         .Add("nonce", nonce)
                                         .Add("seq", seq)
                                         .Text()));
    };
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 1, "app.record", R"(["one"])"));
    refused(2);
    // The same call, come another way (with a synchronous call) after its refusal.
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 2, "app.record", R"(["two"])"));
    refused(1);             // it has run
    refused(9, 66);         // another document's world
    refused(9, 55, "old");  // another document's mark
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 3, "app.twice", R"(["x"])"));
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 4, "app.nothing", "[]"));
    // A native function that throws fails its call, synchronous or not, and nothing else.
    EXPECT_EQ(b.Native(10, kPageUrl, Call("n1", "app.fault", "[]")).second,
              R"({"exception":"Error: a fault of the native function"})");
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 5, "app.shout", "[]"));
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 6, "app.fault", "[]"));
    b.Async(10, kPageUrl, 55, AsyncCall("n1", 7, "app.record", R"(["seven"])"));

    // The message of 64 MiB takes its time to be written (and refused), the more so in a
    // sanitized build.
    const std::vector<ChannelDocument> deliveries = b.WaitForAll("deliver", 5);
    std::vector<std::string> seen;
    for (const auto& d : deliveries)
        seen.push_back(std::to_string(GetInt(*d, "fn")) + " " + GetString(*d, "args") + " in " +
                       std::to_string(GetInt(*d, "ec")));
    EXPECT_EQ(seen, (std::vector<std::string>{"-1 [2] in 55", "-1 [3] in 55", "-1 [4] in 55",
                                              "-1 [5] in 55", "-1 [6] in 55"}));
    ASSERT_TRUE(b.channel().Send(JsonObject().Add("t", "quit").Text()));
    ASSERT_EQ(child.exit_code.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(child.log.lines(),
              (std::vector<std::string>{"initialized on renderer: 1", "browser 1",
                                        "context " + std::string(kPageUrl), "record one",
                                        "record seven", "released 10", "browser gone 1"}));
}

TEST(RendererChildPlatformTest, BrowserProcessGoneEndsTheChildInOrder) {
    Child child;
    BrowserEnd& b = *child.browser;
    ASSERT_TRUE(b.channel().Send(JsonObject().Add("t", "browser").Add("browser", 1).Text()));
    EXPECT_EQ(b.Native(10, kPageUrl, Hello("n1")).first, 200);
    // Frames for unknown browsers are answered, never left waiting.
    ChannelReply unknown = b.channel().Call(JsonObject()
                                                .Add("t", "native")
                                                .Add("browser", 9)
                                                .Raw("frame", BrowserEnd::Frame(1, kPageUrl))
                                                .Add("body", Hello("z"))
                                                .Text(),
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
        CommandLine command_line(std::vector<std::string>{"prog", "--type=renderer",
                                                          std::string("--channel-fd=") + value});
        EXPECT_EQ(RunRendererChild(command_line, nullptr), 2) << value;
    }
}

}  // namespace
