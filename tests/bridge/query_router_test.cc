/*
 * These tests run both halves of the query router, renderer and browser side, in one process on a
 * fake platform. A call to tavQuery in a fake frame becomes a message to the browser side, goes to
 * the recording handler, and its answer travels back to page functions that log what they hear.
 * Work posted to the fake's threads waits until a test runs it, so a test can slip a navigation, a
 * cancel or a renderer's end between two steps. The pending counts on both sides then show whether
 * a query was forgotten where it should be.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/browser/fake/fake_platform.h"
#include "platform/browser/page_call.h"
#include "tavurin/bridge/js_query_router_browser_side.h"
#include "tavurin/bridge/js_query_router_renderer_side.h"
#include "tavurin/bridge/web_app_origin.h"

namespace {

using namespace tav::browser;
using Callback = JsQueryRouterBrowserSide::CallbackPtr;

// The renderer's delegate that hosts the router (as the client renderer does).
class RouterRenderer : public RenderProcessHandler {
  public:
    // The router is null until this runs, and the overrides below use it unchecked, so the
    // renderer has to be initialized before a context or a message reaches it.
    void OnWebKitInitialized() override {
        router = JsQueryRouterRendererSide::Create(JsQueryRouterConfig());
    }
    void OnContextCreated(const BrowserPtr& b, const FramePtr& f,
                          const ScriptContextPtr& c) override {
        router->OnContextCreated(b, f, c);
    }
    void OnContextReleased(const BrowserPtr& b, const FramePtr& f,
                           const ScriptContextPtr& c) override {
        router->OnContextReleased(b, f, c);
    }
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId s,
                                  const ProcessMessagePtr& m) override {
        return router->OnProcessMessageReceived(b, f, s, m);
    }
    std::shared_ptr<JsQueryRouterRendererSide> router;
};

// The client handler's part of the browser side.
class RouterClient : public BrowserClient {
  public:
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId s,
                                  const ProcessMessagePtr& m) override {
        return router->OnProcessMessageReceived(b, f, s, m);
    }
    // The router hears of the navigation first, so that it can cancel the queries the old document
    // left; the false result lets the navigation go on.
    bool OnBeforeBrowse(const BrowserPtr& b, const FramePtr& f, const std::string&) override {
        router->OnBeforeBrowse(b, f);
        return false;
    }
    void OnBeforeClose(const BrowserPtr& b) override { router->OnBeforeClose(b); }
    void OnRenderProcessTerminated(const BrowserPtr& b, bool) override {
        router->OnRenderProcessTerminated(b);
    }
    // Both sides start from a default config, which is what makes their message names agree;
    // changing one side's config alone would leave its messages unrecognized by the other.
    std::shared_ptr<JsQueryRouterBrowserSide> router =
        JsQueryRouterBrowserSide::Create(JsQueryRouterConfig());
};

// A handler that keeps the front end's origin rule and remembers what it took.
class RecordingHandler : public JsQueryRouterBrowserSide::Handler {
  public:
    // A refusal returns before anything is recorded, so seen, ids and callbacks stay in step:
    // index i is the same accepted query in all three. "Echo" is answered inside this call, before
    // true is returned; a query of another name stays pending until the test uses the stored
    // callback.
    bool OnQuery(const BrowserPtr&, const FramePtr& frame, int64_t query_id,
                 const std::string& request, bool persistent, const std::string& parameters,
                 const Callback& callback) override {
        EXPECT_TRUE(frame);
        EXPECT_TRUE(CurrentlyOn(ThreadId::kUI));
        if (!tav::bridge::IsWebAppUrl(frame->GetURL()) || request == "Unknown.Name") return false;
        // "Echo" with parameters {"a":1} is remembered as Echo|{"a":1}; a persistent "Watch"
        // without parameters becomes Watch||p.
        seen.push_back(request + "|" + parameters + (persistent ? "|p" : ""));
        ids.push_back(query_id);
        callbacks.push_back(callback);
        if (request == "Echo") callback->Success(parameters);
        return true;
    }
    // Ids are kept in the order of cancellation, so a test can compare this list directly with ids
    // when all accepted queries were canceled in order.
    void OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t query_id) override {
        canceled.push_back(query_id);
    }
    std::vector<std::string> seen;
    std::vector<int64_t> ids;
    std::vector<Callback> callbacks;
    std::vector<int64_t> canceled;
};

// What the page's callbacks received.
struct PageLog {
    std::vector<std::string> events;
};

class QueryRouterTest : public ::testing::Test {
  protected:
    // The order matters: the render process handler has to be in place before the renderer is
    // initialized, or no renderer-side router would be made, and the idle run finishes the
    // browser's creation before its main frame is used.
    void SetUp() override {
        fake.SetRenderProcessHandler(renderer);
        fake.InitializeRenderer();
        client->router->AddHandler(&handler, false);
        browser = fake.CreateBrowser(client, "http://webapps/web/index.html");
        fake.RunUntilIdle();
        frame = browser->main_frame();
    }
    // As the client handler does when its last browser has closed (UI thread): the pending
    // queries' callbacks let go of the router.
    void TearDown() override {
        // A test may have removed the handler already; the result is ignored here, so a second
        // removal does no harm.
        fake.RunOn(ThreadId::kUI, [this] { client->router->RemoveHandler(&handler); });
        // Null for the browser and for the handler means no filter, so this counts the pending
        // queries of the whole router.
        EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 0);
    }

    // tavQuery({request, parameters, persistent, onSuccess, onFailure}) from a frame.
    ScriptResult Query(const FakeFramePtr& f, const std::string& request,
                       const std::string& parameters = "", bool persistent = false) {
        // The call returns at once with the query's id or the exception; the answer comes later
        // through the two page functions. Empty parameters and a false persistent are left out of
        // the object, which also tests that both members are optional.
        auto object = ScriptValue::CreateObject();
        object->SetValue("request", ScriptValue::CreateString(request));
        if (!parameters.empty())
            object->SetValue("parameters", ScriptValue::CreateString(parameters));
        if (persistent) object->SetValue("persistent", ScriptValue::CreateBool(true));
        // Answers are logged as "ok:" plus the text, failures as "fail:" plus code and message, so
        // Failure(7, "done") reads fail:7:done. Both functions capture the fixture and must not
        // run after it is gone.
        object->SetValue("onSuccess", MakePageFunction([this](const ScriptValueList& a) {
                             page.events.push_back("ok:" + a.at(0)->GetString());
                             return nullptr;
                         }));
        object->SetValue("onFailure", MakePageFunction([this](const ScriptValueList& a) {
                             page.events.push_back("fail:" + std::to_string(a.at(0)->GetInt()) +
                                                   ":" + a.at(1)->GetString());
                             return nullptr;
                         }));
        return f->Call("tavQuery", {object});
    }
    // Taking the messages empties the log, so a later call lists just what was sent since. It does
    // not hold up delivery: messages already taken still arrive on the next run.
    std::vector<std::string> SentNames() {
        std::vector<std::string> names;
        for (const auto& m : fake.TakeSentMessages()) names.push_back(m.name);
        return names;
    }

    // Declared first and therefore destroyed last, after the browser, the frame and the handlers
    // that were registered with it.
    FakePlatform fake;
    std::shared_ptr<RouterRenderer> renderer = std::make_shared<RouterRenderer>();
    std::shared_ptr<RouterClient> client = std::make_shared<RouterClient>();
    RecordingHandler handler;
    FakeBrowserPtr browser;
    FakeFramePtr frame;
    PageLog page;
};

// Code -1 and this text, in the form Query logs failures. The same answer stands for a refused
// query, a missing or removed handler, a cancel from the browser side and an answer that is too
// large.
const char kRouterCanceled[] = "fail:-1:The query has been canceled";

TEST_F(QueryRouterTest, WrongCallsThrowTheirTextsAndSendNothing) {
    auto obj = [](std::initializer_list<std::pair<const char*, ScriptValuePtr>> members) {
        auto o = ScriptValue::CreateObject();
        for (const auto& [k, v] : members) o->SetValue(k, v);
        return o;
    };
    auto str = [](const char* s) { return ScriptValue::CreateString(s); };
    auto num = [] { return ScriptValue::CreateInt(1); };
    // The open quote is closed by the text each row appends: member + "request' is required" gives
    // object member 'request' is required.
    const std::string member = "Invalid arguments; object member '";
    struct Case {
        ScriptValueList args;
        std::string exception;
    };
    // The two-object row shows that the number of arguments is checked even if both objects are
    // valid. The row with a wrong onSuccess and a wrong onFailure expects the onSuccess text,
    // which fixes the order of those two checks.
    const Case cases[] = {
        {{}, "Invalid arguments; expecting a single object"},
        {{str("x")}, "Invalid arguments; expecting a single object"},
        {{obj({{"request", str("a")}}), obj({{"request", str("a")}})},
         "Invalid arguments; expecting a single object"},
        {{obj({{"request", num()}})}, member + "request' is required and must have type string"},
        {{obj({})}, member + "request' is required and must have type string"},
        {{obj({{"request", str("a")}, {"onSuccess", num()}, {"onFailure", num()}})},
         member + "onSuccess' must have type function"},
        {{obj({{"request", str("a")}, {"onFailure", str("f")}})},
         member + "onFailure' must have type function"},
        {{obj({{"request", str("a")}, {"persistent", num()}})},
         member + "persistent' must have type boolean"},
        {{obj({{"request", str("a")}, {"parameters", num()}})},
         member + "parameters' must have type string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exception);
        EXPECT_EQ(frame->Call("tavQuery", c.args).exception, c.exception);
    }
    EXPECT_EQ(frame->Call("tavQueryCancel", {}).exception,
              "Invalid arguments; expecting a single integer");
    EXPECT_EQ(frame->Call("tavQueryCancel", {str("1")}).exception,
              "Invalid arguments; expecting a single integer");
    // A number with a fraction is refused as well; being numeric is not enough for an id.
    EXPECT_EQ(frame->Call("tavQueryCancel", {ScriptValue::CreateDouble(1.5)}).exception,
              "Invalid arguments; expecting a single integer");
    // The arguments are checked in the renderer, before a message is made, so the browser side
    // hears nothing of these calls.
    EXPECT_TRUE(SentNames().empty());
    // The functions cannot be replaced by the page.
    EXPECT_FALSE(frame->context()->GetGlobal()->SetValue("tavQuery", num()));
}

// An answer the road to the renderer cannot carry fails the query as one that cannot be made;
// a failure and a small answer arrive as they are.
TEST_F(QueryRouterTest, AnswerTooLargeForTheRendererFailsTheQuery) {
    fake.SetRendererMessageLimit(1 << 20);
    // Echo returns its parameters, so these 2 << 20 = 2097152 characters come back as an answer
    // twice the limit of 1 << 20 = 1048576.
    Query(frame, "Echo", std::string(2 << 20, 'a'));
    Query(frame, "Echo", "small");
    fake.RunUntilIdle();
    // The failure takes the place of the large answer, ahead of the small one sent after it, and
    // the small one is not held back by it.
    EXPECT_EQ(page.events, (std::vector<std::string>{kRouterCanceled, "ok:small"}));
    EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 0);
    EXPECT_EQ(renderer->router->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(QueryRouterTest, AcceptedQueryIsAnsweredOnceAfterOnQueryReturned) {
    // A second frame gives a second script context, needed to show that ids are counted across
    // contexts and not anew in each.
    auto sub = browser->CreateSubFrame("tavapp://webapps/web/inner.html");
    fake.RunUntilIdle();
    ScriptResult r = Query(frame, "Echo", "{\"a\":1}");
    ASSERT_FALSE(r.threw()) << r.exception;
    EXPECT_EQ(r.value->GetInt(), 1);
    EXPECT_EQ(Query(sub, "Echo").value->GetInt(), 2);  // ids count across contexts
    // Nothing has run since the two calls, so no answer can be here yet: tavQuery does not call
    // back into the page while it is still being called.
    EXPECT_TRUE(page.events.empty());
    fake.RunUntilIdle();
    // The second query had no parameters, so its echo is the empty text and the event is a bare
    // "ok:".
    EXPECT_EQ(page.events, (std::vector<std::string>{"ok:{\"a\":1}", "ok:"}));
    EXPECT_EQ(handler.seen, (std::vector<std::string>{"Echo|{\"a\":1}", "Echo|"}));
    EXPECT_EQ(handler.ids, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 0);
    EXPECT_EQ(renderer->router->GetPendingCount(nullptr, nullptr), 0);

    // The wire format of a query.
    Query(frame, "Later", "p");
    // The message is in the log as soon as tavQuery returns. The log still holds the messages of
    // the two earlier queries, hence back() and not the first entry.
    auto sent = fake.TakeSentMessages();
    ASSERT_EQ(sent.back().name, "tavQueryMsg");
    const ListValue& args = sent.back().args;
    EXPECT_EQ(args.GetSize(), 8u);
    EXPECT_EQ(args.GetInt(0), static_cast<int32_t>(frame->GetIdentifier()));
    EXPECT_EQ(args.GetInt(1), 0);
    EXPECT_TRUE(args.GetBool(2));
    EXPECT_EQ(args.GetInt(3), 1);  // the first context that asked
    // The query id: 1 and 2 went to the two Echo calls above, so this third query gets 3.
    EXPECT_EQ(args.GetInt(4), 3);
    EXPECT_EQ(args.GetString(5), "Later");
    EXPECT_FALSE(args.GetBool(6));
    EXPECT_EQ(args.GetString(7), "p");
    // The handler takes "Later" and leaves it unanswered; the removal in TearDown is what ends it.
    fake.RunUntilIdle();
}

TEST_F(QueryRouterTest, RefusedQueriesFailWithTheCanceledAnswer) {
    // The handler returns false for this name although the origin is accepted, so the refusal
    // comes from the request alone.
    Query(frame, "Unknown.Name");
    fake.RunUntilIdle();
    EXPECT_EQ(page.events, (std::vector<std::string>{kRouterCanceled}));

    // Foreign origins keep their check: the handler does not take them.
    page.events.clear();
    // Only the scheme differs from the start page, https in place of http, and that is enough to
    // make the origin foreign.
    frame->Navigate("https://webapps/web/index.html");
    fake.RunUntilIdle();
    Query(frame, "Echo");
    fake.RunUntilIdle();
    EXPECT_EQ(page.events, (std::vector<std::string>{kRouterCanceled}));

    // Without any handler nobody is asked.
    page.events.clear();
    client->router->RemoveHandler(&handler);
    // Back on an accepted origin, so that the missing handler is the one reason left for the
    // failure.
    frame->Navigate("http://webapps/web/index.html");
    fake.RunUntilIdle();
    Query(frame, "Echo");
    fake.RunUntilIdle();
    EXPECT_EQ(page.events, (std::vector<std::string>{kRouterCanceled}));
    // The list is not cleared between the three parts, so this covers them all.
    EXPECT_TRUE(handler.seen.empty());
}

TEST_F(QueryRouterTest, QueryOfAFrameThatIsGoneNeverReachesAHandler) {
    auto sub = browser->CreateSubFrame("http://webapps/web/inner.html");
    fake.RunUntilIdle();
    Query(sub, "Echo");
    // Removed while the query is sent but unread on the browser side. Running everything at once
    // here could let the query reach the handler first and the test would miss its moment.
    browser->RemoveFrame(sub->GetIdentifier());
    fake.RunPending(ThreadId::kRenderer);  // the frame goes before the UI thread reads the query
    fake.RunUntilIdle();
    EXPECT_TRUE(handler.seen.empty());
    EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(QueryRouterTest, PersistentQueryTakesManySuccessesUntilAFailure) {
    Query(frame, "Watch", "", /*persistent=*/true);
    Query(frame, "Once");
    fake.RunUntilIdle();
    ASSERT_EQ(handler.callbacks.size(), 2u);
    // These are references into the handler's vector; another accepted query would append to it
    // and could leave them dangling, so send none while they are in use.
    auto& watch = handler.callbacks[0];
    auto& once = handler.callbacks[1];
    // A success leaves a persistent query attached, so all three arrive; the failure below ends
    // it, and the success after that is dropped.
    for (const char* r : {"1", "2", "3"}) watch->Success(r);
    watch->Failure(7, "done");
    watch->Success("ignored");
    once->Success("a");
    // The first success used up this query, so neither a second success nor a failure gets
    // through.
    once->Success("ignored");
    once->Failure(1, "ignored");
    fake.RunUntilIdle();
    EXPECT_FALSE(once->IsAttached());
    EXPECT_FALSE(watch->IsAttached());
    // The events follow the order in which the callbacks were used, across both queries.
    EXPECT_EQ(page.events,
              (std::vector<std::string>{"ok:1", "ok:2", "ok:3", "fail:7:done", "ok:a"}));
    EXPECT_EQ(client->router->GetPendingCount(browser, nullptr), 0);
    EXPECT_EQ(renderer->router->GetPendingCount(browser, nullptr), 0);
}

