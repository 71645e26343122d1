/*
 * Sends queries from a fake page through the router to the query handlers and checks what the
 * page's callbacks receive. A query starts in the renderer, crosses to the UI thread where a
 * handler takes it, and may go on to the network thread. These threads move only when the test
 * pumps them, which lets a test stop a query halfway. The runner, the router and its handlers are
 * shared by the queries of one test, and handlers are added and removed on the UI thread once the
 * browser runs. The last tests call the rectangle, parameter and rounding helpers directly,
 * without a browser.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/browser/fake/fake_platform.h"
#include "platform/browser/script_value.h"
#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/tav_query_message.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/bridge/tav_query_window.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/bridge/renderer_delegate_host.h"

namespace {

using namespace tav::browser;
using tav::bridge::QueryParams;

// The client handler's part: the browser side of the query router with the system's handlers,
// which serve `runner` (none when null).
class QueryClient : public BrowserClient {
  public:
    explicit QueryClient(TavRunner* runner) { Serve(runner); }
    // The handlers serve `runner` from now on: the old ones are replaced.
    void Serve(TavRunner* runner) {
        // The router was given plain pointers, so the old handlers must leave it before clear()
        // destroys them. On the first call, from the constructor, the set is empty and the loop
        // does nothing.
        for (auto& h : handlers) router->RemoveHandler(h.get());
        handlers.clear();
        CreateQueryMessageHandlers(handlers, runner);
        for (auto& h : handlers) router->AddHandler(h.get(), false);
    }
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId s,
                                  const ProcessMessagePtr& m) override {
        return router->OnProcessMessageReceived(b, f, s, m);
    }
    void OnBeforeClose(const BrowserPtr& b) override { router->OnBeforeClose(b); }
    std::shared_ptr<JsQueryRouterBrowserSide> router = JsQueryRouterBrowserSide::Create({});
    QueryHandlerSet handlers;
};

class QueryHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler must be in place before the renderer is initialised, and the renderer before
        // the first page opens, because tavQuery reaches the page through it.
        fake.SetRenderProcessHandler(host);
        fake.InitializeRenderer();
        browser = Open("http://webapps/web/index.html");
    }
    void TearDown() override {
        // Takes the handlers out on the UI thread, then pumps, so that work still queued runs
        // while the runner, router and browser exist.
        fake.RunOn(ThreadId::kUI, [this] {
            for (auto& h : client->handlers) client->router->RemoveHandler(h.get());
        });
        fake.RunUntilIdle();
    }
    FakeBrowserPtr Open(const std::string& url, bool with_host = true) {
        auto b = fake.CreateBrowser(client, url, with_host);
        // Lets the page finish opening, so that callers can use its main frame straight away.
        fake.RunUntilIdle();
        return b;
    }
    // Runs one query to its end and returns what the page's callbacks received.
    std::string Query(const std::string& request, const std::string& parameters = "",
                      FakeBrowserPtr b = nullptr) {
        // Stays "(none)" when neither callback runs, so an unanswered query shows up as a plain
        // mismatch.
        std::string answer = "(none)";
        Ask(request, parameters, b, answer);
        // The callbacks write into the local string, so the pumping has to happen before this
        // method returns.
        fake.RunUntilIdle();
        return answer;
    }
    // The page sends the query; `answer` receives what its callbacks are given once the
    // threads are pumped.
    void Ask(const std::string& request, const std::string& parameters, FakeBrowserPtr b,
             std::string& answer) {
        // Null stands for the browser opened in SetUp.
        if (!b) b = browser;
        answer = "(none)";
        auto object = ScriptValue::CreateObject();
        object->SetValue("request", ScriptValue::CreateString(request));
        object->SetValue("parameters", ScriptValue::CreateString(parameters));
        // The capture refers to the caller's string, not to anything local to Ask, so the
        // callbacks still work after Ask has returned. The caller must keep that string alive
        // until the threads have been pumped.
        object->SetValue("onSuccess", MakePageFunction([&](const ScriptValueList& a) {
                             answer = "ok:" + a.at(0)->GetString();
                             return nullptr;
                         }));
        object->SetValue("onFailure", MakePageFunction([&](const ScriptValueList& a) {
                             answer = "fail:" + std::to_string(a.at(0)->GetInt()) + ":" +
                                      a.at(1)->GetString();
                             return nullptr;
                         }));
        // The call only starts the query. An exception here means the page function itself refused
        // the arguments; a failed query arrives through onFailure instead.
        ScriptResult r = b->main_frame()->Call("tavQuery", {object});
        EXPECT_FALSE(r.threw()) << r.exception;
    }

    // Declared before client, whose initialiser takes the runner's pointer. Members are built in
    // this order and destroyed in reverse, so the client also goes first.
    std::unique_ptr<TavRunner> runner = std::make_unique<TavRunner>();
    FakePlatform fake;
    std::shared_ptr<bridgetest::DelegateHost> host = std::make_shared<bridgetest::DelegateHost>();
    std::shared_ptr<QueryClient> client = std::make_shared<QueryClient>(runner.get());
    FakeBrowserPtr browser;
};

// What the page receives when no handler takes its query.
const char kCanceled[] = "fail:-1:The query has been canceled";

TEST_F(QueryHandlerTest, OnlyFrontEndFramesAndExactNamesAreTaken) {
    struct Case {
        const char* url;
        const char* request;
        std::string answer;
    };
    const Case cases[] = {
        {"http://webapps/web/index.html", "Eval.GetCurUserId", "ok:{\"userId\":-1}"},
        {"tavapp://webapps/web/exam.tpl?id=1", "Eval.GetCurUserId", "ok:{\"userId\":-1}"},
        {"https://webapps/web/index.html", "Eval.GetCurUserId", kCanceled},
        {"http://webappsx/web/index.html", "Eval.GetCurUserId", kCanceled},
        {"http://evil.example/?http://webapps/", "Window.Minimize", kCanceled},
        {"http://webapps/web/index.html", "window.minimize", kCanceled},
        {"http://webapps/web/index.html", "Eval.GetCurUserId ", kCanceled},
        {"http://webapps/web/index.html", "No.Such.Request", kCanceled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.request);
        // Each row opens a browser of its own, because the address of the asking frame decides.
        EXPECT_EQ(Query(c.request, "", Open(c.url)), c.answer);
    }
}

TEST_F(QueryHandlerTest, WithoutTheServiceObjectEveryQueryIsStillAnswered) {
    // The handlers are replaced before the runner is destroyed, so none of those in use points at
    // it afterwards.
    fake.RunOn(ThreadId::kUI, [this] { client->Serve(nullptr); });
    runner.reset();
    EXPECT_EQ(Query("Eval.GetCurUserId"), "fail:-1:服务未就绪");
    EXPECT_EQ(Query("Upload.HasUploadTestScore"), "fail:-1:服务未就绪");
    // The window requests and the cookie deletion do without it.
    EXPECT_EQ(Query("Window.Minimize"), "ok:");
    EXPECT_EQ(Query("Cookies.DeleteAllCookies"), "ok:");
    // Failed queries count as answered too: nothing may stay pending in the router.
    EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(QueryHandlerTest, RunnerValuesAnswerAsJson) {
    runner->SetCurUserOrderType(3);
    runner->SetHasUploadTestScore(true);
    runner->SetNewVersionInfo(true, "8.0", "remark");
    runner->SetArgToken("tok-1");
    EXPECT_EQ(Query("User.GetCurUserOrderType"), "ok:{\"userOrderType\":3}");
    EXPECT_EQ(Query("Version.HasNewVersion"), "ok:{\"hasNewVersion\":true}");
    // The token goes out as bare text, not as JSON like its neighbours.
    EXPECT_EQ(Query("Login.GetAppToken"), "ok:tok-1");
    EXPECT_EQ(Query("Upload.HasUploadTestScore"), "ok:{\"hasUploadTestScore\":true}");
    // Despite its name the request clears the flag, and it takes no notice of its parameters. The
    // runner and the page's next query both see the change.
    EXPECT_EQ(Query("Upload.setUploadTestScore", "ignored"), "ok:");
    EXPECT_FALSE(runner->HasUploadTestScore());
    EXPECT_EQ(Query("Upload.HasUploadTestScore"), "ok:{\"hasUploadTestScore\":false}");

    runner->SetUserLoggedIn(true);
    runner->SetZoqToken("zoq");
    EXPECT_EQ(Query("User.LoginOut"), "ok:");
    EXPECT_FALSE(runner->IsUserLoggedIn());
    EXPECT_EQ(runner->GetArgToken(), "");
    EXPECT_EQ(runner->GetZoqToken(), "");
}

TEST_F(QueryHandlerTest, ParametersAreCheckedMemberByMember) {
    struct Case {
        const char* parameters;
        const char* answer;
    };
    // msgId must be written as an integer, so 3.0 and "3" are refused, and msgContent must be an
    // object. Every refusal gives the same answer, whether the text is no JSON, the outer value is
    // an array or a member is wrong.
    const Case cases[] = {
        {"{\"msgId\": 10, \"msgContent\": {\"a\": 1}}", "ok:"},
        {"", "fail:-1:参数错误"},
        {"not json", "fail:-1:参数错误"},
        {"[{\"msgId\": 3, \"msgContent\": {}}]", "fail:-1:参数错误"},
        {"{\"msgId\": 3.0, \"msgContent\": {}}", "fail:-1:参数错误"},
        {"{\"msgId\": \"3\", \"msgContent\": {}}", "fail:-1:参数错误"},
        {"{\"msgId\": 3}", "fail:-1:参数错误"},
        {"{\"msgId\": 3, \"msgContent\": \"text\"}", "fail:-1:参数错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        EXPECT_EQ(Query("Exam.SendExamMessage", c.parameters), c.answer);
    }
}

TEST_F(QueryHandlerTest, AnOperationThatFailsUnexpectedlyStillAnswers) {
    tav::bridge::QueryOperationTable table;
    // Throws before answering, so the handler has to answer in its place.
    table["Test.Throws"] = {
        [](const tav::bridge::QueryCall&) { throw std::runtime_error("broken"); }, true};
    // Throws after answering. A query has one answer, so the page keeps "first" and the error is
    // not reported on top of it.
    table["Test.Twice"] = {[](const tav::bridge::QueryCall& call) {
                               call.Success("first");
                               throw std::runtime_error("after the answer");
                           },
                           true};
    TavQueryHandler handler(std::move(table), runner.get());
    // The system's handlers pass on names they do not know, which is how the Test names get to
    // this one. The router keeps a plain pointer to a local object, so the handler must be removed
    // again before the test ends.
    fake.RunOn(ThreadId::kUI, [&] { client->router->AddHandler(&handler, false); });
    EXPECT_EQ(Query("Test.Throws"), "fail:-1:操作失败");
    EXPECT_EQ(Query("Test.Twice"), "ok:first");
    fake.RunOn(ThreadId::kUI, [&] { client->router->RemoveHandler(&handler); });
}

TEST_F(QueryHandlerTest, AServerQueryWhoseServiceObjectIsGoneWhenItRunsIsAnswered) {
    bool ran = false;
    tav::bridge::QueryOperationTable table;
    // The wrapper moves the operation to the network thread and hands it the runner there. It has
    // to look for the runner when the operation runs, not when the query arrives, as the two
    // moments can lie apart.
    table["Test.Server"] = tav::bridge::WithRunnerOffTheUiThread(
        [&ran](const tav::bridge::QueryCall& call, TavRunner& r) {
            ran = true;
            call.Success(std::to_string(r.GetCurUserId()));
        });
    TavQueryHandler handler(std::move(table), runner.get());
    fake.RunOn(ThreadId::kUI, [&] { client->router->AddHandler(&handler, false); });
    // Shows first that the operation works while the runner lives; -1 is the id with no user set.
    EXPECT_EQ(Query("Test.Server"), "ok:-1");

    // The query has reached the network thread's queue when the service object ends.
    std::string answer;
    Ask("Test.Server", "", nullptr, answer);
    // Pumps only the renderer and the UI thread, so the query moves up to the network queue and
    // waits there. The limit of 100 rounds ends the loop if it does not arrive, and the ASSERT
    // below then reports it.
    for (int i = 0; i < 100 && fake.PendingCount(ThreadId::kNetwork) == 0; ++i) {
        fake.RunPending(ThreadId::kRenderer);
        fake.RunPending(ThreadId::kUI);
    }
    ASSERT_EQ(fake.PendingCount(ThreadId::kNetwork), 1u);
    // The first query set the flag, so it must be cleared to tell anything about the second.
    ran = false;
    // The queued operation now has no runner to work with. It must be skipped, since its reference
    // would point at a destroyed object, and the page must still get an answer.
    runner.reset();
    fake.RunUntilIdle();
    EXPECT_FALSE(ran);
    EXPECT_EQ(answer, "fail:-1:服务未就绪");
    fake.RunOn(ThreadId::kUI, [&] { client->router->RemoveHandler(&handler); });
}

TEST_F(QueryHandlerTest, CookiesAreDeletedOnTheIoThreadAfterTheAnswer) {
    // Two hosts, so that deleting only the cookies of the asking page would not pass.
    fake.cookies().SetCookie("http://webapps/", Cookie{"a", "1", "webapps", "/"});
    fake.cookies().SetCookie("http://other.example/", Cookie{"b", "2", "other.example", "/"});
    // Query pumps until all threads are idle, so the deletion posted to another thread is done
    // before the cookies are read.
    EXPECT_EQ(Query("Cookies.DeleteAllCookies"), "ok:");
    EXPECT_TRUE(fake.cookies().GetAllCookies().empty());
}

TEST_F(QueryHandlerTest, WindowRequestsAnswerFirstThenShapeTheWindow) {
    FakeHostWindow* window = browser->host();
    struct Case {
        const char* request;
        std::vector<std::string> calls;
    };
    // The calls are compared in order. 710,220 centres a 500 by 640 window on a 1920 by 1080
    // screen: (1920-500)/2 and (1080-640)/2. The shape is one larger than the window each way, 501
    // by 641, and 1921 by 1081 when maximised.
    const Case cases[] = {
        {"Window.Minimize", {"Show(6)"}},
        {"Window.Maximized", {"Shape(1921,1081,20,redraw)", "Show(3)"}},
        {"Window.Normal",
         {"SetBounds(710,220,500,640)", "SystemFrame(off)", "Shape(501,641,20)", "Show(1)"}},
        {"Window.NormalWithSysmenu",
         {"SetBounds(710,220,500,640)", "Shape(0,0,0,redraw)", "SystemFrame(on)", "Show(0)",
          "Show(6)", "Show(1)"}},
        {"Window.Destroy", {"Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        window->calls.clear();
        // Each case leaves its mark on the recorded window. A state left at minimised would bring
        // an extra restoring call into the next list, as the test after this one shows.
        window->show_state = ShowCommand::kNormal;
        EXPECT_EQ(Query(c.request), "ok:");
        EXPECT_EQ(window->calls, c.calls);
    }

    // The work is posted: it runs after OnQuery has answered and returned.
    window->calls.clear();
    TavQueryHandler handler;
    // Calls OnQuery with a callback made by hand, since Query pumps to the end and would hide the
    // moment between the answer and the window work.
    auto callback = std::make_shared<JsQueryRouterBrowserSide::Callback>(
        client->router, browser->GetIdentifier(), 99, false);
    fake.RunOn(ThreadId::kUI, [&] {
        EXPECT_TRUE(handler.OnQuery(browser, browser->main_frame(), 99, "Window.Minimize", false,
                                    "", callback));
    });
    // The callback lets go of its query once it has answered, while the window has not been
    // touched yet. It changes only after the pumping below.
    EXPECT_FALSE(callback->IsAttached());  // answered
    EXPECT_TRUE(window->calls.empty());
    fake.RunUntilIdle();
    EXPECT_EQ(window->calls, (std::vector<std::string>{"Show(6)"}));

    // A browser without a window cannot be shaped; the page is told so.
    EXPECT_EQ(
        Query("Window.Normal", "", Open("http://webapps/web/index.html", /*with_host=*/false)),
        "fail:-1:窗口不存在");
}

