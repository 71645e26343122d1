/*
 * Exercises the in-process fake of the browser platform: task queues, process messages, script
 * contexts and extensions, resource fetches and cookies. Work is queued per logical thread and
 * runs only when a test pumps it, so a typical case acts, calls RunUntilIdle and then looks at
 * what was recorded. The fixture holds one FakePlatform; renderer callbacks land in the shared
 * recording handler, browser callbacks in the client given to CreateBrowser. Script calls and
 * fetches on a frame return their result directly, without pumping.
 */
#include "platform/browser/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tav::browser {
namespace {

// Records what the browser process hears.
class RecordingClient : public BrowserClient {
  public:
    // Holds plain values so that a test can check a message after its callback has returned. The
    // frame is reduced to whether there was one, because a message can arrive after its frame is
    // gone.
    struct Received {
        std::string name;
        bool has_frame;
        ProcessId source;
        ListValue args;
    };
    bool OnProcessMessageReceived(const BrowserPtr&, const FramePtr& frame, ProcessId source,
                                  const ProcessMessagePtr& message) override {
        EXPECT_TRUE(CurrentlyOn(ThreadId::kUI));
        received.push_back(
            {message->GetName(), frame != nullptr, source, message->GetArgumentList()});
        return true;
    }
    // Returning true cancels the navigation. A URL containing "blocked" is therefore recorded here
    // but never gets a context.
    bool OnBeforeBrowse(const BrowserPtr&, const FramePtr&, const std::string& url) override {
        navigations.push_back(url);
        return url.find("blocked") != std::string::npos;
    }
    void OnBeforeClose(const BrowserPtr&) override { ++closes; }
    void OnRenderProcessTerminated(const BrowserPtr&, bool) override { ++terminations; }
    std::vector<Received> received;
    std::vector<std::string> navigations;
    int closes = 0;
    int terminations = 0;
};

// Records what the renderer hears.
class RecordingRenderer : public RenderProcessHandler {
  public:
    void OnWebKitInitialized() override { ++webkit_inits; }
    void OnContextCreated(const BrowserPtr&, const FramePtr& frame,
                          const ScriptContextPtr& c) override {
        EXPECT_TRUE(CurrentlyOn(ThreadId::kRenderer));
        // Creations and releases go into one list, so a test can check their order as well as
        // their number.
        events.push_back("created " + frame->GetURL());
        EXPECT_TRUE(c->IsValid());
    }
    void OnContextReleased(const BrowserPtr&, const FramePtr& frame,
                           const ScriptContextPtr& c) override {
        // After a move from a.html to b.html this entry must still read a.html, so the release has
        // to be announced before the frame takes its new URL.
        events.push_back("released " + frame->GetURL());
        EXPECT_TRUE(c->IsValid());  // still usable while the release is announced
    }
    void OnFocusedNodeChanged(const BrowserPtr&, const FramePtr&, bool has_node,
                              bool editable) override {
        // FocusNode(false, true) is expected to give plain "focus none". The suffix here depends
        // on editable alone, so the fake must clear that flag itself when there is no node.
        events.push_back(std::string("focus ") + (has_node ? "node" : "none") +
                         (editable ? " editable" : ""));
    }
    bool OnProcessMessageReceived(const BrowserPtr&, const FramePtr& frame, ProcessId source,
                                  const ProcessMessagePtr& message) override {
        EXPECT_EQ(source, ProcessId::kBrowser);
        EXPECT_TRUE(frame);
        events.push_back("message " + message->GetName());
        // A false return is what the fake counts in unhandled_renderer_messages; "unwanted" exists
        // to trigger it.
        return message->GetName() != "unwanted";
    }
    int webkit_inits = 0;
    std::vector<std::string> events;
};

// Echoes its name and argument count; throws for "fail".
class EchoHandler : public NativeHandler {
  public:
    bool Execute(const std::string& name, const ScriptValuePtr&, const ScriptValueList& args,
                 ScriptValuePtr& retval, std::string& exception) override {
        EXPECT_TRUE(ScriptContext::GetCurrent());
        if (name == "fail") {
            // The call still counts as handled: the error travels through exception, and the true
            // return only says that the name was known.
            exception = "Invalid method arguments";
            return true;
        }
        // The string shows which arguments really reached the handler: 0 and undefined for "two"
        // give "two/2/undef", no arguments for "none" give "none/0". The size test comes first so
        // that args[1] is not read past the end.
        retval =
            ScriptValue::CreateString(name + "/" + std::to_string(args.size()) +
                                      (args.size() > 1 && args[1]->IsUndefined() ? "/undef" : ""));
        return true;
    }
};

// GoogleTest builds a new fixture for each test, so each one starts with empty queues and logs,
// and the previous backend is gone before the next is constructed.
class FakePlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        renderer = std::make_shared<RecordingRenderer>();
        // Set before a test creates its browser, so that the context of the first page is already
        // recorded.
        fake.SetRenderProcessHandler(renderer);
        client = std::make_shared<RecordingClient>();
    }
    FakePlatform fake;
    std::shared_ptr<RecordingRenderer> renderer;
    std::shared_ptr<RecordingClient> client;
};