TEST_F(QueryRouterTest, AnswerFromAWorkerThreadTravelsThroughTheUiThread) {
    Query(frame, "Slow");
    fake.RunUntilIdle();
    ASSERT_EQ(handler.callbacks.size(), 1u);
    // The lambda holds its own copy of the callback pointer. Joining before the check below makes
    // it certain that Success has returned, so the empty log proves it only posted the answer and
    // called no page function on the worker.
    std::thread worker([cb = handler.callbacks[0]] { cb->Success("late"); });
    worker.join();
    EXPECT_TRUE(page.events.empty());
    fake.RunUntilIdle();
    EXPECT_EQ(page.events, (std::vector<std::string>{"ok:late"}));
}

TEST_F(QueryRouterTest, CancelByThePage) {
    // Ids start at 1, so 0 names no query; in a cancel message 0 has a meaning of its own, all
    // requests of the context. 42 was not given out yet.
    EXPECT_FALSE(frame->Call("tavQueryCancel", {ScriptValue::CreateInt(0)}).value->GetBool());
    EXPECT_FALSE(frame->Call("tavQueryCancel", {ScriptValue::CreateInt(42)}).value->GetBool());
    int id = Query(frame, "Slow").value->GetInt();
    fake.RunUntilIdle();
    // Clears the query's own message from the log, so that what is taken below comes from the
    // cancel calls alone.
    fake.TakeSentMessages();
    EXPECT_TRUE(frame->Call("tavQueryCancel", {ScriptValue::CreateInt(id)}).value->GetBool());
    // The renderer forgets the query at the first cancel, so the second finds nothing, returns
    // false and sends no message; that is why exactly one is counted below.
    EXPECT_FALSE(frame->Call("tavQueryCancel", {ScriptValue::CreateInt(id)}).value->GetBool());
    auto sent = fake.TakeSentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "tavQueryCancelMsg");
    EXPECT_EQ(sent[0].args.GetInt(1), id);
    fake.RunUntilIdle();
    // One query was taken, so equal lists mean the handler was told once, with the id it had been
    // given.
    EXPECT_EQ(handler.canceled, handler.ids);
    handler.callbacks[0]->Success("too late");  // detached
    fake.RunUntilIdle();
    EXPECT_TRUE(page.events.empty());
}

