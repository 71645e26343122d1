// The program shell on the fake backend: the main context's settings, the application objects'
// process types and switches, the root window manager's counting and shut-down, the holders'
// delegation and the window rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/client_app.h"
#include "browser/main_context.h"
#include "browser/main_message_loop.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "browser/startup.h"
#include "browser/window_rules.h"
#include "platform/browser/fake/fake_platform.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;
using namespace tavclient;

// ---- rules ----

TEST(WindowRulesTest, SizeLimitsFollowTheLoginAndTheFrame) {
    const Rect screen{0, 0, 1920, 1080};
    struct Case {
        bool with_frame, logged_in;
        SizeLimits expected;
    } cases[] = {
        {false, false, {500, 640, 500, 640}},     // logged out: exactly the start size
        {false, true, {1920, 1080, 1920, 1080}},  // logged in: the screen
        {true, false, {}},                        // framed windows keep the system's limits
        {true, true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindowSizeLimits(c.with_frame, c.logged_in, screen), c.expected)
            << c.with_frame << c.logged_in;
}

TEST(WindowRulesTest, CloseDecisions) {
    const std::string host = "login.operator.example";
    struct Case {
        bool holder, closing, browser;
        std::string url, host;
        CloseAction expected;
    } cases[] = {
        {false, false, false, "", host, CloseAction::kAllow},
        {true, true, true, "http://webapps/web/index.html", host, CloseAction::kAllow},
        {true, false, false, "", host, CloseAction::kAllow},
        {true, false, true, "https://login.operator.example/sso?x=1", host, CloseAction::kGoBack},
        {true, false, true, "http://webapps/web/index.html", host, CloseAction::kCloseBrowser},
        // Without a configured host no page is the operator's.
        {true, false, true, "https://login.operator.example/", "", CloseAction::kCloseBrowser},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideClose(c.holder, c.closing, c.browser, c.url, c.host), c.expected) << c.url;
}

TEST(WindowRulesTest, TokenRecords) {
    // Three characters, with the terminator, as a second start sends them.
    EXPECT_EQ(TokenFromCopyData(kTokenCopyDataCode, EncodeTokenRecord("a1b")),
              std::optional<std::string>("a1b"));
    EXPECT_EQ(TokenFromCopyData(kTokenCopyDataCode, EncodeTokenRecord("")),
              std::optional<std::string>(""));
    // Long tokens and non-ASCII text keep every character.
    const std::string long_token(600, 'x');
    EXPECT_EQ(TokenFromCopyData(kTokenCopyDataCode, EncodeTokenRecord(long_token)),
              std::optional<std::string>(long_token));
    EXPECT_EQ(TokenFromCopyData(kTokenCopyDataCode, EncodeTokenRecord("令牌")),
              std::optional<std::string>("令牌"));
    // Text without terminator ends with the data; other codes and empty data are ignored.
    EXPECT_EQ(TokenFromCopyData(kTokenCopyDataCode, std::string("a\0b\0", 4)),
              std::optional<std::string>("ab"));
    EXPECT_EQ(TokenFromCopyData(891, EncodeTokenRecord("a1b")), std::nullopt);
    EXPECT_EQ(TokenFromCopyData(kTokenCopyDataCode, ""), std::nullopt);
}

TEST(WindowRulesTest, CentringKeepsTheWindowInTheArea) {
    EXPECT_EQ(CenterInArea({0, 0, 1280, 1024}, 500, 640), (Rect{390, 192, 500, 640}));
    EXPECT_EQ(CenterInArea({100, 50, 1000, 800}, 500, 640), (Rect{350, 130, 500, 640}));
    // Larger than the area: the left and top limits win.
    EXPECT_EQ(CenterInArea({0, 0, 400, 600}, 500, 640), (Rect{0, 0, 500, 640}));
}

// ---- main context and application objects ----

class MainContextTest : public tavtest::TavHomeTest {};

TEST_F(MainContextTest, SettingsWithoutAndWithSwitches) {
    {
        CommandLine command_line(std::vector<std::string>{"tavclientedu"});
        MainContextImpl context(command_line, true);
        EXPECT_EQ(MainContext::Get(), &context);
        FrameworkSettings settings;
        context.PopulateSettings(&settings);
        EXPECT_FALSE(settings.multi_threaded_message_loop);
        EXPECT_FALSE(settings.windowless_rendering_enabled);
        EXPECT_EQ(settings.background_color, 0xFFFFFFFFu);
        EXPECT_EQ(settings.locale, "zh-CN");
        EXPECT_EQ(settings.user_agent, "tavurin_pc");
        EXPECT_EQ(settings.cache_path, home().dir() + "cache");
        EXPECT_EQ(context.GetMainURL(), "http://webapps/web/index.html");
        EXPECT_EQ(context.GetRootWindowManager(), nullptr);
        BrowserSettings browser_settings;
        context.PopulateBrowserSettings(&browser_settings);
        EXPECT_EQ(browser_settings.windowless_frame_rate, 0);
    }
    EXPECT_EQ(MainContext::Get(), nullptr);

    CommandLine command_line(std::vector<std::string>{
        "tavclientedu", "--background-color=black", "--multi-threaded-message-loop",
        "--off-screen-frame-rate=30", "--transparent-painting-enabled"});
    MainContextImpl context(command_line, true);
    FrameworkSettings settings;
    context.PopulateSettings(&settings);
    EXPECT_TRUE(settings.multi_threaded_message_loop);
    EXPECT_EQ(settings.background_color, 0xFF000000u);
    OsrSettings osr;
    context.PopulateOsrSettings(&osr);
    EXPECT_EQ(osr.bg_color, 0xFF000000u);
    EXPECT_TRUE(osr.transparent);
    EXPECT_FALSE(osr.show_update_rect);
    BrowserSettings browser_settings;
    context.PopulateBrowserSettings(&browser_settings);
    EXPECT_EQ(browser_settings.windowless_frame_rate, 30);
    // A failed start creates no manager.
    EXPECT_FALSE(context.Initialize([] { return false; }, {}));
    EXPECT_EQ(context.GetRootWindowManager(), nullptr);
}

TEST(CssColorTest, Forms) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t argb;
    } cases[] = {{"black", true, 0xFF000000},
                 {"#fff", true, 0xFFFFFFFF},
                 {"#1e90ff", true, 0xFF1E90FF},
                 {" RGB(1, 2, 3) ", true, 0xFF010203},
                 {"rgba(255,0,0,0.5)", true, 0x80FF0000},
                 {"#12345", false, 0},
                 {"nonsense", false, 0},
                 {"rgb(1,2)", false, 0}};
    for (const auto& c : cases) {
        uint32_t value = 0x12345678;
        EXPECT_EQ(ParseCssColor(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.argb : 0x12345678u) << c.text;
    }
}