TEST_F(FakePlatformTest, TasksRunOnlyWhenTheirThreadIsPumped) {
    std::vector<std::string> ran;
    EXPECT_EQ(Platform::Get(), &fake);
    PostTask(ThreadId::kIO, [&] { ran.push_back(CurrentlyOn(ThreadId::kIO) ? "io" : "?"); });
    PostTask(ThreadId::kUI, [&] {
        ran.push_back(CurrentlyOn(ThreadId::kUI) ? "ui" : "?");
        PostTask(ThreadId::kFile, [&] { ran.push_back("file"); });
    });
    EXPECT_FALSE(CurrentlyOn(ThreadId::kUI));
    // The UI task posts a file task while it runs, but only the UI queue is pumped here, so "ui"
    // stays the sole entry and the file task waits.
    EXPECT_EQ(fake.RunPending(ThreadId::kUI), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"ui"}));
    EXPECT_EQ(fake.PendingCount(ThreadId::kFile), 1u);
    // Two tasks are left: the IO task posted at the start and the file task posted from inside the
    // UI task.
    EXPECT_EQ(fake.RunUntilIdle(), 2u);
    EXPECT_EQ(ran.size(), 3u);

    // Posting from a real worker thread is safe; the task runs when pumped.
    std::thread worker([] { PostTask(ThreadId::kUI, [] {}); });
    // Joining before the pump guarantees that the task is already queued, so the count below is
    // exactly 1.
    worker.join();
    EXPECT_EQ(fake.RunPending(ThreadId::kUI), 1u);
}

TEST_F(FakePlatformTest, DelayedTaskJoinsItsThreadOnlyOnceDue) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> ran;
    Clock::time_point lateAt;
    // Taken before the post, so the measured span covers the whole delay. A time taken afterwards
    // could fall later than the start of the delay and fail the last check by chance.
    const Clock::time_point posted = Clock::now();
    ASSERT_TRUE(PostDelayedTask(
        ThreadId::kUI,
        [&] {
            lateAt = Clock::now();
            ran.push_back(CurrentlyOn(ThreadId::kUI) ? "late" : "?");
        },
        std::chrono::milliseconds(50)));
    PostTask(ThreadId::kUI, [&] { ran.push_back("now"); });
    // Pumped until it runs (bounded); the task queued at once goes first.
    for (int i = 0; i < 2000 && ran.size() < 2; ++i) {
        fake.RunUntilIdle();
        // 2000 rounds of 5 ms allow about ten seconds, ample for a 50 ms delay on a slow machine,
        // while a task that never runs still ends in a failure and not a hang.
        if (ran.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "late"}));
    EXPECT_GE(lateAt, posted + std::chrono::milliseconds(50)) << "ran before its delay";
}

TEST_F(FakePlatformTest, SelfRepostingTaskIsBounded) {
    // The lambda captures itself by reference, so again must outlive the pumping below. Each run
    // queues one more task and the queue never empties.
    std::function<void()> again = [&] { PostTask(ThreadId::kUI, again); };
    PostTask(ThreadId::kUI, again);
    // Only the cap ends this run, so the returned count equals the cap exactly.
    EXPECT_EQ(fake.RunUntilIdle(), FakePlatform::kMaxTasksPerRun);
}

