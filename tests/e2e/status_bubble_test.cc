// What Chromium would draw of its own over the page, in the whole program on a real X display
// with a window manager (Xvfb and openbox), read from screenshots: the bubble with the address
// of the link under the mouse or focused with the Tab key (bottom left) does not show, while the
// link keeps its look (and its focus ring) and still works, by click and by Enter; a renderer that
// dies brings the start page back, also when it died on the start page, never Chromium's crash
// page with its link to a web site. Screenshots are kept as status_bubble_*.png in
// the working folder. Without Chromium, Xvfb or openbox the test is skipped, and fails under CI.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

const Rgb kPage{0x1e, 0x90, 0xff};
const Rgb kLink{0xff, 0xff, 0x00};
const Rgb kNext{0x2e, 0x8b, 0x57};
const Rgb kErrorPage{0x80, 0x00, 0x80};

// A blue page with a wide link (yellow text on blue) in its middle band, whose address is long
// enough for the bubble to be wide.
constexpr char kIndexHtml[] = R"(<!doctype html><html><head><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
a{display:block;position:absolute;top:250px;left:0;width:100%;height:100px;color:#ffff00;
  font:bold 60px sans-serif;text-decoration:none}
</style></head><body><a id=link
href="next.html?a-long-address-that-the-bubble-would-show-at-the-bottom-left">LESSON</a>
<script>
// The page's own click handler reads the address and sends the pupil on with a mark.
document.getElementById('link').addEventListener('click', function () {
  this.setAttribute('href', this.getAttribute('href') + '&clicked');
});
</script>
</body></html>)";
// The same page with its link as the area of an image map: a picture (blue with a yellow
// band) whose middle band is the area that leads on.
constexpr char kImageMapHtml[] = R"(<!doctype html><html><head><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
img{position:absolute;top:200px;left:0;width:500px;height:200px;border:0}
</style></head><body><img id=picture usemap="#map" alt="">
<map name=map><area id=link shape=rect coords="0,50,500,150" alt=LESSON
href="next.html?a-long-address-that-the-bubble-would-show-at-the-bottom-left"></map>
<script>
var canvas = document.createElement('canvas');
canvas.width = 500;
canvas.height = 200;
var g = canvas.getContext('2d');
g.fillStyle = '#1e90ff';
g.fillRect(0, 0, 500, 200);
g.fillStyle = '#ffff00';
g.fillRect(40, 70, 420, 60);
document.getElementById('picture').src = canvas.toDataURL();
document.getElementById('link').addEventListener('click', function () {
  this.setAttribute('href', this.getAttribute('href') + '&clicked');
});
</script>
</body></html>)";
// Green only when the link's click handler had the address.
constexpr char kNextHtml[] =
    "<!doctype html><html><body style='margin:0;background:#2e8b57'>next<script>"
    "if (!/&clicked$/.test(location.search)) document.body.style.background = '#000000';"
    "</script></body></html>";
constexpr char kErrorTemplate[] =
    "<!doctype html><html><body style='margin:0;background:#800080'>error "
    "<TMPL_VAR ERROR_CODE></body></html>";

class StatusBubbleTest : public ProgramWindowTest<> {
  protected:
    void Prepare() override {
        home_.write("web/index.html", kIndexHtml);
        home_.write("web/next.html", kNextHtml);
        home_.write("web/load_error.tpl", kErrorTemplate);
    }

    // Starts the program and answers its window once the start page shows (0 when it did not).
    unsigned long StartProgram() { return this->StartShowing(ProgramOptions(), kPage); }

    // A page with its link, and whether Chromium draws a focus ring for that link (it draws
    // none for the area of an image map).
    struct LinkPage {
        const char* html;
        bool ring;
    };
    void TabToTheLinkAndPressEnter(const LinkPage& page, int x, int y, const std::string& name);

    std::vector<uint8_t> Capture(unsigned long window, int* width, int* height) {
        return CaptureRgb(dpy_, window, width, height);
    }
    // Pixels of the rectangle that are not the colour.
    int Others(const std::vector<uint8_t>& rgb, int width, int x0, int y0, int x1, int y1,
               Rgb colour) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (!Near(PixelOf(rgb, width, x, y), colour)) ++count;
        return count;
    }
    int Count(const std::vector<uint8_t>& rgb, int width, int x0, int y0, int x1, int y1,
              Rgb colour) {
        return (x1 - x0) * (y1 - y0) - Others(rgb, width, x0, y0, x1, y1, colour);
    }
    void Screenshot(const std::vector<uint8_t>& rgb, int width, int height,
                    const std::string& name) {
        if (!rgb.empty()) WritePng("status_bubble_" + name + ".png", rgb, width, height);
    }
};

