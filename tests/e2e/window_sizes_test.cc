// The main window's sizes with a pupil logged in, in the whole program on a real X display with
// a window manager (Xvfb and openbox): the login alone does not grow the window; a window
// dragged partly off the screen comes back whole on the front end's "Window.Maximized"; and
// "Window.Normal" restores it after any move whole on the screen (logged in, the window manager
// holds it to the screen's size), its rounded shape following the window so that none of the
// page is cut off. The page logs in against the demonstration API and runs the
// window requests the test writes into web/cmd.txt. Screenshots are kept as window_sizes_*.png
// in the working folder. Without Chromium, Xvfb or openbox the test is skipped, and fails
// under CI.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"

namespace e2etest {
namespace {

using namespace x11test;

constexpr auto kLimit = std::chrono::milliseconds(30000);
constexpr char kDesKey[] = "window-sizes-key";

const Rgb kLoggedIn{0x2e, 0x8b, 0x57};

// A page that fills its window: a draggable strip on top, green below once the pupil is logged
// in (red when the login failed). Every window request the test writes into cmd.txt ("<n>
// <request>") is run once.
constexpr char kPageHtml[] = R"(<!doctype html><html><head><title>sizes</title><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
#bar{-webkit-app-region:drag;height:60px;background:#ffff00}
</style></head><body><div id=bar></div><script>
var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {
  app.removeMessageCallback(name);
  document.body.style.background = answer[0] === true ? '#2e8b57' : '#ff0000';
  poll();
  return true;
});
app.sendMessage(id, ['demo', 'demo123', false, 2]);
var done = '';
function poll() {
  fetch('cmd.txt', {cache: 'no-store'}).then(function (r) { return r.ok ? r.text() : ''; })
    .then(function (text) {
      text = text.trim();
      if (text && text !== done) {
        done = text;
        tavQuery({request: text.split(' ')[1], onSuccess: function () {}, onFailure: function () {}});
      }
      setTimeout(poll, 100);
    }, function () { setTimeout(poll, 100); });
}
</script></body></html>)";

class WindowSizesTest : public ProgramWindowTest<> {
  protected:
    void Prepare() override {
        home_.write("web/index.html", kPageHtml);
        ASSERT_TRUE(api_.Start(kDesKey)) << api_.Err();
    }

    // Has the page run the window request.
    void Request(const std::string& request) {
        home_.write("web/cmd.txt", std::to_string(++requests_) + " " + request);
    }

    // The page shows to the window's edges: its colour near each corner and the middle of each
    // edge, inside the window's shape (the rounded corners aside).
    bool PageFillsWindow(unsigned long window) {
        const Geometry g = WindowGeometry(dpy_, window);
        int width = 0, height = 0;
        const auto rgb = CaptureRgb(dpy_, window, &width, &height);
        if (rgb.empty() || width != g.width || height != g.height) return false;
        const int w = g.width, h = g.height;
        for (auto [x, y] : std::vector<std::pair<int, int>>{{w / 2, h - 3},
                                                            {w - 3, h / 2},
                                                            {30, h - 30},
                                                            {w - 30, h - 30},
                                                            {w / 2, h / 2},
                                                            {3, h / 2}}) {
            if (!ShapeContains(dpy_, window, x, y) || !Near(PixelOf(rgb, width, x, y), kLoggedIn))
                return false;
        }
        return true;
    }
    bool OnScreen(const Geometry& g) {
        const Geometry root = WindowGeometry(dpy_, RootOf(dpy_));
        return g.x >= 0 && g.y >= 0 && g.x + g.width <= root.width && g.y + g.height <= root.height;
    }
    // Drags the window by its strip by (dx, dy), as a pupil would.
    void Drag(unsigned long window, int dx, int dy) {
        const Geometry g = WindowGeometry(dpy_, window);
        MoveTo(dpy_, g.x + 250, g.y + 30);
        Button(dpy_, true);
        WaitFor([] { return false; }, std::chrono::milliseconds(300));
        for (int step = 1; step <= 4; ++step)
            MoveTo(dpy_, g.x + 250 + dx * step / 4, g.y + 30 + dy * step / 4);
        WaitFor([] { return false; }, std::chrono::milliseconds(300));
        Button(dpy_, false);
        WaitUntilUngrabbed(dpy_, kLimit);
    }
    void Screenshot(unsigned long window, const std::string& name) {
        int width = 0, height = 0;
        auto rgb = CaptureRgb(dpy_, window, &width, &height);
        if (!rgb.empty()) WritePng("window_sizes_" + name + ".png", rgb, width, height);
    }
    std::string Describe(unsigned long window) {
        const Geometry g = WindowGeometry(dpy_, window);
        return std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) +
               "x" + std::to_string(g.height);
    }

    DemoApi api_;
    int requests_ = 0;
};

