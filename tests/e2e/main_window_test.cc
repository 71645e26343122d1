// tavclientedu's main window on a real X display with a real window manager (Xvfb and
// openbox): the program's own borderless, rounded window hosts Chromium's app window, which
// shows the page and no browser controls; the page's draggable strip moves it; it does not grow
// while nobody is logged in; a close on the operator login page keeps it open and goes back;
// keys and clicks reach the page; a second start (with or without token) brings it forward and its
// token reaches the page; a close on the front end's page ends the program with the client-closed
// notice. Screenshots of the window are kept as main_window_*.png in the working folder. Without
// Chromium, Xvfb or openbox the test is skipped, and fails under CI.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/process/child_process.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/fake_http_server.h"

namespace e2etest {
namespace {

using namespace x11test;

constexpr auto kLimit = std::chrono::milliseconds(30000);

// The page: a draggable strip (green) over a blue page. Clicks in the middle band ask for the
// maximized window, clicks in the lower band open the operator's login page; a white text field
// between them turns brown when "k" is typed into it. The page turns red
// when the window is bigger than its page (any browser control: tab strip, address bar, menu)
// and orange once the second start's token has reached the program.
std::string IndexPage(const std::string& operator_url) {
    return R"(<!doctype html><html><head><title>main window</title><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
#bar{-webkit-app-region:drag;height:60px;background:#2e8b57}
#max{position:absolute;top:150px;height:100px;width:100%}
#op{position:absolute;top:400px;height:100px;width:100%}
#text{position:absolute;top:300px;left:100px;width:300px;height:40px;border:0;background:#ffffff}
</style></head><body><div id=bar></div><div id=max></div><input id=text><div id=op></div><script>
function check() {
  if (outerHeight !== innerHeight || outerWidth !== innerWidth) document.body.style.background = '#ff0000';
}
check();
addEventListener('resize', check);
document.getElementById('max').onclick = function () {
  tavQuery({request: 'Window.Maximized', onFailure: function () {}, onSuccess: function () {
    document.getElementById('max').style.background = '#00ced1';
  }});
};
document.getElementById('op').onclick = function () { location.href = ')" +
           operator_url + R"('; };
document.getElementById('text').oninput = function () {
  if (this.value === 'k') this.style.background = '#8b4513';
};
addEventListener('keydown', function (e) {
  if (e.key === 'k') document.getElementById('bar').style.background = '#8b4513';
});
setInterval(function () {
  tavQuery({request: 'Login.GetAppToken', onFailure: function () {}, onSuccess: function (token) {
    if (token === 'second-token-42') document.body.style.background = '#ff8c00';
  }});
}, 200);
</script></body></html>)";
}

class MainWindowTest : public ProgramWindowTest<> {
  protected:
    void Prepare() override {
        operator_site_.reply("/sso/login", 200,
                             "<!doctype html><body style='background:#ffff00'>operator</body>",
                             "text/html");
        home_.write("web/index.html", IndexPage(operator_site_.url("/sso/login")));
        OpenCompanionWindow();
    }

    std::vector<std::string> Environment() {
        // The operator host is "127.0.0.1:<port>" of the fake site.
        std::string host = operator_site_.base_url();
        host = host.substr(host.find("//") + 2);
        if (!host.empty() && host.back() == '/') host.pop_back();
        return DisplayEnvironment({"TAV_OPERATOR_LOGIN_HOST=" + host});
    }

    bool Start() {
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH};
        options.environment = Environment();
        return program_.Start(options);
    }

    tav::ProcessResult SecondStart(const std::vector<std::string>& arguments) {
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.environment = Environment();
        options.timeout = std::chrono::milliseconds(20000);
        return tav::RunProcess(options);
    }

    void Screenshot(unsigned long window, const std::string& name) {
        int width = 0, height = 0;
        auto rgb = CaptureRgb(dpy_, window, &width, &height);
        if (!rgb.empty()) WritePng("main_window_" + name + ".png", rgb, width, height);
    }
    void Click(int x, int y) {
        MoveTo(dpy_, x, y);
        Button(dpy_, true);
        Button(dpy_, false);
    }