TEST_F(QueryHandlerTest, AMinimisedWindowIsRestoredAtItsNewPlace) {
    FakeHostWindow* window = browser->host();
    window->show_state = ShowCommand::kMinimize;
    window->work_area = Rect{100, 50, 1920, 1040};
    // The position counts from the corner of the work area: 100+10 and 50+20 give 110,70. The
    // bounds are set before the window is shown again, so it comes up in its new place.
    fake.RunOn(ThreadId::kUI, [&] { tav::bridge::SetWindowBounds(browser, 10, 20, 500, 640); });
    EXPECT_EQ(window->calls, (std::vector<std::string>{"SetBounds(110,70,500,640)", "Show(9)"}));
}

TEST(FitRectToDisplayTest, PullsTheWindowInsideTheDisplay) {
    struct Case {
        Rect display;
        Rect window;
        Rect fitted;
    };
    // The window's position counts from the display's corner, so 10 on a display starting at 1920
    // becomes 1930. A size beyond the display is cut to it, 3000 to 1920. A window over the edge
    // is moved back by its own size: 1920-500 is 1420 and 1040-640 is 400. An empty rectangle
    // stays empty.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, {-50, 20, 3000, 100}, {0, 20, 1920, 100}},
        {{0, 0, 1920, 1040}, {710, 220, 500, 640}, {710, 220, 500, 640}},
        {{1920, 0, 1280, 1024}, {10, 10, 500, 640}, {1930, 10, 500, 640}},
        {{0, 0, 1920, 1040}, {1800, 900, 500, 640}, {1420, 400, 500, 640}},
        {{0, 0, 800, 600}, {0, 0, 500, 2000}, {0, 0, 500, 600}},
        {{0, 0, 800, 600}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The function changes the rectangle in place, so it works on a copy of the constant case.
        Rect r = c.window;
        tav::bridge::FitRectToDisplay(c.display, r);
        EXPECT_EQ(r, c.fitted) << r.x << "," << r.y << "," << r.width << "," << r.height;
    }
}

