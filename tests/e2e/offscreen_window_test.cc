// tavclientedu with off-screen rendering switched on, on a real X display with a window manager
// (Xvfb and openbox): Chromium runs without a window of its own, and the program's main window
// draws the page's frames with OpenGL. The screenshots show the page's own elements at their
// places (not the background colour), a click and a double click made with the XTest extension
// reach the page, whose new colours then show, a select list opens where it can be seen and
// takes a choice made with the mouse, and a click on the close button reaches the
// page's app object, which ends the program with the client-closed notice. Screenshots are kept
// as offscreen_window_*.png in the working folder. Without Chromium, Xvfb or openbox the test is
// skipped, and fails under CI.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/process/child_process.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"

namespace e2etest {
namespace {

using namespace x11test;

constexpr auto kLimit = std::chrono::milliseconds(30000);

// A green strip over a blue page with a select list (the strip turns pink when "three" is
// chosen), a gold button (turns purple when clicked), a grey box (turns orange on a double
// click) and a red close button that asks the program to close its window through the app
// object.
constexpr char kPage[] = R"(<!doctype html><html><head><title>off-screen</title><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
#bar{height:60px;background:#2e8b57}
#btn{position:absolute;left:150px;top:150px;width:200px;height:100px;background:#ffd700;border:0}
#dbl{position:absolute;left:150px;top:300px;width:200px;height:80px;background:#808080}
#close{position:absolute;left:150px;top:450px;width:200px;height:80px;background:#b22222;border:0}
#pick{position:absolute;left:150px;top:80px;width:200px;height:30px}
</style></head><body><div id=bar></div><select id=pick><option>one<option>two<option>three</select>
<button id=btn></button><div id=dbl></div><button id=close></button>
<script>
document.getElementById('btn').onclick = function () { this.style.background = '#8b008b'; };
document.getElementById('dbl').ondblclick = function () { this.style.background = '#ff8c00'; };
document.getElementById('pick').onchange = function () {
  if (this.value === 'three') document.getElementById('bar').style.background = '#ff1493';
};
document.getElementById('close').onclick = function () { app.setWndDestroy(); };
</script></body></html>)";

class OffscreenWindowTest : public ProgramWindowTest<> {
  protected:
    void Prepare() override {
        home_.write("web/index.html", kPage);
        OpenCompanionWindow();
    }

    Rgb PixelAt(unsigned long window, int x, int y) { return x11test::PixelAt(dpy_, window, x, y); }
    std::string Describe(unsigned long window, int x, int y) {
        const Rgb got = PixelAt(window, x, y);
        return std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b);
    }
    void Screenshot(unsigned long window, const std::string& name) {
        int width = 0, height = 0;
        auto rgb = CaptureRgb(dpy_, window, &width, &height);
        if (!rgb.empty()) WritePng("offscreen_window_" + name + ".png", rgb, width, height);
    }
};

const Rgb kPageBlue{0x1e, 0x90, 0xff};
const Rgb kStrip{0x2e, 0x8b, 0x57};
const Rgb kButton{0xff, 0xd7, 0x00};
const Rgb kClicked{0x8b, 0x00, 0x8b};
const Rgb kBox{0x80, 0x80, 0x80};
const Rgb kDoubleClicked{0xff, 0x8c, 0x00};
const Rgb kClose{0xb2, 0x22, 0x22};
const Rgb kWhite{0xff, 0xff, 0xff};
const Rgb kPicked{0xff, 0x14, 0x93};

TEST_F(OffscreenWindowTest, PageIsDrawnAndInputReachesIt) {
    ASSERT_TRUE(program_.Start(OffScreenOptions()));

    const unsigned long window =
        tav::x11::FindTopLevelWindow("TAVCLIENTEDU", program_.Pid(), {}, kLimit);
    ASSERT_NE(window, 0u) << program_.Err();

    // The page's frames are drawn: each element at its place, none of it the background colour.
    ASSERT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 600, kPageBlue); }, kLimit))
        << Describe(window, 250, 600) << "\n"
        << program_.Err();
    Screenshot(window, "start");
    // Chromium shows no window of its own: ours is the only one the window manager has.
    EXPECT_EQ(CardinalProperty(dpy_, RootOf(dpy_), "_NET_CLIENT_LIST"),
              std::vector<unsigned long>{window});
    // The first frames can show the page before all of it is painted (on a loaded machine the
    // background comes first); the whole page is there once the frames settle.
    const auto whole_page = [&] {
        return ShowsColour(window, 250, 20, kStrip) && ShowsColour(window, 250, 200, kButton) &&
               ShowsColour(window, 160, 160, kButton) && ShowsColour(window, 140, 200, kPageBlue) &&
               ShowsColour(window, 250, 340, kBox) && ShowsColour(window, 250, 490, kClose) &&
               ShowsColour(window, 480, 630, kPageBlue);
    };
    EXPECT_TRUE(WaitFor(whole_page, kLimit))
        << Describe(window, 250, 20) << " " << Describe(window, 250, 200) << " "
        << Describe(window, 160, 160) << " " << Describe(window, 140, 200) << " "
        << Describe(window, 250, 340) << " " << Describe(window, 250, 490) << " "
        << Describe(window, 480, 630);
    EXPECT_FALSE(ShowsColour(window, 250, 400, kWhite));

    // A click on the button reaches the page; its new colour comes back in the next frames.
    const Geometry at = WindowGeometry(dpy_, window);
    MoveTo(dpy_, at.x + 250, at.y + 200);
    Button(dpy_, true);
    Button(dpy_, false);
    ASSERT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 200, kClicked); }, kLimit))
        << Describe(window, 250, 200) << "\n"
        << program_.Err();
    EXPECT_TRUE(ShowsColour(window, 250, 340, kBox));
    EXPECT_TRUE(ShowsColour(window, 250, 600, kPageBlue));

    // Two quick clicks make a double click of the page.
    MoveTo(dpy_, at.x + 250, at.y + 340);
    DoubleClick(dpy_);
    ASSERT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 340, kDoubleClicked); }, kLimit))
        << Describe(window, 250, 340);
    Screenshot(window, "clicked");

    // A click on the select list opens a list that shows over the button below it; a click on
    // its third option chooses "three" and closes the list.
    MoveTo(dpy_, at.x + 250, at.y + 95);
    Button(dpy_, true);
    Button(dpy_, false);
    ASSERT_TRUE(WaitFor([&] { return ShowsColour(window, 330, 161, kWhite); }, kLimit))
        << Describe(window, 330, 161) << "\n"
        << program_.Err();
    Screenshot(window, "select");
    EXPECT_FALSE(ShowsColour(window, 250, 20, kPicked));
    MoveTo(dpy_, at.x + 250, at.y + 161);
    Button(dpy_, true);
    Button(dpy_, false);
    ASSERT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 20, kPicked); }, kLimit))
        << Describe(window, 250, 20);
    EXPECT_TRUE(WaitFor([&] { return ShowsColour(window, 330, 161, kClicked); }, kLimit))
        << Describe(window, 330, 161);

    // The close button asks the program through the app object to close its window.
    MoveTo(dpy_, at.x + 250, at.y + 490);
    Button(dpy_, true);
    Button(dpy_, false);
    ASSERT_TRUE(program_.Wait(kLimit)) << program_.Err();
    EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
    EXPECT_EQ(closed_notices_.load(), 1);
}

}  // namespace
}  // namespace e2etest
