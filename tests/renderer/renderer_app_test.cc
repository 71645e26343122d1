#include "renderer/renderer_app.h"

#include <gtest/gtest.h>

#include "platform/browser/fake/fake_platform.h"
#include "renderer/client_renderer.h"
#include "tavurin/bridge/app_window_delegate.h"
#include "tavurin/bridge/context_callbacks.h"
#include "tavurin/bridge/js_query_router_browser_side.h"
#include "tavurin/bridge/tav_message_router.h"
#include "tavurin/bridge/tav_query_message.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;

// A binding unit's renderer delegate: takes the answers of one message name.
class PackageDelegate : public RendererAppDelegate {
  public:
    bool OnProcessMessageReceived(RendererApp* app, const BrowserPtr&, const FramePtr&, ProcessId,
                                  const ProcessMessagePtr& message) override {
        EXPECT_NE(app, nullptr);
        if (message->GetName() != "JsExt.UzfDownload") return false;
        ++taken;
        return true;
    }
    bool OnBeforeNavigation(RendererApp*, const BrowserPtr&, const FramePtr&,
                            const std::string& url, bool) override {
        return url.find("blocked") != std::string::npos;
    }
    int taken = 0;
};

// The browser process as the client handler wires it: query router with the query handler,
// then the message router with a binding that answers under the request's name. Both processes
// play in one here, so the queries are served by the runner handed in (the application's).
class ShellClient : public BrowserClient {
  public:
    explicit ShellClient(TavRunner& runner) {
        CreateQueryMessageHandlers(handlers, &runner);
        for (auto& h : handlers) queries->AddHandler(h.get(), false);
    }
    bool OnProcessMessageReceived(const BrowserPtr& b, const FramePtr& f, ProcessId s,
                                  const ProcessMessagePtr& m) override {
        if (queries->OnProcessMessageReceived(b, f, s, m)) return true;
        if (messages.OnProcessMessageReceived(b, f, s, m)) return true;
        if (m->GetName() == ClientRenderer::kFocusedNodeChangedMessage) {
            focus.push_back(m->GetArgumentList().GetBool(0));
            return true;
        }
        return false;
    }
    std::shared_ptr<JsQueryRouterBrowserSide> queries = JsQueryRouterBrowserSide::Create({});
    QueryHandlerSet handlers;
    TavMessageRouter messages{[](TavMessageRouter::DelegateSet& set) {
        AppWindowDelegate::CreateDelegates(set);
        set.insert(std::make_shared<NamedMessageDelegate>(
            std::vector<std::string>{"JsExt.GetVersion"},
            [](const BrowserPtr&, const FramePtr& frame, const std::string&,
               const ProcessMessagePtr& request) {
                auto answer = ProcessMessage::Create(request->GetName());
                answer->GetArgumentList().SetString(0, "7.9");
                frame->SendProcessMessage(ProcessId::kRenderer, answer);
            }));
    }};
    std::vector<bool> focus;
};

class RendererAppTest : public tavtest::TavHomeTest {
  protected:
    void SetUp() override {
        RendererApp::Settings settings;
        settings.appDir = home().dir();
        settings.serverBaseUrl = "http://127.0.0.1:9/";
        settings.webBaseUrl = "http://127.0.0.1:9/web/";
        settings.bindingDelegates = [this](RendererApp::DelegateSet& set) {
            set.insert(package);
            set.insert(nullptr);
        };
        app = std::make_shared<RendererApp>(settings);
        client = std::make_shared<ShellClient>(app->runner());
        fake.SetRenderProcessHandler(app);
        fake.InitializeRenderer();
        browser = fake.CreateBrowser(client, "http://webapps/web/index.html");
        fake.RunUntilIdle();
        frame = browser->main_frame();
    }
    void TearDown() override {
        tav::bridge::RendererContextCallbackRemovers() = {};
        fake.RunOn(ThreadId::kUI, [this] {
            for (auto& h : client->handlers) client->queries->RemoveHandler(h.get());
        });
        fake.RunUntilIdle();
    }

    FakePlatform fake;
    std::shared_ptr<PackageDelegate> package = std::make_shared<PackageDelegate>();
    std::shared_ptr<RendererApp> app;
    std::shared_ptr<ShellClient> client;
    FakeBrowserPtr browser;
    FakeFramePtr frame;
};