TEST(QueryParamsTest, MembersAreReadByKind) {
    auto params = QueryParams::Parse(
        R"({"i": 3, "d": 3.0, "big": 2147483648, "neg": -7, "s": "文字", "b": true, "a": [1, "x"], "o": {"k": null}})");
    ASSERT_TRUE(params);
    int32_t i = 0;
    EXPECT_TRUE(params->GetInt("i", i));
    EXPECT_EQ(i, 3);
    EXPECT_FALSE(params->GetInt("d", i));    // 3.0 is no int
    // 2147483648 is one more than the largest 32-bit int. It is refused rather than wrapped, and
    // GetInt64 reads it.
    EXPECT_FALSE(params->GetInt("big", i));  // does not fit 32 bits
    EXPECT_FALSE(params->GetInt("s", i));
    EXPECT_FALSE(params->GetInt("missing", i));
    EXPECT_TRUE(params->GetInt("neg", i));
    EXPECT_EQ(i, -7);
    int64_t big = 0;
    EXPECT_TRUE(params->GetInt64("big", big));
    EXPECT_EQ(big, 2147483648LL);
    double d = 0;
    EXPECT_TRUE(params->GetNumber("i", d));  // an int is a number too
    EXPECT_EQ(d, 3.0);
    EXPECT_FALSE(params->GetNumber("s", d));
    std::string text;
    EXPECT_TRUE(params->GetText("s", text));
    EXPECT_EQ(text, "文字");
    EXPECT_FALSE(params->GetText("i", text));
    bool b = false;
    EXPECT_TRUE(params->GetBool("b", b));
    EXPECT_FALSE(params->GetBool("i", b));
    // The member is written out again as compact JSON, so the space after the comma is gone.
    // Arrays and objects each have their own getter, and neither takes the other's kind.
    EXPECT_TRUE(params->GetArrayJson("a", text));
    EXPECT_EQ(text, "[1,\"x\"]");
    EXPECT_FALSE(params->GetArrayJson("o", text));
    EXPECT_TRUE(params->GetObjectJson("o", text));
    EXPECT_EQ(text, "{\"k\":null}");

    // Only one whole object is accepted: not blank text, another JSON value, an object cut short,
    // or an object with text after it.
    for (const char* refused : {"", " ", "[]", "3", "\"text\"", "{\"a\":", "{} x"}) {
        EXPECT_FALSE(QueryParams::Parse(refused)) << refused;
    }
}

TEST(QueryParamsTest, OneDecimalIsCutTowardZero) {
    // Cutting drops the digits after the first decimal: 9.99 gives 9.9, not 10, and -1.25 gives
    // -1.2, where rounding down would give -1.3. EXPECT_DOUBLE_EQ treats 0.0 and -0.0 as equal, so
    // the sign of the last result is not checked.
    const std::pair<double, double> cases[] = {
        {9.99, 9.9}, {-1.25, -1.2}, {85.0, 85.0}, {0.05, 0.0}, {-0.09, -0.0}};
    for (const auto& [value, cut] : cases)
        EXPECT_DOUBLE_EQ(tav::bridge::CutToOneDecimal(value), cut) << value;
}

}  // namespace
