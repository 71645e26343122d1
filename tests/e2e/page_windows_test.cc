// Windows a page can make Chromium open, tried in the whole program as a pupil and a hostile
// page would, on a real X display with a window manager (Xvfb and openbox), debug mode off:
// links with Ctrl, Shift or the middle button, links and forms aimed at a new window,
// window.open with and without its opener, and a page that opens a window itself while Ctrl is
// held. None of them leaves a window of Chromium's own (a tabbed window with tab strip,
// address bar and menu) or any other window behind: each goes by the popup rule to the
// desktop's browser (a stand-in `xdg-open` on PATH notes what it gets). In the window the popup
// rule opens inside the program, Chromium's keys do nothing either; and the page cannot be
// zoomed, in either drawing mode. The program is started as the launcher starts it. Without
// Chromium, Xvfb or openbox the test is skipped, and fails under CI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

// Xlib's macros (None, Bool) after the test framework's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace e2etest {
namespace {

using namespace x11test;

constexpr auto kLimit = std::chrono::milliseconds(30000);
// An address of a host nobody configured: only the desktop's browser may get it.
constexpr char kOutside[] = "http://lesson.unconfigured.example";

const Rgb kPage{0x1e, 0x90, 0xff};
const Rgb kPopup{0xff, 0xff, 0x00};

// `Base`: ::testing::Test (the hosted window) or ::testing::TestWithParam<bool> (true:
// off-screen).
template <class Base>
class PageWindowsFixture : public ProgramWindowTest<Base> {
  protected:
    using ProgramWindowTest<Base>::dpy_;
    using ProgramWindowTest<Base>::home_;
    using ProgramWindowTest<Base>::program_;
    using ProgramWindowTest<Base>::ShowsColour;
    using ProgramWindowTest<Base>::DisplayEnvironment;
    using ProgramWindowTest<Base>::session_;

    void Prepare() override {
        // The desktop's opener, standing in: it notes its arguments.
        bin_.write("xdg-open",
                   "#!/bin/sh\necho \"$@\" >> '" + (bin_.path() / "opened.txt").string() + "'\n");
        ::chmod((bin_.path() / "xdg-open").c_str(), 0755);
        site_.reply("/weixin/keys", 200,
                    "<!doctype html><body style='margin:0;background:#ffff00'>popup</body>",
                    "text/html");
    }

    virtual bool off_screen() const { return false; }

    // Starts the program as the launcher does, on the page written, and waits until the page
    // shows; the main window, 0 when it did not show.
    unsigned long Start(const std::string& page) {
        home_.write("web/index.html", page);
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH};
        if (off_screen()) options.argv.push_back("--off-screen-rendering-enabled");
        // The site's pages may load in the program (the window it keeps for "weixin").
        options.environment = DisplayEnvironment({"TAV_BROWSER_HOSTS=" + site_.base_url()});
        // The stand-in opener comes first on the program's search path.
        for (std::string& entry : *options.environment) {
            if (entry.rfind("PATH=", 0) == 0) entry = "PATH=" + bin_.dir() + ":" + entry.substr(5);
            // Mesa's software GL driver leaves allocations behind that the leak checker cannot
            // name.
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":detect_leaks=0";
        }
        return this->StartShowing(options, kPage);
    }