TEST_F(FakePlatformTest, OnlyOneBackendRunsAtATime) {
    // The fixture's own fake is already the current backend, which is why a second constructor
    // call has to throw.
    EXPECT_THROW(FakePlatform second, std::logic_error);
}

TEST_F(FakePlatformTest, MessagesTravelBothWaysWithTheirFrame) {
    auto browser = fake.CreateBrowser(client, "http://webapps/web/index.html");
    fake.RunUntilIdle();
    auto message = ProcessMessage::Create("JsExt.NetOnline#1");
    message->GetArgumentList().SetInt(0, 5);
    browser->main_frame()->SendProcessMessage(ProcessId::kBrowser, message);
    message->GetArgumentList().SetInt(0, 6);  // sent as a copy
    EXPECT_TRUE(client->received.empty());    // posted, not delivered inline
    fake.RunUntilIdle();
    ASSERT_EQ(client->received.size(), 1u);
    EXPECT_EQ(client->received[0].name, "JsExt.NetOnline#1");
    EXPECT_EQ(client->received[0].args.GetInt(0), 5);
    // The source is the side opposite the target: a frame sending to the browser process speaks
    // for the renderer, and one sending to the renderer speaks for the browser.
    EXPECT_EQ(client->received[0].source, ProcessId::kRenderer);
    EXPECT_TRUE(client->received[0].has_frame);

    browser->main_frame()->SendProcessMessage(ProcessId::kRenderer,
                                              ProcessMessage::Create("answer"));
    browser->main_frame()->SendProcessMessage(ProcessId::kRenderer,
                                              ProcessMessage::Create("unwanted"));
    fake.RunUntilIdle();
    EXPECT_EQ(renderer->events.back(), "message unwanted");
    // Both messages were delivered, and only the refused one is counted.
    EXPECT_EQ(fake.unhandled_renderer_messages(), 1);
    // Taking the log also empties it. Entries stand in sending order, handled or not: index 0 is
    // the page's message to the browser, 1 and 2 are the messages to the renderer.
    auto sent = fake.TakeSentMessages();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].target, ProcessId::kRenderer);
    EXPECT_EQ(sent[1].browser_id, browser->GetIdentifier());
    EXPECT_TRUE(fake.sent_messages().empty());
}

TEST_F(FakePlatformTest, MessageFromARemovedFrameArrivesWithoutFrame) {
    auto browser = fake.CreateBrowser(client, "http://webapps/web/index.html");
    auto sub = browser->CreateSubFrame("http://webapps/web/sub.html");
    fake.RunUntilIdle();
    EXPECT_EQ(browser->GetFrame(sub->GetIdentifier()), sub);
    // The order sets up the race. The message is queued while the frame exists, then the renderer
    // alone is pumped so that the removal takes effect before the UI thread delivers.
    sub->SendProcessMessage(ProcessId::kBrowser, ProcessMessage::Create("late"));
    browser->RemoveFrame(sub->GetIdentifier());
    fake.RunPending(ThreadId::kRenderer);  // the frame goes before the UI thread runs
    fake.RunUntilIdle();
    ASSERT_EQ(client->received.size(), 1u);
    // The message is delivered with a null frame and not dropped, so a receiver has to check the
    // frame before using it.
    EXPECT_FALSE(client->received[0].has_frame);
    EXPECT_EQ(browser->GetFrame(sub->GetIdentifier()), nullptr);
    EXPECT_FALSE(sub->IsValid());
}

