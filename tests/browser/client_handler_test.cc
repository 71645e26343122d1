#include "browser/client_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/client_rules.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/browser/devtools/host_lock.h"
#include "platform/browser/fake/fake_platform.h"
#include "platform/process/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;
using namespace tavclient;

TEST(PopupRuleTest, WebAddressesNamingWeixinOpenInTheProgram) {
    PopupPolicy policy;
    struct Case {
        std::string url;
        bool debug;
        PopupAction action;
    };
    const Case cases[] = {
        {"https://open.weixin.qq.com/connect", false, PopupAction::kOpenInApp},
        // "weixin" anywhere in a web address, as written (letter case counts).
        {"https://login.example/qrconnect?via=weixin", false, PopupAction::kOpenInApp},
        {"http://weixin.example.cn/", false, PopupAction::kOpenInApp},
        {"https://open.weixin.qq.com.other.example/", false, PopupAction::kOpenInApp},
        {"https://open.weixin.qq.com@other.example/", false, PopupAction::kOpenInApp},
        {"https://OPEN.WEIXIN.QQ.COM/x", false, PopupAction::kOpenExternal},
        {"https://example.com/help", false, PopupAction::kOpenExternal},
        {"http://example.com/", true, PopupAction::kOpenInAppWithControls},
        {"https://open.weixin.qq.com/connect", true, PopupAction::kOpenInApp},
        // Other schemes never open in the program, whatever they name.
        {"file:///tmp/weixin.html", false, PopupAction::kCancel},
        {"javascript:'weixin'", false, PopupAction::kCancel},
        {"data:text/html,weixin", false, PopupAction::kCancel},
        {"file:///etc/passwd", false, PopupAction::kCancel},
        {"javascript:alert(1)", false, PopupAction::kCancel},
        {"data:text/html,<script>alert(1)</script>", false, PopupAction::kCancel},
        {"tav:open?x", false, PopupAction::kCancel},
        {"", false, PopupAction::kCancel},
    };
    for (const Case& c : cases) EXPECT_EQ(DecidePopup(c.url, c.debug, policy), c.action) << c.url;
}