TEST(ClientAppTest, ProcessTypesSchemesAndSwitches) {
    auto type = [](std::vector<std::string> argv) {
        return ClientApp::GetProcessType(CommandLine(argv));
    };
    EXPECT_EQ(type({"p"}), ClientApp::BrowserProcess);
    EXPECT_EQ(type({"p", "--type=renderer"}), ClientApp::RendererProcess);
    EXPECT_EQ(type({"p", "--type=gpu-process"}), ClientApp::OtherProcess);
    EXPECT_EQ(type({"p", "--type=Renderer"}), ClientApp::OtherProcess);

    EXPECT_EQ(
        ClientApp::RegisterCustomSchemes(),
        (std::vector<CustomScheme>{{"tav", false, true, true}, {"tavapp", true, true, false}}));

    auto switches = [](std::vector<std::string> argv, const std::string& process_type = "") {
        CommandLine command_line(argv);
        ClientAppBrowser app;
        app.OnBeforeCommandLineProcessing(process_type, command_line);
        auto out = command_line.GetArgv();
        return std::vector<std::string>(out.begin() + static_cast<long>(argv.size()), out.end());
    };
    const std::vector<std::string> fixed = {"--disable-spell-checking", "--enable-media-stream",
                                            "--enable-speech-input",
                                            "--enable-usermedia-screen-capturing"};
    EXPECT_EQ(switches({"p"}), fixed);
    auto osr = switches({"p", "--off-screen-rendering-enabled"});
    std::vector<std::string> expected = {"--disable-surfaces", "--disable-gpu",
                                         "--disable-gpu-compositing",
                                         "--enable-begin-frame-scheduling"};
    expected.insert(expected.end(), fixed.begin(), fixed.end());
    EXPECT_EQ(osr, expected);
    auto osr_gpu = switches(
        {"p", "--off-screen-rendering-enabled", "--enable-gpu", "--disable-pdf-extension"});
    expected = {"--enable-begin-frame-scheduling"};
    expected.insert(expected.end(), fixed.begin(), fixed.end());
    EXPECT_EQ(osr_gpu, expected);
    // Never the switch that would lift the same-origin rule for every page.
    for (const auto& s : osr) EXPECT_NE(s, "--disable-web-security");
    EXPECT_TRUE(switches({"p"}, "renderer").empty());

    // What Chromium gets of them: only the switches it still knows.
    EXPECT_EQ(ClientAppBrowser::ChromiumSwitches(CommandLine(std::vector<std::string>{"p"})),
              std::vector<std::string>{"--enable-usermedia-screen-capturing"});
    EXPECT_EQ(ClientAppBrowser::ChromiumSwitches(
                  CommandLine(std::vector<std::string>{"p", "--off-screen-rendering-enabled"})),
              (std::vector<std::string>{"--disable-gpu", "--disable-gpu-compositing",
                                        "--enable-usermedia-screen-capturing"}));
}