TEST_F(FakePlatformTest, NavigationReleasesAndCreatesContextsAndCanBeCancelled) {
    auto browser = fake.CreateBrowser(client, "http://webapps/web/a.html");
    fake.RunUntilIdle();
    // Kept across the navigation to show that an old reference turns invalid and does not follow
    // the frame to its new page.
    auto first = browser->main_frame()->context();
    ASSERT_TRUE(first);
    browser->main_frame()->Navigate("http://webapps/web/b.html");
    browser->main_frame()->Navigate("http://webapps/blocked.html");
    fake.RunUntilIdle();
    // The cancelled navigation leaves no entry: b.html's context is neither released nor replaced.
    EXPECT_EQ(renderer->events, (std::vector<std::string>{"created http://webapps/web/a.html",
                                                          "released http://webapps/web/a.html",
                                                          "created http://webapps/web/b.html"}));
    // Two, not three: the client is asked about both Navigate calls, including the cancelled one,
    // but not about the page given to CreateBrowser.
    EXPECT_EQ(client->navigations.size(), 2u);
    EXPECT_FALSE(first->IsValid());
    EXPECT_EQ(first->GetGlobal(), nullptr);
    EXPECT_EQ(browser->main_frame()->GetURL(), "http://webapps/web/b.html");

    // Closing releases the live context and tells the client once. The caller's pointer still
    // works afterwards, but the browser reports itself invalid and has no host.
    fake.CloseBrowser(browser);
    fake.RunUntilIdle();
    EXPECT_EQ(client->closes, 1);
    EXPECT_EQ(renderer->events.back(), "released http://webapps/web/b.html");
    EXPECT_FALSE(browser->IsValid());
    EXPECT_EQ(browser->GetHost(), nullptr);
}