// Popup addresses handed to the desktop's browser: only plain web addresses, each as one
// argument of the opener, never an option of it and never read by a shell. The opener here
// is a stand-in on PATH that prints the arguments it got.
TEST(ExternalOpenTest, OnlyPlainWebAddressesReachTheDesktopOpenerAsOneArgument) {
    struct Case {
        std::string url;
        bool opened;
    };
    const std::string tail(kMaxExternalUrlLength - 20, 'a');
    const Case cases[] = {
        {"https://www.example.com/page?q=$(id)&r=`id`;rm%20-rf%20~", true},
        {"HTTP://Example.COM/x", true},
        {"https://example.com/" + tail, true},
        {"https://example.com/" + tail + "aaaaaaaaaaaa", false},  // over-long
        {"--help", false},
        {"-oProxyCommand=nc evil.example 22", false},
        {"; rm -rf ~", false},
        {"$(id)", false},
        {"`id`", false},
        {"https://example.com/\n--help", false},
        {"https://example.com/\r", false},
        {std::string("https://example.com/\0--help", 27), false},
        {"https://example.com/a b", false},
        {" https://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"tav:open?x", false},
        {"spotify:track:1", false},
        {"mailto:a@example.com", false},
        {"ftp://example.com/", false},
        {"http:example.com/", false},
        {"https://user:secret@example.com/", false},
        {"https://open.weixin.qq.com@evil.example/", false},
        {"", false},
    };
    tavtest::TempDir bin;
    const auto opener = bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // The program looks the opener up on PATH; here PATH holds only the stand-in.
    tavtest::ScopedEnv path("PATH", bin.path().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        const std::vector<std::string> command = ExternalOpenCommand(c.url);
        if (!c.opened) {
            EXPECT_TRUE(command.empty());
            continue;
        }
        ASSERT_EQ(command, (std::vector<std::string>{"xdg-open", c.url}));
        tav::ProcessOptions options;
        options.argv = command;
        options.searchPath = true;
        const tav::ProcessResult result = tav::RunProcess(options);
        ASSERT_TRUE(result.Succeeded()) << result.err;
        EXPECT_EQ(result.out, "1\n" + c.url + "\n");
    }
}

TEST(KeyRuleTest, DebugChordsAreOffUnlessConfigured) {
    KeyEvent up;
    up.type = KeyEvent::Type::kUp;
    KeySettings none;
    KeySettings configured{{120, true, true, false}, {121, true, false, true}};

    up.chord = {123};  // F12
    EXPECT_EQ(DecideKey(up, false, none), KeyAction::kNone);
    EXPECT_EQ(DecideKey(up, true, none), KeyAction::kShowDevTools);
    up.chord = {120, true, true, false};
    EXPECT_EQ(DecideKey(up, false, none), KeyAction::kNone);
    EXPECT_EQ(DecideKey(up, false, configured), KeyAction::kDebugOn);
    up.chord = {120, true, false, false};  // a modifier missing
    EXPECT_EQ(DecideKey(up, false, configured), KeyAction::kNone);
    up.chord = {122};  // F11
    EXPECT_EQ(DecideKey(up, true, configured), KeyAction::kDebugOff);
    up.chord = {121, true, false, true};
    EXPECT_EQ(DecideKey(up, false, configured), KeyAction::kRunVerifyScript);

    KeyEvent space;
    space.type = KeyEvent::Type::kRawDown;
    space.chord = {32};
    EXPECT_EQ(DecideKey(space, false, none), KeyAction::kSwallow);
    space.focus_on_editable = true;
    EXPECT_EQ(DecideKey(space, false, none), KeyAction::kNone);
}

// The page shown when no error template is installed, built here from the failed address and
// the error text: hostile forms of both leave the page's own markup as it is.
TEST(LoadErrorRuleTest, HostileAddressesAndTextsAddNoMarkupToTheFallbackPage) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://evil.example/\"><img src=x onerror=alert(1)>", "net::ERR_NAME_NOT_RESOLVED"},
        {"http://evil.example/#'onmouseover='alert(1)'", "x"},
        {"http://evil.example/</h2><script>alert(1)</script>", "<script>alert(1)</script>"},
        {"javascript:alert(1)//<b>", "</body><iframe src=//evil.example>"},
        {std::string("http://a.example/\0<script>", 26), std::string("t\0<b>", 5)},
        {"http://a.example/" + std::string(100000, '<'), "&lt;"},
    };
    auto count = [](const std::string& html, char c) {
        return std::count(html.begin(), html.end(), c);
    };
    const std::string plain = LoadErrorFallbackHtml("http://a/", -105, "t");
    for (const auto& [url, text] : cases) {
        SCOPED_TRACE(url.substr(0, 50));
        const std::string html = LoadErrorFallbackHtml(url, -105, text);
        for (char markup : {'<', '>', '"', '\''})
            EXPECT_EQ(count(html, markup), count(plain, markup)) << markup;
        EXPECT_EQ(html.rfind("<html><body><h2>Failed to load URL ", 0), 0u);
        EXPECT_NE(html.find(" (-105).</h2></body></html>"), std::string::npos);
    }
}

TEST(LoadErrorRuleTest, FallbackPageEscapesUrlAndText) {
    const std::string html = LoadErrorFallbackHtml("http://x/<script>", -105, "bad \"name\" & <b>");
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("http://x/&lt;script&gt;"), std::string::npos);
    EXPECT_NE(html.find("bad &quot;name&quot; &amp; &lt;b&gt; (-105)"), std::string::npos);
    EXPECT_EQ(LoadErrorQuery("ab", -6, "x"), "failedUrl=YWI=&errorCode=-6&errorText=eA==");
    EXPECT_TRUE(LoadErrorIgnored(-3, ""));
    EXPECT_TRUE(LoadErrorIgnored(-302, "tav:open"));
    EXPECT_FALSE(LoadErrorIgnored(-302, "http://webapps/"));
}

TEST(ChromiumSwitchesTest, PipeProfileAndNoWebSecurityOverride) {
    devtools::ChromiumOptions options;
    options.user_data_dir = "/tmp/p/cache";
    options.headless = true;
    options.sandbox = devtools::SandboxRoad::kNone;
    auto argv = devtools::BuildChromiumArgv(options, "/usr/bin/chromium");
    auto has = [&argv](const std::string& s) {
        return std::find(argv.begin(), argv.end(), s) != argv.end();
    };
    EXPECT_TRUE(has("--remote-debugging-pipe"));
    EXPECT_TRUE(has("--user-data-dir=/tmp/p/cache"));
    EXPECT_TRUE(has("--user-agent=tavurin_pc"));
    EXPECT_TRUE(has("--lang=zh-CN"));
    EXPECT_TRUE(has("--window-size=500,640"));
    EXPECT_TRUE(has("--no-sandbox"));
    EXPECT_TRUE(has("--headless"));
    EXPECT_FALSE(has("--disable-web-security"));
    for (const auto& a : argv) EXPECT_EQ(a.find("remote-debugging-port"), std::string::npos);
    options.headless = false;
    options.sandbox = devtools::SandboxRoad::kOwn;
    argv = devtools::BuildChromiumArgv(options, "/usr/bin/chromium");
    // An app window (no browser controls) on a data document: an about:blank app is ignored
    // and would open a tabbed window.
    EXPECT_TRUE(has(std::string("--app=") + devtools::kAppStartUrl));
    EXPECT_EQ(std::string(devtools::kAppStartUrl).rfind("data:text/html,", 0), 0u);
    EXPECT_FALSE(has("--app=about:blank"));
    EXPECT_FALSE(has("--no-sandbox"));
}