// ---- windows on the fake backend ----

// A native window that records what is done to it; Destroy reports at once, as the window
// manager's notice would.
class FakeNativeWindow : public NativeWindow {
  public:
    explicit FakeNativeWindow(NativeWindowDelegate* delegate) : delegate_(delegate) {}
    void SetDelegate(NativeWindowDelegate* delegate) override { delegate_ = delegate; }
    bool Exists() const override { return !destroyed; }
    void RefreshSizeLimits() override {
        if (delegate_) limits = delegate_->CurrentSizeLimits();
    }
    void Raise() override { ++raised; }
    void Destroy() override {
        if (destroyed) return;
        destroyed = true;
        if (delegate_) delegate_->OnNativeDestroyed();
    }
    bool EmbedBrowserWindow(unsigned long handle) override {
        embedded = handle;
        return true;
    }
    unsigned long GetNativeHandle() const override { return 77; }

    NativeWindowDelegate* delegate_;
    bool destroyed = false;
    int raised = 0;
    unsigned long embedded = 0;
    SizeLimits limits;
    Rect bounds;
    ShowCommand shown = ShowCommand::kHide;
    bool concealed = false;
    void SetConcealed(bool on) override { concealed = on; }

  protected:
    void ShowImpl(ShowCommand command) override { shown = command; }
    ShowCommand GetShowStateImpl() const override { return shown; }
    Rect GetBoundsImpl() const override { return bounds; }
    void SetBoundsImpl(const Rect& r) override { bounds = r; }
    Rect GetScreenImpl() const override { return {0, 0, 1280, 1024}; }
    Rect GetWorkAreaImpl() const override { return {0, 0, 1280, 1000}; }
    void SetRoundedShapeImpl(int, int, int, bool) override {}
    void SetSystemFrameImpl(bool) override {}
    void RequestCloseImpl() override {
        if (delegate_) delegate_->OnCloseRequested();
    }
};

// The client handler stand-in: counts what reaches it through the holder's client.
class CountingClient : public BrowserClient {
  public:
    void OnAfterCreated(const BrowserPtr&) override { ++created; }
    void OnBeforeClose(const BrowserPtr&) override { ++closed; }
    bool OnBeforePopup(const BrowserPtr&, const std::string&) override {
        ++popups_asked;
        return false;
    }
    int created = 0, closed = 0, popups_asked = 0;
};