TEST_F(RendererAppTest, OwnsTheRenderersServiceObjectAndItsDelegates) {
    EXPECT_EQ(TavRunner::Get(), &app->runner());
    EXPECT_TRUE(app->runner().IsInRenderer());
    EXPECT_EQ(app->runner().Role(), ProcessRole::kRenderer);
    EXPECT_EQ(app->runner().GetAppDir(), home().dir());
    EXPECT_EQ(app->runner().GetServerBaseUrl(), "http://127.0.0.1:9/");
    EXPECT_EQ(app->runner().GetWebBaseUrl(), "http://127.0.0.1:9/web/");
    // Client renderer, script extension, the renderer sides of package downloads, recording
    // reports and single uploads, and the binding of the settings.
    EXPECT_EQ(app->delegates().size(), 6u);
    ScriptValuePtr global = frame->context()->GetGlobal();
    for (const char* name : {"tavQuery", "tavQueryCancel", "app"})
        EXPECT_TRUE(global->HasValue(name)) << name;
}

TEST_F(RendererAppTest, MessagesFromTheBrowserReachTheFirstDelegateThatTakesThem) {
    const int unhandled = fake.unhandled_renderer_messages();
    frame->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create("JsExt.UzfDownload"));
    frame->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create("Nobody.Takes"));
    fake.RunUntilIdle();
    EXPECT_EQ(package->taken, 1);
    EXPECT_EQ(fake.unhandled_renderer_messages(), unhandled + 1);
    // Only the browser process talks to the renderer's delegates.
    EXPECT_FALSE(app->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer,
                                               ProcessMessage::Create("JsExt.UzfDownload")));
    EXPECT_EQ(package->taken, 1);
}

TEST_F(RendererAppTest, ADelegateMayCancelANavigation) {
    frame->Navigate("http://webapps/web/blocked.html");
    fake.RunUntilIdle();
    EXPECT_EQ(frame->GetURL(), "http://webapps/web/index.html");
    frame->Navigate("http://webapps/web/next.html");
    fake.RunUntilIdle();
    EXPECT_EQ(frame->GetURL(), "http://webapps/web/next.html");
}

TEST_F(RendererAppTest, FocusChangesAreReportedWhenEditabilityChanges) {
    struct Step {
        bool has_node;
        bool editable;
    };
    // Not editable first (nothing: the stored value starts false), then into a field, to
    // another field (nothing), out to a button, and to no node at all (nothing).
    const Step steps[] = {{true, false}, {true, true},  {true, true},
                          {true, false}, {false, true}, {true, true}};
    for (const Step& s : steps) frame->FocusNode(s.has_node, s.editable);
    fake.RunUntilIdle();
    EXPECT_EQ(client->focus, (std::vector<bool>{true, false, true}));
}

TEST_F(RendererAppTest, AReleasedContextLosesItsCallbacksAfterItsQueriesAreWithdrawn) {
    std::vector<std::string> events;
    auto record = [&](const char* kind) {
        return [&, kind](const ScriptContextPtr&) {
            bool cancel_sent = false;
            for (const auto& m : fake.sent_messages()) cancel_sent |= m.name == "tavQueryCancelMsg";
            events.push_back(std::string(kind) +
                             (cancel_sent ? " after cancel" : " before cancel"));
        };
    };
    auto& removers = tav::bridge::RendererContextCallbackRemovers();
    removers.recording = record("recording");
    removers.wavUpload = record("wavUpload");
    removers.uzfDownload = record("uzfDownload");

    // A query that the browser keeps (a persistent one) is pending when the page goes.
    auto query = ScriptValue::CreateObject();
    query->SetValue("request", ScriptValue::CreateString("Eval.GetCurUserId"));
    query->SetValue("persistent", ScriptValue::CreateBool(true));
    ASSERT_FALSE(frame->Call("tavQuery", {query}).threw());
    fake.RunUntilIdle();
    frame->Navigate("http://webapps/web/next.html");
    fake.RunUntilIdle();
    for (const char* kind : {"recording", "wavUpload", "uzfDownload"}) {
        EXPECT_NE(std::find(events.begin(), events.end(), std::string(kind) + " after cancel"),
                  events.end())
            << kind;
    }
    // The bridge's own delegate also drops the context's download callbacks at its turn, which
    // may come before the query cancel (delegates have no fixed order); the other two kinds
    // are dropped only by the client renderer, after its queries are withdrawn.
    for (const char* kind : {"recording", "wavUpload"})
        EXPECT_EQ(std::find(events.begin(), events.end(), std::string(kind) + " before cancel"),
                  events.end())
            << kind;
}