TEST_F(WindowSizesTest, LoggedInWindowComesBackOnScreenAndRestoresWithItsShape) {
    ASSERT_TRUE(program_.Start(ProgramOptions(
        {}, {"TAV_DES_KEY=" + std::string(kDesKey), "TAV_SERVER_BASE_URL=" + api_.base_url(),
             "TAV_WEB_BASE_URL=" + api_.base_url()})));
    const unsigned long window =
        tav::x11::FindTopLevelWindow("TAVCLIENTEDU", program_.Pid(), {}, kStartLimit);
    ASSERT_NE(window, 0u) << program_.Err();

    // Logged in, the window keeps its size until the page asks for another.
    ASSERT_TRUE(WaitFor([&] { return PageFillsWindow(window); }, kStartLimit))
        << "the page did not log in or does not fill its window: " << Describe(window) << "\n"
        << program_.Err();
    WaitFor([] { return false; }, std::chrono::milliseconds(1500));
    const Geometry start = WindowGeometry(dpy_, window);
    EXPECT_EQ(start.width, 500);
    EXPECT_EQ(start.height, 640);
    Screenshot(window, "login");

    // Dragged partly off the screen, then maximized: the whole screen, the page to its edges.
    Drag(window, 600, 300);
    const Geometry dragged = WindowGeometry(dpy_, window);
    EXPECT_FALSE(OnScreen(dragged)) << Describe(window);
    Request("Window.Maximized");
    const Geometry root = WindowGeometry(dpy_, RootOf(dpy_));
    EXPECT_TRUE(WaitFor(
        [&] {
            const Geometry g = WindowGeometry(dpy_, window);
            return g.x == 0 && g.y == 0 && g.width == root.width && g.height == root.height;
        },
        kLimit))
        << Describe(window);
    EXPECT_TRUE(WaitFor([&] { return PageFillsWindow(window); }, kLimit)) << Describe(window);
    Screenshot(window, "maximized");

    // Restored: on the screen (a logged-in window stays screen-sized), and none of the page cut
    // off by the shape of a 500 by 640 window.
    Request("Window.Normal");
    EXPECT_TRUE(WaitFor(
        [&] {
            const Geometry g = WindowGeometry(dpy_, window);
            return OnScreen(g) && PageFillsWindow(window);
        },
        kLimit))
        << Describe(window);
    const Geometry normal = WindowGeometry(dpy_, window);
    Screenshot(window, "normal");

    // Moved again, partly off the screen: restore brings it back to the same place.
    Drag(window, -500, -250);
    Request("Window.Normal");
    EXPECT_TRUE(WaitFor(
        [&] { return WindowGeometry(dpy_, window) == normal && PageFillsWindow(window); }, kLimit))
        << Describe(window);
    // And maximized once more, then restored once more.
    Request("Window.Maximized");
    EXPECT_TRUE(WaitFor(
        [&] {
            const Geometry g = WindowGeometry(dpy_, window);
            return g.width == root.width && g.height == root.height && PageFillsWindow(window);
        },
        kLimit))
        << Describe(window);
    Request("Window.Normal");
    EXPECT_TRUE(WaitFor(
        [&] { return WindowGeometry(dpy_, window) == normal && PageFillsWindow(window); }, kLimit))
        << Describe(window);
    Screenshot(window, "restored");
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

}  // namespace
}  // namespace e2etest