class ShellWindowsTest : public tavtest::TavHomeTest {
  protected:
    ShellWindowsTest() : loop_([] {}, [this] { ++quits; }) {
        environment.backend.create_browser = [this](std::shared_ptr<BrowserClient> client,
                                                    const std::string& url) {
            urls.push_back(url);
            browsers.push_back(platform.CreateBrowser(std::move(client), url));
        };
        environment.backend.close_browser = [this](const BrowserPtr& b, bool force) {
            closes.push_back(force);
            for (const auto& fb : browsers)
                if (fb->IsSame(b)) platform.CloseBrowser(fb);
        };
        environment.backend.go_back = [this](const BrowserPtr&) { ++backs; };
        environment.backend.find_native_window = [](const BrowserPtr& b) -> unsigned long {
            return 1000 + b->GetIdentifier();
        };
        environment.backend.is_draggable_at = [](const BrowserPtr&, int, int y) { return y < 60; };
        environment.backend.set_host = [this](const BrowserPtr& b, HostWindow* host) {
            hosts.push_back({b->GetIdentifier(), host});
        };
        environment.backend.make_client = [this] { return client; };
        environment.native_window_factory = [this](const NativeWindowParams& params,
                                                   NativeWindowDelegate* d) {
            auto window = std::make_unique<FakeNativeWindow>(d);
            window->bounds = params.bounds;
            natives.push_back(window.get());
            params_seen.push_back(params);
            return window;
        };
        environment.logged_in = [this] { return logged_in; };
        environment.notify_closed = [this] { ++closed_notices; };
        environment.operator_login_host = "login.operator.example";
        environment.screen = [] { return Rect{0, 0, 1280, 1024}; };
        environment.main_url = kMainUrl;
        environment.title = kMainWindowTitle;
        environment.window_class = kMainWindowClass;
    }

    std::shared_ptr<RootWindowWin> CreateMain(RootWindowManager& manager) {
        auto root = manager.CreateRootWindow(false, false, false, {0, 0, 500, 640}, "");
        platform.RunUntilIdle();
        return root;
    }

    FakePlatform platform;
    MainMessageLoopStd loop_;
    RootWindowManager::Environment environment;
    std::shared_ptr<CountingClient> client = std::make_shared<CountingClient>();
    std::vector<FakeBrowserPtr> browsers;
    std::vector<std::string> urls;
    std::vector<bool> closes;
    std::vector<FakeNativeWindow*> natives;
    std::vector<NativeWindowParams> params_seen;
    std::vector<std::pair<int, HostWindow*>> hosts;
    bool logged_in = false;
    int backs = 0, quits = 0, closed_notices = 0;
};

TEST_F(ShellWindowsTest, MainWindowIsBorderlessCentredAndHostsItsBrowser) {
    RootWindowManager manager(true, environment);
    auto root = CreateMain(manager);
    ASSERT_EQ(natives.size(), 1u);
    EXPECT_EQ(manager.window_count(), 1u);
    EXPECT_EQ(manager.main_window(), root);
    EXPECT_EQ(urls, std::vector<std::string>{kMainUrl});
    EXPECT_FALSE(params_seen[0].framed);
    EXPECT_EQ(params_seen[0].corner, 20);
    EXPECT_EQ(params_seen[0].title, "Quelvane");
    EXPECT_EQ(params_seen[0].wm_class, "TAVCLIENTEDU");
    // Centred in the work area and shown, but concealed until its page has painted (the
    // screen would show an empty window first).
    EXPECT_EQ(natives[0]->bounds, (Rect{390, 180, 500, 640}));
    EXPECT_EQ(natives[0]->shown, ShowCommand::kNormal);
    EXPECT_TRUE(natives[0]->concealed);
    ASSERT_EQ(browsers.size(), 1u);
    root->holder_client()->OnFirstPaint(browsers[0]);
    EXPECT_FALSE(natives[0]->concealed);
    // The holder hosts the browser's window and routes the page's window requests to ours.
    ASSERT_EQ(browsers.size(), 1u);
    EXPECT_EQ(natives[0]->embedded, 1000u + browsers[0]->GetIdentifier());
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].second, natives[0]);
    EXPECT_TRUE(root->GetBrowser()->IsSame(browsers[0]));
    EXPECT_EQ(client->created, 1);  // the client handler heard it too
    EXPECT_EQ(root->GetWindowHandle(), 77u);
    // Draggable points are the page's.
    EXPECT_TRUE(root->IsDraggableAt(10, 30));
    EXPECT_FALSE(root->IsDraggableAt(10, 300));
    // A second start brings it forward.
    root->BringToFront();
    EXPECT_EQ(natives[0]->raised, 1);
}

TEST_F(ShellWindowsTest, SizeLimitsFollowTheLoginWhileTheWindowLives) {
    RootWindowManager manager(true, environment);
    CreateMain(manager);
    natives[0]->RefreshSizeLimits();
    EXPECT_EQ(natives[0]->limits, (SizeLimits{500, 640, 500, 640}));
    logged_in = true;
    natives[0]->RefreshSizeLimits();
    EXPECT_EQ(natives[0]->limits, (SizeLimits{1280, 1024, 1280, 1024}));
}