TEST_F(FakePlatformTest, ExtensionsGoOnlyIntoAllowedContextsAndPassDeclaredParameters) {
    ScriptExtension ext;
    ext.name = "v8/test";
    ext.object_name = "app";
    // Each entry is a function name with its parameter names. The length of that list decides how
    // many arguments the handler receives, whatever the page passes.
    ext.functions = {{"two", {"a", "b"}}, {"none", {}}, {"fail", {}}};
    ext.handler = std::make_shared<EchoHandler>();
    ext.allowed_url_prefixes = {"http://webapps/"};
    ASSERT_TRUE(fake.RegisterExtension(ext));
    EXPECT_FALSE(fake.RegisterExtension(ext));  // the name is taken

    auto browser = fake.CreateBrowser(client, "http://webapps/web/index.html");
    // Its URL does not start with the allowed prefix, so this frame must not receive the app
    // object although it belongs to the same browser.
    auto foreign = browser->CreateSubFrame("https://evil.example/");
    fake.RunUntilIdle();
    auto frame = browser->main_frame();

    // A null result marks a call that is expected to throw, whose value is not checked.
    struct Case {
        const char* path;
        int argc;
        const char* result;
        const char* exception;
    };
    // With one argument, {0} is padded to {0, undefined} and echoes as "two/2/undef"; with three,
    // {0, 1, 2} is cut to {0, 1} and echoes as "two/2".
    const Case cases[] = {
        {"app.two", 0, "two/2/undef", ""},  // missing parameters arrive as undefined
        {"app.two", 1, "two/2/undef", ""},
        {"app.two", 3, "two/2", ""},  // extra ones are dropped
        {"app.none", 2, "none/0", ""},
        {"app.fail", 0, nullptr, "Invalid method arguments"},
        {"app.missing", 0, nullptr, "TypeError: app.missing is not a function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.argc));
        ScriptValueList args;
        for (int i = 0; i < c.argc; ++i) args.push_back(ScriptValue::CreateInt(i));
        ScriptResult r = frame->Call(c.path, args);
        EXPECT_EQ(r.exception, c.exception);
        if (c.result) {
            ASSERT_TRUE(r.value);
            EXPECT_EQ(r.value->GetString(), c.result);
        }
    }
    // The whole app object is absent here, yet the error has the same form as for a single missing
    // function.
    EXPECT_EQ(foreign->Call("app.none").exception, "TypeError: app.none is not a function");
    EXPECT_FALSE(foreign->context()->GetGlobal()->HasValue("app"));
}

TEST_F(FakePlatformTest, PageFunctionsAndScriptValueKinds) {
    auto browser = fake.CreateBrowser(client, "http://webapps/");
    fake.RunUntilIdle();
    auto context = browser->main_frame()->context();
    int calls = 0;
    auto fn = MakePageFunction([&](const ScriptValueList& args) {
        ++calls;
        EXPECT_EQ(ScriptContext::GetCurrent(), context);
        return ScriptValue::CreateInt(static_cast<int>(args.size()));
    });
    std::string exception;
    auto r =
        fn->ExecuteFunctionWithContext(context, nullptr, {ScriptValue::CreateNull()}, &exception);
    ASSERT_TRUE(r);
    // A script null is still an argument, so the count is 1.
    EXPECT_EQ(r->GetInt(), 1);
    EXPECT_EQ(ScriptContext::GetCurrent(), nullptr);  // exited again
    auto thrower = MakeThrowingPageFunction("Error: boom");
    // A throw shows up as a null return with the text in exception, so callers must test the
    // result before using it.
    EXPECT_EQ(thrower->ExecuteFunctionWithContext(context, nullptr, {}, &exception), nullptr);
    EXPECT_EQ(exception, "Error: boom");

    // Numbers: integral values within 32 bits are ints, as in script engines.
    EXPECT_TRUE(ScriptValue::CreateDouble(3.0)->IsInt());
    EXPECT_FALSE(ScriptValue::CreateDouble(2.5)->IsInt());
    // 4294967296 is 2 to the power of 32: integral, but too large for a 32-bit int.
    EXPECT_FALSE(ScriptValue::CreateDouble(4294967296.0)->IsInt());
    // An int has no negative zero, so converting would lose the sign.
    EXPECT_FALSE(ScriptValue::CreateDouble(-0.0)->IsInt());
    EXPECT_TRUE(ScriptValue::CreateInt(3)->IsNumber());
    EXPECT_TRUE(ScriptValue::CreateArray(0)->IsObject());
    EXPECT_FALSE(ScriptValue::CreateString("1")->IsNumber());

    auto array = ScriptValue::CreateArray(1);
    EXPECT_TRUE(array->GetValue(0)->IsUndefined());
    // Writing index 2 of an array of length 1 extends it to length 3.
    EXPECT_TRUE(array->SetValue(2, ScriptValue::CreateBool(true)));
    EXPECT_EQ(array->GetArrayLength(), 3);
    auto object = ScriptValue::CreateObject();
    // Read-only bars both overwriting and deleting, and each refusal is reported by a false
    // return.
    EXPECT_TRUE(object->SetValue("fixed", ScriptValue::CreateInt(1), /*read_only=*/true));
    EXPECT_FALSE(object->SetValue("fixed", ScriptValue::CreateInt(2)));
    EXPECT_FALSE(object->DeleteValue("fixed"));

    // A call in a released context throws instead of running.
    browser->main_frame()->Navigate("http://webapps/next");
    fake.RunUntilIdle();
    EXPECT_EQ(fn->ExecuteFunctionWithContext(context, nullptr, {}, &exception), nullptr);
    // Still 1 from the first call: the call in the released context never reached the function.
    EXPECT_EQ(calls, 1);
}

// Answers every request with the URL it saw.
class EchoResource : public ResourceHandler {
  public:
    // Stores the body before deciding, since the later calls read it. A false return declines the
    // request, and the fetch then counts as not handled.
    bool ProcessRequest(const ResourceRequest& request) override {
        body_ = request.url;
        return request.url.find("decline") == std::string::npos;
    }
    void GetResponseHeaders(ResourceResponse& response, int64_t& length) override {
        response.mime_type = "text/plain";
        length = static_cast<int64_t>(body_.size());
    }
    bool ReadResponse(char* buffer, int to_read, int& read) override {
        read = static_cast<int>(std::min<std::size_t>(to_read, body_.size() - pos_));
        std::copy_n(body_.data() + pos_, read, buffer);
        pos_ += read;
        return read > 0;
    }

  private:
    std::string body_;
    std::size_t pos_ = 0;
};

class EchoFactory : public SchemeHandlerFactory {
  public:
    ResourceHandlerPtr Create(const BrowserPtr&, const FramePtr&, const std::string& scheme,
                              const ResourceRequest&) override {
        EXPECT_TRUE(CurrentlyOn(ThreadId::kIO));
        EXPECT_EQ(scheme, "tavapp");
        // A new handler for each request, because EchoResource keeps its body and read position.
        return std::make_shared<EchoResource>();
    }
};

class PrefixProvider : public ResourceProvider {
  public:
    // Returning true claims the request even if no handler was set. A "missing" URL is claimed
    // with an empty handler and so ends unhandled, while false leaves the request to others.
    bool OnRequest(const ResourceRequest& request, ResourceHandlerPtr* handler) override {
        if (request.url.rfind("http://webapps/", 0) != 0) return false;
        if (request.url.find("missing") == std::string::npos)
            *handler = std::make_shared<EchoResource>();
        return true;
    }
};

TEST_F(FakePlatformTest, FetchGoesThroughFilterProvidersAndSchemeFactories) {
    fake.RegisterSchemeHandlerFactory("tavapp", "webapps", std::make_shared<EchoFactory>());
    std::vector<std::string> filtered;
    fake.RunOn(ThreadId::kIO, [&] {
        // Returns each URL unchanged, so the filter only observes and the fetch results do not
        // depend on it.
        fake.GetResourceManager().SetUrlFilter([&](const std::string& url) {
            filtered.push_back(url);
            return url;
        });
        fake.GetResourceManager().AddProvider(std::make_shared<PrefixProvider>(), 0, "");
    });
    auto browser = fake.CreateBrowser(client, "http://webapps/web/index.html");
    fake.RunUntilIdle();
    auto frame = browser->main_frame();

    auto a = frame->Fetch("tavapp://webapps/web/x.html");
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.body, "tavapp://webapps/web/x.html");
    EXPECT_EQ(a.response.mime_type, "text/plain");
    // Here the factory's handler declines; on the next line no factory is registered for the host.
    // Both look the same to the caller.
    EXPECT_FALSE(frame->Fetch("tavapp://webapps/decline").handled);
    EXPECT_FALSE(frame->Fetch("tavapp://otherhost/x").handled);
    EXPECT_TRUE(frame->Fetch("http://webapps/page").handled);
    EXPECT_FALSE(frame->Fetch("http://webapps/missing").handled);
    EXPECT_FALSE(frame->Fetch("https://example.com/").handled);
    // One entry for each of the six fetches, including those meant for a scheme factory and those
    // nobody answers. Creating the browser adds none.
    EXPECT_EQ(filtered.size(), 6u);
}