    tavtest::FakeHttpServer operator_site_;
};

const Rgb kPage{0x1e, 0x90, 0xff};
const Rgb kStrip{0x2e, 0x8b, 0x57};
const Rgb kTokenSeen{0xff, 0x8c, 0x00};
const Rgb kOperator{0xff, 0xff, 0x00};

TEST_F(MainWindowTest, BorderlessHostedPageWithItsWindowRules) {
    ASSERT_TRUE(Start());
    const unsigned long window =
        tav::x11::FindTopLevelWindow("TAVCLIENTEDU", program_.Pid(), {}, kLimit);
    ASSERT_NE(window, 0u) << program_.Err();
    // The page shows, filling the window: the strip at the very top, the page below, and
    // nothing of a browser's own (the page would turn red).
    ASSERT_TRUE(WaitFor(
        [&] {
            return ShowsColour(window, 250, 600, kPage) && ShowsColour(window, 250, 30, kStrip);
        },
        kLimit))
        << program_.Err();
    Screenshot(window, "start");
    EXPECT_TRUE(ShowsColour(window, 250, 2, kStrip));
    EXPECT_TRUE(ShowsColour(window, 20, 30, kStrip));
    EXPECT_TRUE(ShowsColour(window, 250, 62, kPage));
    EXPECT_TRUE(ShowsColour(window, 480, 300, kPage));

    // Our window only: no frame, rounded, 500 by 640, centred; Chromium's window inside it.
    EXPECT_EQ(CardinalProperty(dpy_, window, "_NET_FRAME_EXTENTS"),
              (std::vector<unsigned long>{0, 0, 0, 0}));
    Geometry start = WindowGeometry(dpy_, window);
    EXPECT_EQ(start, (Geometry{390, 192, 500, 640}));
    EXPECT_FALSE(ShapeContains(dpy_, window, 0, 0));
    EXPECT_TRUE(ShapeContains(dpy_, window, 250, 0));
    const auto clients = CardinalProperty(dpy_, RootOf(dpy_), "_NET_CLIENT_LIST");
    EXPECT_EQ(clients, std::vector<unsigned long>{window});

    // A drag on the strip moves the window.
    MoveTo(dpy_, start.x + 250, start.y + 30);
    Button(dpy_, true);
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    MoveTo(dpy_, start.x + 280, start.y + 50);
    MoveTo(dpy_, start.x + 310, start.y + 70);
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    Button(dpy_, false);
    ASSERT_TRUE(WaitFor(
        [&] {
            return WindowGeometry(dpy_, window) == (Geometry{start.x + 60, start.y + 40, 500, 640});
        },
        kLimit))
        << WindowGeometry(dpy_, window).x << "," << WindowGeometry(dpy_, window).y;
    // The window manager holds pointer and keyboard until it has seen the release.
    ASSERT_TRUE(WaitUntilUngrabbed(dpy_, kLimit));
    start = WindowGeometry(dpy_, window);

    // Keys reach the page once it was clicked (the strip turns brown on "k"): a letter typed at
    // once after a click into the text field goes into that field.
    Click(start.x + 250, start.y + 320);
    TypeLetter(dpy_, 'k');
    EXPECT_TRUE(WaitFor(
        [&] {
            return ShowsColour(window, 250, 30, Rgb{0x8b, 0x45, 0x13});
        },
        kLimit));
    EXPECT_TRUE(WaitFor(
        [&] {
            return ShowsColour(window, 250, 320, Rgb{0x8b, 0x45, 0x13});
        },
        kLimit));

    // Logged out, the page's maximize request does not grow the window.
    Click(start.x + 250, start.y + 200);
    ASSERT_TRUE(WaitFor(
        [&] {
            return ShowsColour(window, 250, 200, Rgb{0x00, 0xce, 0xd1});
        },
        kLimit));
    WaitFor([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(WindowGeometry(dpy_, window).width, 500);
    EXPECT_EQ(WindowGeometry(dpy_, window).height, 640);
    EXPECT_TRUE(ShowsColour(window, 250, 600, kPage));  // still no browser controls

    // A second start without token, while another window is in front, brings it forward.
    const unsigned long other = CreateClientWindow(dpy_, "other", 100, 100, 900, 800, 0x808080);
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow(dpy_) == other; }, kLimit));
    tav::ProcessResult second = SecondStart({});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(WaitFor([&] { return ActiveWindow(dpy_) == window; }, kLimit));

    // With a token: forward again, and the token reaches the page.
    const unsigned long other2 = CreateClientWindow(dpy_, "other", 100, 100, 900, 800, 0x808080);
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow(dpy_) == other2; }, kLimit));
    second = SecondStart({"token=second-token-42"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(WaitFor([&] { return ActiveWindow(dpy_) == window; }, kLimit));
    EXPECT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 600, kTokenSeen); }, kLimit));
    Screenshot(window, "token");

    // The operator's login page: a close from the window manager goes back instead.
    Click(start.x + 250, start.y + 450);
    ASSERT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 300, kOperator); }, kLimit));
    Screenshot(window, "operator");
    SendDeleteWindow(dpy_, window);
    EXPECT_TRUE(WaitFor(
        [&] {
            return ShowsColour(window, 250, 600, kPage) ||
                   ShowsColour(window, 250, 600, kTokenSeen);
        },
        kLimit));
    EXPECT_TRUE(program_.IsRunning());
    EXPECT_EQ(closed_notices_, 0);

    // On the front end's page the close ends the program, with the client-closed notice.
    SendDeleteWindow(dpy_, window);
    ASSERT_TRUE(program_.Wait(kLimit)) << "the close did not end the program";
    EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
    EXPECT_EQ(closed_notices_, 1);
    ExpectNoProcessLeftMentioning(home_.dir() + "cache");
}

}  // namespace
}  // namespace e2etest