TEST_F(QueryRouterTest, NavigationCancelsTheDocumentsQueriesSilently) {
    Query(frame, "Slow");
    Query(frame, "Slow");
    auto sub = browser->CreateSubFrame("http://webapps/web/inner.html");
    fake.RunUntilIdle();
    // Two queries belong to the main frame's document and one to the sub-frame's, three for the
    // browser in all.
    Query(sub, "Slow");
    fake.RunUntilIdle();
    fake.TakeSentMessages();

    // A sub-frame's navigation leaves the browser's queries pending on the browser side.
    client->router->OnBeforeBrowse(browser, sub);
    EXPECT_EQ(client->router->GetPendingCount(browser, nullptr), 3);

    frame->Navigate("http://webapps/web/next.html");
    fake.RunUntilIdle();
    auto sent = fake.TakeSentMessages();
    ASSERT_EQ(sent.size(), 1u);  // one cancel for both of the old document's requests
    EXPECT_EQ(sent[0].name, "tavQueryCancelMsg");
    // Where a cancel by the page carries the query's id, 0 stands for all of the context's
    // requests, so two queries need one message.
    EXPECT_EQ(sent[0].args.GetInt(1), 0);
    EXPECT_EQ(handler.canceled.size(), 3u);  // the main frame's navigation took the sub-frame's too
    EXPECT_TRUE(page.events.empty());        // nobody is answered
    EXPECT_EQ(renderer->router->GetPendingCount(browser, nullptr),
              1);  // the sub-frame's document lives on

    // A release with nothing pending sends nothing.
    frame->Navigate("http://webapps/web/third.html");
    fake.RunUntilIdle();
    EXPECT_TRUE(SentNames().empty());
}