TEST_F(FakePlatformTest, FocusTerminationCookiesAndHost) {
    auto browser = fake.CreateBrowser(client, "http://webapps/");
    fake.RunUntilIdle();
    browser->main_frame()->FocusNode(true, true);
    browser->main_frame()->FocusNode(false, true);
    fake.RunUntilIdle();
    EXPECT_EQ(renderer->events[renderer->events.size() - 2], "focus node editable");
    EXPECT_EQ(renderer->events.back(), "focus none");

    fake.TerminateRenderProcess(browser);
    fake.RunUntilIdle();
    EXPECT_EQ(client->terminations, 1);
    // Losing the renderer takes the context away but leaves the browser open, as its host is still
    // there further down.
    EXPECT_EQ(browser->main_frame()->context(), nullptr);

    CookieStore* cookies = fake.GetCookieStore();
    EXPECT_TRUE(cookies->SetCookie("http://webapps/", {"a", "1", "", "/"}));
    EXPECT_TRUE(cookies->SetCookie("https://login.example.com/", {"b", "2", "", "/"}));
    EXPECT_FALSE(cookies->SetCookie("not a url", {"c", "3", "", "/"}));
    // The cookie was set for "/" and is found through "/x", so the match is not on the exact URL,
    // and the other host's cookie survives. The empty URL then matches whatever is left.
    EXPECT_EQ(cookies->DeleteCookies("http://webapps/x", ""), 1);
    EXPECT_EQ(cookies->DeleteCookies("", ""), 1);
    EXPECT_TRUE(cookies->GetAllCookies().empty());

    ASSERT_NE(browser->GetHost(), nullptr);
    browser->GetHost()->Show(ShowCommand::kMinimize);
    // The host logs the numeric value of the command, so kMinimize appears as 6.
    EXPECT_EQ(browser->host()->calls, (std::vector<std::string>{"Show(6)"}));
    auto headless = fake.CreateBrowser(client, "http://webapps/", /*with_host=*/false);
    EXPECT_EQ(headless->GetHost(), nullptr);
}

}  // namespace
}  // namespace tav::browser