    std::vector<unsigned long> Clients() {
        return CardinalProperty(dpy_, RootOf(dpy_), "_NET_CLIENT_LIST");
    }
    // The windows besides the main one, with their roles ("browser": a tabbed window).
    std::string Others(unsigned long main) {
        std::string text;
        for (unsigned long w : Clients())
            if (w != main)
                text += std::to_string(w) + "(" + TextProperty(dpy_, w, "WM_WINDOW_ROLE") + ") ";
        return text;
    }
    std::vector<std::string> Opened() {
        std::vector<std::string> lines;
        const std::string text = bin_.read("opened.txt");
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // The window in front, as a pager asks the window manager.
    bool Activate(unsigned long window) {
        ActivateWindow(dpy_, window);
        return WaitFor([&] { return ActiveWindow(dpy_) == window; }, kLimit);
    }
    // A click of the button at a point of the window, with the modifier key held.
    void Click(unsigned long window, int x, int y, unsigned int button, KeySym modifier) {
        const Geometry g = WindowGeometry(dpy_, window);
        ClickWith(dpy_, g.x + x, g.y + y, button, modifier);
    }

    tavtest::TempDir bin_;
    tavtest::FakeHttpServer site_;
};

class PageWindowsTest : public PageWindowsFixture<::testing::TestWithParam<bool>> {
  protected:
    bool off_screen() const override { return GetParam(); }
};
using PopupKeysTest = PageWindowsFixture<::testing::Test>;

constexpr char kScriptForm[] =
    "<button onclick=\"var f = document.createElement('form'); f.action = '@'; f.target = "
    "'_blank'; f.innerHTML = '<input name=q value=1>'; document.body.appendChild(f); "
    "f.submit()\">send</button>";

// One page, one road at a time: each fills the window, and a click on it shows the next one.
struct Road {
    const char* name;
    const char* html;     // the element; "@" stands for the road's address
    unsigned int button;  // 1 left, 2 middle
    KeySym modifier;      // held during the click, 0 for none
    // Whether the address must reach the desktop's browser; else the window may also just be
    // closed before it loads (a tab the page asked for past the program's scripts).
    bool by_rule = true;
};

const Road kRoads[] = {
    {"ctrl-click", "<a href='@'>link</a>", 1, XK_Control_L},
    {"middle-click", "<a href='@'>link</a>", 2, 0},
    {"blank-link", "<a href='@' target='_blank'>link</a>", 1, 0},
    {"ctrl-click-blank-link", "<a href='@' target='_blank' rel='noopener'>link</a>", 1,
     XK_Control_L},
    {"blank-form",
     "<form action='@' target='_blank'><input type=hidden name=q value=1><button>send</button>"
     "</form>",
     1, 0},
    {"window-open", "<button onclick=\"window.open('@')\">open</button>", 1, 0},
    {"window-open-noopener",
     "<button onclick=\"window.open('@', '_blank', 'noopener')\">open</button>", 1, 0},
    // A hostile page: a form it makes and sends by script (no submit event, so no page script
    // sees it), aimed at a new window, which asks for a tab; as the pupil clicks, and while the
    // pupil holds Ctrl.
    {"script-form", kScriptForm, 1, 0, false},
    {"script-form-ctrl", kScriptForm, 1, XK_Control_L, false},
    // Last: off-screen, a press with Shift turns the view and never reaches the page.
    {"shift-click", "<a href='@'>link</a>", 1, XK_Shift_L},
};

std::string RoadAddress(const Road& road) {
    return std::string(kOutside) + "/" + road.name +
           (std::string(road.name).find("form") != std::string::npos ? "?q=1" : "");
}

std::string RoadsPage() {
    std::string roads;
    for (const Road& road : kRoads) {
        std::string html = road.html;
        std::string address = std::string(kOutside) + "/" + road.name;
        for (std::size_t at = html.find('@'); at != std::string::npos; at = html.find('@', at))
            html.replace(at, 1, address);
        roads += "<div class=road>" + html + "</div>";
    }
    return "<!doctype html><html><head><style>"
           "html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}"
           ".road{display:none;position:fixed;left:0;top:0;right:0;bottom:0}"
           ".road.on{display:block}.road>*,.road form>button{display:block;width:100%;"
           "height:100%;margin:0;border:0;background:#1e90ff;color:#1e90ff}"
           ".road form{height:100%}</style></head><body>" +
           roads +
           "<script>var roads = document.querySelectorAll('.road'), at = 0;"
           "roads[0].className = 'road on';"
           "function next() { setTimeout(function () {"
           "  roads[at].className = 'road'; at = (at + 1) % roads.length;"
           "  roads[at].className = 'road on'; }, 300); }"
           "addEventListener('click', next); addEventListener('auxclick', next);"
           "</script></body></html>";
}

// Every road ends with its address in the desktop's browser, once (a tab the page asks for
// past the program's scripts may instead be closed before it loads), and with no window of
// Chromium's besides the program's: none shows a tab strip or an address bar, and none shows at
// all, not for a moment (the display's windows are watched from before the first click).
TEST_P(PageWindowsTest, EveryWindowThePageOpensGoesByThePopupRule) {
    const unsigned long window = Start(RoadsPage());
    ASSERT_NE(window, 0u) << program_.Err();
    ASSERT_EQ(Clients(), std::vector<unsigned long>{window});
    WindowWatch watch(session_.display());
    ASSERT_TRUE(watch.watching());
    std::vector<std::string> expected;
    // The desktop's opener takes one address a second: each road comes at least a second after
    // the address of the one before reached it, or it would be dropped by that rule.
    auto last_opened = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        while (std::chrono::steady_clock::now() - last_opened < std::chrono::milliseconds(1100))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(Activate(window)) << Others(window);
        Click(window, 250, 400, road.button, road.modifier);
        const bool reaches = !off_screen() || road.modifier != XK_Shift_L;
        if (reaches && road.by_rule) expected.push_back(RoadAddress(road));
        if (!road.by_rule)
            // Its window shows within moments, if at all.
            WaitFor([&] { return Opened() != expected || Clients().size() > 1; },
                    std::chrono::milliseconds(3000));
        EXPECT_TRUE(WaitFor([&] { return Opened() == expected || !road.by_rule; }, kLimit))
            << "the desktop's browser got: " << bin_.read("opened.txt") << program_.Err();
        // Whatever Chromium opened for it is gone again.
        EXPECT_TRUE(
            WaitFor([&] { return Clients() == std::vector<unsigned long>{window}; }, kLimit))
            << "left open: " << Others(window);
        if (!road.by_rule) {
            // Closed at once, or gone by the rule.
            const std::vector<std::string> now = Opened();
            EXPECT_TRUE(now == expected ||
                        (now.size() == expected.size() + 1 && now.back() == RoadAddress(road)))
                << bin_.read("opened.txt");
        }
        ASSERT_TRUE(watch.Looked(3, kLimit));
        EXPECT_EQ(watch.Describe(watch.TakeNew()), "") << "a window showed on the way";
        if (Opened().size() != expected.size()) expected = Opened();
        if (!expected.empty()) last_opened = std::chrono::steady_clock::now();
        // The next road shows.
        WaitFor([] { return false; }, std::chrono::milliseconds(500));
        ASSERT_TRUE(program_.IsRunning()) << program_.Err();
    }
    EXPECT_TRUE(site_.requests("/weixin/keys").empty());
    EXPECT_TRUE(ShowsColour(window, 250, 600, kPage));
}