TEST_F(QueryRouterTest, AnswerAfterTheContextWentCallsNothing) {
    Query(frame, "Slow");
    fake.RunUntilIdle();
    auto cb = handler.callbacks[0];
    // The answer is on its way when the document goes.
    cb->Success("x");
    // Running the UI thread alone sends the answer off but leaves it unread in the renderer, so
    // the navigation overtakes it.
    fake.RunPending(ThreadId::kUI);
    frame->Navigate("http://webapps/web/next.html");
    fake.RunUntilIdle();
    EXPECT_TRUE(page.events.empty());
}

TEST_F(QueryRouterTest, RemoveHandlerAndCancelPendingAnswerTheRenderer) {
    Query(frame, "Slow");
    Query(frame, "Slow");
    fake.RunUntilIdle();
    RecordingHandler stranger;
    // A handler that was not added is not found, and the pending queries of the others are left
    // alone.
    EXPECT_FALSE(client->router->RemoveHandler(&stranger));
    EXPECT_FALSE(client->router->AddHandler(&handler, true));  // already there
    // The second argument filters by handler: both queries were accepted by this one.
    EXPECT_EQ(client->router->GetPendingCount(nullptr, &handler), 2);
    EXPECT_TRUE(client->router->RemoveHandler(&handler));
    fake.RunUntilIdle();
    // Unlike a navigation, removing the handler leaves the page alive and waiting, so the page is
    // answered and the handler is told too.
    EXPECT_EQ(page.events, (std::vector<std::string>{kRouterCanceled, kRouterCanceled}));
    EXPECT_EQ(handler.canceled.size(), 2u);

    // CancelPending from another thread moves itself to the UI thread.
    client->router->AddHandler(&handler, false);
    Query(frame, "Slow");
    fake.RunUntilIdle();
    std::thread worker([r = client->router, b = browser] { r->CancelPending(b, nullptr); });
    worker.join();
    // The worker is done, yet the query is still pending: the cancel waits as a task for the UI
    // thread.
    EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 1);
    fake.RunUntilIdle();
    EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 0);
    // Two failures from the removal plus one from this cancel.
    EXPECT_EQ(page.events.size(), 3u);
}