// Started with its usual settings (reachable hosts, the position for the front end), whatever
// the sandbox road, the browser gets no switch for which it shows its warning bar ("You are
// using an unsupported command-line flag") across the window; the addresses nobody configured go
// to the program's port in the proxy settings, and root's browser runs in a user namespace.
TEST(ChromiumSwitchesTest, NoSwitchTheBrowserWarnsAbout) {
    const char* const warned[] = {"--host-resolver-rules",
                                  "--host-rules",
                                  "--unsafely-treat-insecure-origin-as-secure",
                                  "--disable-web-security",
                                  "--ignore-certificate-errors",
                                  "--disable-setuid-sandbox",
                                  "--disable-seccomp-filter-sandbox",
                                  "--single-process",
                                  "--enable-automation",
                                  "--test-type",
                                  "--no-sandbox"};
    struct Case {
        devtools::SandboxRoad road;
        bool headless;
        const char* first;  // argv[0]'s file name
    };
    for (const Case& c : {Case{devtools::SandboxRoad::kOwn, false, "chromium"},
                          Case{devtools::SandboxRoad::kOwn, true, "chromium"},
                          Case{devtools::SandboxRoad::kUserNamespace, false, "unshare"}}) {
        SCOPED_TRACE(static_cast<int>(c.road));
        devtools::ChromiumOptions options;
        options.user_data_dir = "/tmp/p/cache";
        options.headless = c.headless;
        options.sandbox = c.road;
        options.geolocation_origins = {"http://webapps"};
        options.reachable_addresses = {"https://api.example.com/", "http://127.0.0.1:8080/"};
        options.call_road_port = 5555;
        options.proxy_port = 4321;
        const auto argv = devtools::BuildChromiumArgv(options, "/usr/bin/chromium");
        ASSERT_FALSE(argv.empty());
        EXPECT_EQ(argv[0].substr(argv[0].rfind('/') + 1), c.first);
        EXPECT_NE(std::find(argv.begin(), argv.end(), "/usr/bin/chromium"), argv.end());
        for (const std::string& arg : argv)
            for (const char* name : warned) EXPECT_NE(arg.substr(0, arg.find('=')), name) << arg;
        for (const std::string& s :
             devtools::HostLockSwitches(devtools::ReachableAddresses(options),
                                        devtools::ProxyEnvironment::FromEnvironment(), 4321))
            EXPECT_NE(std::find(argv.begin(), argv.end(), s), argv.end()) << s;
        EXPECT_NE(std::find(argv.begin(), argv.end(), "--proxy-server=http://127.0.0.1:4321"),
                  argv.end());
    }
}

// The handler on the fake backend: routing order, popups, error pages and close notices.
class ClientHandlerTest : public tavtest::TavHomeTest {
  protected:
    FakePlatform platform;
    std::vector<std::string> external;
    std::vector<std::string> loaded;
    std::vector<std::string> rendered;
    std::vector<std::pair<int, bool>> closed;
    bool debug = false;

    std::shared_ptr<ClientHandler> MakeHandler(
        std::shared_ptr<TavMessageRouter> router = nullptr, const std::string& startup_url = "",
        std::chrono::milliseconds crash_pause = std::chrono::milliseconds(20000)) {
        ClientHandler::Options o;
        o.startup_url = startup_url;
        o.crash_pause = crash_pause;
        o.query_router = JsQueryRouterBrowserSide::Create({});
        o.message_router = std::move(router);
        o.app_dir = home().dir();
        o.debug_mode = [this] { return debug; };
        o.open_external = [this](const std::string& url) { external.push_back(url); };
        o.load_url = [this](const BrowserPtr&, const std::string& url) { loaded.push_back(url); };
        o.render_template = [this](const std::string& file, const std::string& query) {
            rendered.push_back(file + "?" + query);
            return std::string("<p>page</p>");
        };
        o.on_closed = [this](const BrowserPtr& b, bool main) {
            closed.emplace_back(b->GetIdentifier(), main);
        };
        return std::make_shared<ClientHandler>(o);
    }
};