// Chromium's keys in the window the popup rule opens inside the program (an address naming
// "weixin"), in the hosted window (off-screen such a window shows nothing): none of them opens a
// window, a tab, the developer tools or a dialog, or closes anything.
TEST_F(PopupKeysTest, BrowserKeysDoNothingInThePopupOfTheProgram) {
    const unsigned long window = Start(
        "<!doctype html><html><body style='margin:0;background:#1e90ff'>"
        "<a href='" +
        site_.url("/weixin/keys") +
        "' target='_blank' style='display:block;height:640px'></a></body></html>");
    ASSERT_NE(window, 0u) << program_.Err();
    ASSERT_TRUE(Activate(window));
    Click(window, 250, 300, 1, 0);
    unsigned long popup = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (unsigned long w : Clients())
                if (w != window && ShowsColour(w, 100, 100, kPopup)) popup = w;
            return popup != 0;
        },
        kLimit))
        << Others(window) << program_.Err();
    ASSERT_TRUE(Activate(popup));
    const Geometry at = WindowGeometry(dpy_, popup);
    Click(popup, at.width / 2, at.height / 2, 1, 0);
    const std::vector<unsigned long> both = Clients();
    for (const char* chord :
         {"ctrl+n",       "ctrl+t",    "ctrl+shift+n", "ctrl+shift+i", "ctrl+shift+j",
          "ctrl+shift+c", "F12",       "ctrl+u",       "ctrl+h",       "ctrl+j",
          "ctrl+o",       "ctrl+s",    "ctrl+p",       "ctrl+l",       "alt+d",
          "F6",           "alt+f",     "F10",          "ctrl+shift+t", "ctrl+shift+b",
          "F11",          "ctrl+plus", "ctrl+w",       "ctrl+shift+w", "ctrl+q",
          "ctrl+shift+q"}) {
        ASSERT_TRUE(Activate(popup)) << chord;
        PressChord(dpy_, chord);
        // Whatever a chord opens shows within moments.
        WaitFor([] { return false; }, std::chrono::milliseconds(400));
        ASSERT_TRUE(program_.IsRunning()) << chord << " ended the program\n" << program_.Err();
        EXPECT_EQ(Clients(), both) << chord << " opened or closed a window: " << Others(window);
        EXPECT_EQ(WindowGeometry(dpy_, popup), at) << chord;
        EXPECT_TRUE(ShowsColour(popup, 100, 100, kPopup)) << chord << " changed the popup";
    }
    EXPECT_TRUE(Opened().empty()) << bin_.read("opened.txt");
}

// Ctrl with the wheel and with the keys for larger and smaller: the page keeps its size. The
// page turns red the moment its scale, its pixel ratio or its width in CSS pixels changes.
TEST_P(PageWindowsTest, ThePageCannotBeZoomed) {
    const unsigned long window = Start(
        "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#1e90ff;"
        "overflow:hidden}</style></head><body><script>"
        "var ratio = devicePixelRatio, width = innerWidth;"
        "function check() {"
        "  if (devicePixelRatio !== ratio || innerWidth !== width ||"
        "      (window.visualViewport && visualViewport.scale !== 1))"
        "    document.body.style.background = '#ff0000';"
        "}"
        "setInterval(check, 20); addEventListener('resize', check);"
        "</script></body></html>");
    ASSERT_NE(window, 0u) << program_.Err();
    ASSERT_TRUE(Activate(window));
    Click(window, 250, 300, 1, 0);
    Display* display = static_cast<Display*>(dpy_);
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    for (int notch = 0; notch < 5; ++notch) {
        XTestFakeButtonEvent(display, 4, True, CurrentTime);
        XTestFakeButtonEvent(display, 4, False, CurrentTime);
    }
    XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
    for (const char* chord : {"ctrl+plus", "ctrl+equal", "ctrl+KP_Add", "ctrl+minus"})
        PressChord(dpy_, chord);
    // A zoom shows within moments.
    WaitFor([] { return false; }, std::chrono::milliseconds(1500));
    int width = 0, height = 0;
    const auto rgb = CaptureRgb(dpy_, window, &width, &height);
    if (!rgb.empty())
        WritePng(
            std::string("page_windows_zoom_") + (off_screen() ? "offscreen" : "hosted") + ".png",
            rgb, width, height);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{250, 320}, {10, 630}, {490, 630}})
        EXPECT_TRUE(ShowsColour(window, x, y, kPage)) << "the page was zoomed at " << x << "," << y;
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

INSTANTIATE_TEST_SUITE_P(BothModes, PageWindowsTest, ::testing::Values(false, true),
                         DrawingModeName);

}  // namespace
}  // namespace e2etest