TEST_F(ShellWindowsTest, CloseOnTheOperatorHostGoesBackAndKeepsTheWindow) {
    RootWindowManager manager(true, environment);
    auto root = CreateMain(manager);
    browsers[0]->main_frame()->Navigate("https://login.operator.example/sso");
    platform.RunUntilIdle();
    natives[0]->RequestClose();
    platform.RunUntilIdle();
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(closes.empty());
    EXPECT_FALSE(natives[0]->destroyed);
    EXPECT_EQ(manager.window_count(), 1u);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(closed_notices, 0);
}

TEST_F(ShellWindowsTest, CloseClosesTheBrowserFirstThenTheWindowAndEndsTheLoop) {
    RootWindowManager manager(true, environment);
    auto root = CreateMain(manager);
    natives[0]->RequestClose();
    // The browser is asked first, without force (its page may still veto).
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_FALSE(natives[0]->destroyed);
    platform.RunUntilIdle();
    EXPECT_TRUE(natives[0]->destroyed);
    EXPECT_EQ(client->closed, 1);
    EXPECT_EQ(manager.window_count(), 0u);
    EXPECT_EQ(closed_notices, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(root->GetBrowser(), nullptr);
    // The page's window requests no longer reach the window.
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[1].second, nullptr);
}

TEST_F(ShellWindowsTest, PopupsAreCountedAndTheLoopEndsWithTheLastWindow) {
    RootWindowManager manager(true, environment);
    auto root = CreateMain(manager);
    // The page opens a window: the backend gives it the opener's client.
    browsers.push_back(
        platform.CreateBrowser(root->holder_client(), "http://webapps/web/popup.html"));
    platform.RunUntilIdle();
    ASSERT_EQ(manager.window_count(), 2u);
    EXPECT_EQ(natives.size(), 1u);  // a popup keeps the browser's own framed window
    EXPECT_EQ(manager.main_window(), root);

    // The main window goes first: the popup keeps the program running.
    natives[0]->RequestClose();
    platform.RunUntilIdle();
    EXPECT_EQ(manager.window_count(), 1u);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(manager.main_window(), nullptr);
    EXPECT_EQ(closed_notices, 1);

    // Closing the popup (the user closes its window) also tells the companion and ends the run.
    platform.CloseBrowser(browsers[1]);
    platform.RunUntilIdle();
    EXPECT_EQ(manager.window_count(), 0u);
    EXPECT_EQ(closed_notices, 2);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(client->closed, 2);
}

TEST_F(ShellWindowsTest, CloseAllWindowsAndTheExitRequest) {
    RootWindowManager manager(true, environment);
    auto root = CreateMain(manager);
    browsers.push_back(
        platform.CreateBrowser(root->holder_client(), "http://webapps/web/popup.html"));
    platform.RunUntilIdle();
    ASSERT_EQ(manager.window_count(), 2u);
    manager.OnExit(root.get());
    platform.RunUntilIdle();
    EXPECT_EQ(manager.window_count(), 0u);
    EXPECT_EQ(quits, 1);
    // Forced: the native window goes at once; the browser then closes with it.
    RootWindowManager second(false, environment);
    auto other = CreateMain(second);
    second.CloseAllWindows(true);
    platform.RunUntilIdle();
    EXPECT_TRUE(natives.back()->destroyed);
    EXPECT_TRUE(closes.back());
    EXPECT_EQ(second.window_count(), 0u);
    EXPECT_EQ(quits, 1);  // this manager does not end the loop
}

TEST_F(ShellWindowsTest, WithoutNativeWindowsTheBrowsersOwnWindowIsUsed) {
    environment.native_window_factory = nullptr;
    RootWindowManager manager(true, environment);
    auto root = CreateMain(manager);
    EXPECT_TRUE(natives.empty());
    EXPECT_TRUE(hosts.empty());
    root->Close(false);
    platform.RunUntilIdle();
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_EQ(manager.window_count(), 0u);
    EXPECT_EQ(closed_notices, 1);
    EXPECT_EQ(quits, 1);
}

}  // namespace