TEST_F(ClientHandlerTest, RoutesQueryRouterThenMessageRouterThenFocusNotice) {
    std::vector<std::string> delegate_got;
    auto router = std::make_shared<TavMessageRouter>([&](TavMessageRouter::DelegateSet& set) {
        set.insert(std::make_shared<NamedMessageDelegate>(
            std::vector<std::string>{"JsExt.Test"},
            [&](const BrowserPtr&, const FramePtr&, const std::string& base,
                const ProcessMessagePtr&) { delegate_got.push_back(base); }));
    });
    auto handler = MakeHandler(router);
    auto browser = platform.CreateBrowser(handler, "http://webapps/web/index.html");
    platform.RunUntilIdle();
    FramePtr frame = browser->main_frame();

    auto focus = ProcessMessage::Create(ClientHandler::kFocusedNodeChangedMessage);
    focus->GetArgumentList().SetBool(0, true);
    EXPECT_TRUE(handler->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer, focus));
    EXPECT_TRUE(handler->focus_on_editable());
    EXPECT_TRUE(handler->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer,
                                                  ProcessMessage::Create("JsExt.Test#1")));
    EXPECT_EQ(delegate_got, std::vector<std::string>{"JsExt.Test"});
    // A query reaches the query router first (it answers the renderer even without handlers).
    auto query = ProcessMessage::Create("tavQueryMsg");
    EXPECT_TRUE(handler->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer, query));
    EXPECT_FALSE(handler->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer,
                                                   ProcessMessage::Create("Unknown.Message")));
}

TEST_F(ClientHandlerTest, PopupsNotNamingWeixinGoToTheSystemBrowser) {
    auto handler = MakeHandler();
    auto browser = platform.CreateBrowser(handler, "http://webapps/web/index.html");
    platform.RunUntilIdle();
    EXPECT_TRUE(handler->OnBeforePopup(browser, "https://example.com/help"));
    EXPECT_FALSE(handler->OnBeforePopup(browser, "https://open.weixin.qq.com/connect"));
    EXPECT_FALSE(handler->OnBeforePopup(browser, "https://login.example/qrconnect?via=weixin"));
    EXPECT_TRUE(handler->OnBeforePopup(browser, "file:///etc/passwd"));
    EXPECT_EQ(external, std::vector<std::string>{"https://example.com/help"});
}

// Ctrl and middle clicks ask for a new tab: only in debug mode does it open in a window of the
// program with browser controls; otherwise it is a window of the page like any other, which
// the popup rule decides on. Nothing goes to the system's browser here.
TEST_F(ClientHandlerTest, NewTabsOpenInAWindowOfTheProgramOnlyInDebugMode) {
    auto handler = MakeHandler();
    auto browser = platform.CreateBrowser(handler, "http://webapps/web/index.html");
    platform.RunUntilIdle();
    for (bool on : {false, true}) {
        debug = on;
        for (int disposition : {4, 5})
            EXPECT_EQ(handler->OnOpenURLFromTab(browser, browser->main_frame(),
                                                "https://example.com/help", disposition, true),
                      on)
                << disposition;
        for (int disposition : {0, 1, 3, 6, 7})
            EXPECT_FALSE(handler->OnOpenURLFromTab(browser, browser->main_frame(),
                                                   "https://example.com/help", disposition, true));
    }
    EXPECT_TRUE(external.empty());
}