TEST_F(StatusBubbleTest, NoLinkAddressBubbleAndNoBrowserCrashPage) {
    const unsigned long window = StartProgram();
    ASSERT_NE(window, 0u) << program_.Err();
    const Geometry at = WindowGeometry(dpy_, window);

    // The mouse comes to rest on the link, as a pupil's would; the bubble would show within
    // moments and stay while the mouse rests.
    MoveTo(dpy_, at.x + 250, at.y + 120);
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    MoveTo(dpy_, at.x + 100, at.y + 300);
    WaitFor([] { return false; }, std::chrono::milliseconds(2500));
    int width = 0, height = 0;
    auto rgb = Capture(window, &width, &height);
    ASSERT_EQ(width, 500);
    ASSERT_EQ(height, 640);
    Screenshot(rgb, width, height, "hover");
    // The bottom band, where the bubble would be, is the page's own blue.
    EXPECT_EQ(Others(rgb, width, 10, height - 40, width - 10, height - 5, kPage), 0)
        << "something of the browser's own covers the page's bottom left";
    // The link's text still shows in its yellow.
    EXPECT_GT(Count(rgb, width, 0, 250, width, 350, kLink), 300);

    // The link works.
    Button(dpy_, true);
    Button(dpy_, false);
    EXPECT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 600, kNext); }, kLimit))
        << "the click on the link did not open its page";

    // A renderer that dies on another page: the program goes back to its start page.
    auto kill_renderers = [&] {
        const std::vector<pid_t> renderers = ChromiumRenderers(program_.Pid());
        for (pid_t pid : renderers) ::kill(pid, SIGKILL);
        return !renderers.empty();
    };
    ASSERT_TRUE(kill_renderers());
    EXPECT_TRUE(WaitFor(
        [&] { return ShowsColour(window, 250, 600, kPage) && ShowsColour(window, 20, 20, kPage); },
        kLimit))
        << "not back on the start page after the renderer died\n"
        << program_.Err();
    // One that dies on the start page: the start page comes back (it is loaded again), neither
    // the front end's error page nor the browser's crash page stays.
    ASSERT_TRUE(kill_renderers());
    WaitFor([] { return false; }, std::chrono::milliseconds(3000));
    EXPECT_TRUE(WaitFor(
        [&] { return ShowsColour(window, 250, 600, kPage) && ShowsColour(window, 20, 20, kPage); },
        kLimit))
        << "not back on the start page after its renderer died\n"
        << program_.Err();
    WaitFor([] { return false; }, std::chrono::milliseconds(1000));
    rgb = Capture(window, &width, &height);
    Screenshot(rgb, width, height, "crashed");
    // Nothing but the start page: Chromium's crash page is white and grey.
    EXPECT_EQ(Count(rgb, width, 0, 0, width, height, kErrorPage), 0);
    EXPECT_GT(Count(rgb, width, 0, 0, width, height, kPage), width * height * 7 / 10);
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// The pupil moves to the link with the Tab key, the mouse at (x, y) of the window: no bubble
// with its address, while the link keeps its look and shows the focus ring; Enter opens it as
// before, through the page's own click handler.
void StatusBubbleTest::TabToTheLinkAndPressEnter(const LinkPage& page, int x, int y,
                                                 const std::string& name) {
    home_.write("web/index.html", page.html);
    const unsigned long window = StartProgram();
    ASSERT_NE(window, 0u) << program_.Err();
    const Geometry at = WindowGeometry(dpy_, window);
    MoveTo(dpy_, at.x + 250, at.y + 120);
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    MoveTo(dpy_, at.x + x, at.y + y);
    WaitFor([] { return false; }, std::chrono::milliseconds(500));
    int width = 0, height = 0;
    auto rgb = Capture(window, &width, &height);
    ASSERT_EQ(width, 500);
    ASSERT_EQ(height, 640);
    // Above and below the link's box, where its focus ring will be: the page's blue.
    const int ring_before = Others(rgb, width, 0, 240, width, 252, kPage) +
                            Others(rgb, width, 0, 348, width, 360, kPage);

    PressChord(dpy_, "Tab");
    WaitFor([] { return false; }, std::chrono::milliseconds(2500));
    rgb = Capture(window, &width, &height);
    Screenshot(rgb, width, height, name);
    EXPECT_EQ(Others(rgb, width, 10, height - 40, width - 10, height - 5, kPage), 0)
        << "something of the browser's own covers the page's bottom left";
    EXPECT_GT(Count(rgb, width, 0, 250, width, 350, kLink), 300);
    const int ring = Others(rgb, width, 0, 240, width, 252, kPage) +
                     Others(rgb, width, 0, 348, width, 360, kPage);
    if (page.ring) {
        EXPECT_GT(ring, ring_before + 400) << "the focused link shows no focus ring";
    } else {
        EXPECT_EQ(ring, ring_before) << "the look around the link has changed";
    }
    // A link's ring lies outside its box: the box's first and last rows stay the page's blue.
    EXPECT_EQ(Others(rgb, width, 10, 250, width - 10, 251, kPage) +
                  Others(rgb, width, 10, 349, width - 10, 350, kPage),
              0)
        << "the focus ring is not where a link's is";

    PressChord(dpy_, "Return");
    EXPECT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 600, kNext); }, kLimit))
        << "Enter on the focused link did not open its page through its click handler";
}

TEST_F(StatusBubbleTest, NoLinkAddressBubbleForALinkFocusedWithTab) {
    TabToTheLinkAndPressEnter({kIndexHtml, true}, 250, 120, "tab");
}

// The mouse rests on the link, whose address is held aside for it: the link stays in the Tab
// order all the same.
TEST_F(StatusBubbleTest, ALinkUnderTheMouseIsReachedWithTab) {
    TabToTheLinkAndPressEnter({kIndexHtml, true}, 100, 300, "tab_hover");
}

// The same for a link of an image map.
TEST_F(StatusBubbleTest, NoLinkAddressBubbleForAnImageMapLinkFocusedWithTab) {
    TabToTheLinkAndPressEnter({kImageMapHtml, false}, 250, 120, "tab_area");
}

TEST_F(StatusBubbleTest, AnImageMapLinkUnderTheMouseIsReachedWithTab) {
    TabToTheLinkAndPressEnter({kImageMapHtml, false}, 100, 300, "tab_area_hover");
}

}  // namespace
}  // namespace e2etest