TEST_F(QueryRouterTest, ClosingTheBrowserDropsItsQueries) {
    Query(frame, "Slow");
    fake.RunUntilIdle();
    fake.CloseBrowser(browser);
    fake.RunUntilIdle();
    // The document is gone with its browser, so the handler hears of the cancel and the page hears
    // nothing.
    EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 0);
    EXPECT_EQ(handler.canceled.size(), 1u);
    EXPECT_TRUE(page.events.empty());
}

// The renderer ends while a query runs, or just after it was answered; the page script sends
// the query again with the key of its call to the renderer that takes over. The handler does
// the work once, and the query sent again hears what became of it, once. An answer that comes
// between the end and the sending again is kept, not sent: the ids it would go to were the
// ended renderer's, and the renderer that takes over gives the same ids to calls of its own.
TEST_F(QueryRouterTest, QuerySentAgainWithItsKeyAfterTheRendererEndedDoesItsWorkOnce) {
    enum class Answered { kBeforeTheEnd, kBeforeSentAgain, kAfterSentAgain };
    struct Case {
        const char* moment;
        Answered answered;
        bool fails;
    };
    const Case cases[] = {
        {"still running", Answered::kAfterSentAgain, false},
        {"still running, then failing", Answered::kAfterSentAgain, true},
        {"answered before it was sent again", Answered::kBeforeSentAgain, false},
        {"failed before it was sent again", Answered::kBeforeSentAgain, true},
        {"answered just before", Answered::kBeforeTheEnd, false},
        {"failed just before", Answered::kBeforeTheEnd, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        // Keys run from document.1 to document.6, one per case, so no case can meet the outcome
        // kept for another.
        const std::string key = "document." + std::to_string(++n);
        auto answer = [&c, &key](const Callback& callback) {
            if (c.fails) {
                callback->Failure(7, "no room");
            } else {
                callback->Success("uuid of " + key);
            }
        };
        const std::string expected = c.fails ? "fail:7:no room" : "ok:uuid of " + key;
        handler.seen.clear();
        handler.callbacks.clear();
        handler.canceled.clear();
        {
            // The braces end the key's scope right after the query is sent, so it marks this one
            // call and nothing that runs later.
            PageCallScope call(key);
            Query(frame, "Exam.Save");
        }
        fake.RunUntilIdle();
        ASSERT_EQ(handler.callbacks.size(), 1u);
        const Callback first = handler.callbacks[0];
        // What the query sent again has to hear. If the first one was answered before the end,
        // this becomes the text it really heard, so both must hear the same.
        std::string heard = expected;
        if (c.answered == Answered::kBeforeTheEnd) {
            answer(first);
            fake.RunUntilIdle();
            ASSERT_EQ(page.events.size(), 1u);  // (a renderer that ended hears nothing)
            heard = page.events[0];
            page.events.clear();
        }
        // Only the browser side is told. The fake's page and its functions stay, so an answer sent
        // to the old ids would show up in the log.
        fake.RunOn(ThreadId::kUI, [this] { client->router->OnRenderProcessTerminated(browser); });
        fake.RunUntilIdle();
        // A query with a key outlives its renderer: the handler is not told to stop and its
        // callback stays usable.
        EXPECT_TRUE(handler.canceled.empty());
        if (c.answered == Answered::kBeforeSentAgain) {
            answer(first);
            fake.RunUntilIdle();
            EXPECT_TRUE(page.events.empty()) << "sent to the ended renderer's ids";
            page.events.clear();
        }
        {
            PageCallScope call(key);
            Query(frame, "Exam.Save");
        }
        fake.RunUntilIdle();
        if (c.answered == Answered::kAfterSentAgain) {
            // The callback came with the first query, yet its answer now has to go to the id of
            // the one sent again.
            answer(first);
            fake.RunUntilIdle();
        }
        // The handler saw one query for two sendings, and the page logs one answer, not one for
        // each id.
        EXPECT_EQ(handler.seen.size(), 1u);
        EXPECT_EQ(page.events, (std::vector<std::string>{heard}));
        EXPECT_EQ(client->router->GetPendingCount(browser, nullptr), 0);
        page.events.clear();
    }

    // Another key is another call: its work is done.
    {
        PageCallScope call("document.other");
        Query(frame, "Echo", "again");
    }
    fake.RunUntilIdle();
    EXPECT_EQ(handler.seen.back(), "Echo|again");
    EXPECT_EQ(page.events, (std::vector<std::string>{"ok:again"}));
}

// A query without a key, and a persistent one (it answers many times), end with the renderer
// as before; the persistent one sent again starts anew.
TEST_F(QueryRouterTest, QueriesWithoutAKeyAndPersistentOnesEndWithTheRenderer) {
    Query(frame, "Slow");
    {
        PageCallScope call("document.watch");
        Query(frame, "Watch", "", /*persistent=*/true);
    }
    fake.RunUntilIdle();
    fake.RunOn(ThreadId::kUI, [this] { client->router->OnRenderProcessTerminated(browser); });
    fake.RunUntilIdle();
    // Both were canceled, in the order they were taken: the key does not save the persistent one.
    EXPECT_EQ(handler.canceled, handler.ids);
    EXPECT_EQ(client->router->GetPendingCount(browser, nullptr), 0);
    {
        PageCallScope call("document.watch");
        Query(frame, "Watch", "", /*persistent=*/true);
    }
    fake.RunUntilIdle();
    // Slow and Watch before the end, and Watch once more after it: 2 + 1 = 3.
    EXPECT_EQ(handler.seen.size(), 3u);
    EXPECT_TRUE(page.events.empty());
}

TEST(QueryRouterConfigTest, EmptyNamesMakeNoRouter) {
    JsQueryRouterConfig config;
    EXPECT_EQ(config.QueryMessageName(), "tavQueryMsg");
    EXPECT_EQ(config.CancelMessageName(), "tavQueryCancelMsg");
    // One empty name is enough, and the browser side refuses it too although this function lives
    // in the page, so the two sides agree on which configs are usable.
    config.cancelFunctionName.clear();
    EXPECT_EQ(JsQueryRouterRendererSide::Create(config), nullptr);
    EXPECT_EQ(JsQueryRouterBrowserSide::Create(config), nullptr);
}

}  // namespace