TEST_F(ClientHandlerTest, LoadErrorsShowTheTemplateOrAnEscapedFallback) {
    auto handler = MakeHandler();
    auto browser = platform.CreateBrowser(handler, "http://webapps/web/index.html");
    platform.RunUntilIdle();
    handler->OnLoadError(browser, browser->main_frame(), -3, "ERR_ABORTED", "http://a/");
    EXPECT_TRUE(loaded.empty());
    handler->OnLoadError(browser, browser->main_frame(), -6, "x", "<u>");
    ASSERT_EQ(loaded.size(), 1u);
    const std::string fallback_prefix = "data:text/html;charset=utf-8;base64,";
    ASSERT_EQ(loaded[0].rfind(fallback_prefix, 0), 0u) << loaded[0];
    const std::string fallback =
        tav::browser::devtools::Base64Decode(loaded[0].substr(fallback_prefix.size()));
    EXPECT_NE(fallback.find("&lt;u&gt;"), std::string::npos) << fallback;
    EXPECT_EQ(fallback.find("<u>"), std::string::npos);
    // The template is rendered here and shown as a data: document, never as a page of the
    // front end's host, which would have native access.
    home().write("web/load_error.tpl", "{{failedUrl}}");
    handler->OnLoadError(browser, browser->main_frame(), -6, "x", "ab");
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_EQ(rendered[0],
              home().dir() + "web/load_error.tpl?failedUrl=YWI=&errorCode=-6&errorText=eA==");
    EXPECT_EQ(loaded.back(),
              "data:text/html;base64," + tav::browser::devtools::Base64Encode("<p>page</p>"));
    for (const std::string& url : loaded) EXPECT_NE(url.rfind("http://webapps/", 0), 0u) << url;
}

// A renderer that ended: the browser goes back to the start page, whether it showed a page of
// another site or the start page itself; a handler without a start page shows the front end's
// error page, never the browser's own crash page. A start page that crashes again and again
// shows the error page for a pause before it is loaded once more.
TEST_F(ClientHandlerTest, RendererCrashReloadsTheStartPageOrShowsTheErrorPage) {
    home().write("web/load_error.tpl", "{{failedUrl}}");
    const std::string start = "http://webapps/web/index.html";
    struct Case {
        std::string startup_url, page;
        std::string loaded;  // the start page, "error" for the error page of the page
    };
    const Case cases[] = {
        {start, "https://site.example/lesson", start},
        {start, "http://webapps/web/userinfo.tpl", start},
        {start, start, start},
        {start, "HTTP://WEBAPPS/web/index.html?x=1", start},
        {"", "https://site.example/lesson", "error"},
        {"chrome://crash", "https://site.example/lesson", "error"},
    };
    for (const Case& c : cases) {
        loaded.clear();
        rendered.clear();
        auto handler = MakeHandler(nullptr, c.startup_url);
        auto browser = platform.CreateBrowser(handler, c.page);
        platform.RunUntilIdle();
        handler->OnRenderProcessTerminated(browser, true);
        ASSERT_EQ(loaded.size(), 1u) << c.page;
        if (c.loaded != "error") {
            EXPECT_EQ(loaded[0], c.loaded) << c.page;
            continue;
        }
        EXPECT_EQ(loaded[0].rfind("data:", 0), 0u) << c.page;
        ASSERT_EQ(rendered.size(), 1u) << c.page;
        EXPECT_EQ(rendered[0],
                  home().dir() + "web/load_error.tpl?" +
                      LoadErrorQuery(browser->main_frame()->GetURL(), -2, "ERR_RENDERER_CRASHED"));
    }

    // The start page crashes four times in a row: loaded again three times, then its error
    // page, and the start page once the pause is over. The program's own renderer process
    // started again (the page lives on) reloads nothing.
    loaded.clear();
    rendered.clear();
    auto handler = MakeHandler(nullptr, start, std::chrono::milliseconds(300));
    auto browser = platform.CreateBrowser(handler, start);
    platform.RunUntilIdle();
    handler->OnRenderProcessTerminated(browser, false);
    EXPECT_TRUE(loaded.empty());
    for (int i = 0; i < 4; ++i) handler->OnRenderProcessTerminated(browser, true);
    ASSERT_EQ(loaded.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded[static_cast<std::size_t>(i)], start);
    EXPECT_EQ(loaded[3].rfind("data:", 0), 0u);
    EXPECT_EQ(rendered.size(), 1u);
    platform.RunUntilIdle();
    EXPECT_EQ(loaded.size(), 4u) << "loaded again before the pause was over";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    platform.RunUntilIdle();
    ASSERT_EQ(loaded.size(), 5u);
    EXPECT_EQ(loaded[4], start);
}

TEST_F(ClientHandlerTest, OnlyTheFirstBrowserIsTheMainWindow) {
    auto handler = MakeHandler();
    auto main = platform.CreateBrowser(handler, "http://webapps/web/index.html");
    auto popup = platform.CreateBrowser(handler, "https://open.weixin.qq.com/");
    platform.RunUntilIdle();
    platform.CloseBrowser(popup);
    platform.CloseBrowser(main);
    platform.RunUntilIdle();
    EXPECT_EQ(closed, (std::vector<std::pair<int, bool>>{{popup->GetIdentifier(), false},
                                                         {main->GetIdentifier(), true}}));
}

}  // namespace