TEST_F(RendererAppTest, ThePageReachesNativeCodeOnAllThreeRoads) {
    // Messages: a callback id as the request name brings the answer back to the callback.
    std::vector<std::string> answers;
    auto callback = MakePageFunction([&](const ScriptValueList& a) {
        answers.push_back(a.at(0)->GetString().substr(0, 17) + "=" +
                          a.at(1)->GetValue(0)->GetString());
        return ScriptValue::CreateBool(true);
    });
    const std::string id = frame
                               ->Call("app.setMessageCallback",
                                      {ScriptValue::CreateString("JsExt.GetVersion"), callback})
                               .value->GetString();
    frame->Call("app.sendMessage", {ScriptValue::CreateString(id), ScriptValue::CreateArray(0)});
    fake.RunUntilIdle();
    EXPECT_EQ(answers, (std::vector<std::string>{"JsExt.GetVersion#=7.9"}));

    // Login information from the browser process, then a script function and a query.
    auto login = ProcessMessage::Create("Process.LoginInfo");
    login->GetArgumentList().SetString(0, R"({"userId": 42, "sessionKey": 5, "tavAccessToken": "t",
        "gradeName": "", "userName": "", "userArea": "", "userCityId": "", "mm": "", "orderType": 1,
        "userMsg": "", "ossInfoStr": ""})");
    const size_t refused = app->runner().RefusedDatabaseRequests();
    frame->SendProcessMessage(ProcessId::kRenderer, login);
    fake.RunUntilIdle();
    EXPECT_EQ(frame->Call("app.getCurUserId").value->GetInt(), 42);
    // The login is taken without a call of the browser's own services (the browser recorded
    // the last login itself); none is refused, so the log raises no false alarm.
    EXPECT_EQ(app->runner().RefusedDatabaseRequests(), refused);

    std::string answer;
    auto query = ScriptValue::CreateObject();
    query->SetValue("request", ScriptValue::CreateString("Eval.GetCurUserId"));
    query->SetValue("onSuccess", MakePageFunction([&](const ScriptValueList& a) {
                        answer = a.at(0)->GetString();
                        return nullptr;
                    }));
    frame->Call("tavQuery", {query});
    fake.RunUntilIdle();
    EXPECT_EQ(answer, "{\"userId\":42}");

    // The window functions reach the browser's window.
    frame->Call("app.setWndMin");
    fake.RunUntilIdle();
    EXPECT_EQ(browser->host()->calls, (std::vector<std::string>{"Show(6)"}));
}

}  // namespace

namespace {

// What a renderer (also one started again after its predecessor died) is handed at its start:
// the browser's argument token and its last login, so the page's functions answer as before.
TEST_F(RendererAppTest, StartInformationCarriesTheTokenAndTheLogin) {
    struct Case {
        const char* name;
        std::vector<std::string> info;  // as strings; "<int>" marks an entry of the wrong type
        std::string token;
        int userId;  // -1: nobody
    } const cases[] = {
        {"token and login",
         {"tok-1", R"({"userId": 77, "sessionKey": 9, "tavAccessToken": "a"})"},
         "tok-1",
         77},
        {"token only, nobody logged in", {"tok-2", ""}, "tok-2", -1},
        {"nothing given", {}, "", -1},
        {"login text that is no JSON", {"", "{\"userId\": 5"}, "", -1},
        {"wrong types are ignored", {"<int>", "<int>"}, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = nullptr;
        RendererApp::Settings settings;
        settings.appDir = home().dir();
        app = std::make_shared<RendererApp>(settings);
        ListValue info;
        for (std::size_t i = 0; i < c.info.size(); ++i) {
            if (c.info[i] == "<int>") {
                info.SetInt(i, 1);
            } else {
                info.SetString(i, c.info[i]);
            }
        }
        app->OnRenderThreadCreated(info);
        EXPECT_EQ(app->runner().GetArgToken(), c.token);
        EXPECT_EQ(app->runner().GetCurUserId(), c.userId);
        EXPECT_EQ(app->runner().IsUserLoggedIn(), c.userId > 0);
    }
}

}  // namespace
