// From the launch of the installed program (its launcher, no switch) until its page shows, the
// screen shows nothing but the program's own window: no window of Chromium's, framed or not,
// ever appears, with openbox and with no window manager at all. The test watches every window
// mapped on the screen (the X server's events, so that none is missed between two looks) and
// takes screenshots all the while: outside the program's window the screen stays black, and the
// program's window, once it shows, shows the page (never its empty background first).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
constexpr char kMainClass[] = "TAVCLIENTEDU";

std::string ClassOf(Display* d, Window w) {
    XClassHint hint{};
    std::string cls;
    if (XGetClassHint(d, w, &hint)) {
        if (hint.res_class) cls = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return cls;
}

// The program's main window: the window itself, or a window manager's frame around it.
bool IsMainWindow(Display* d, Window w) {
    if (ClassOf(d, w) == kMainClass) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(d, w, &root, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = ClassOf(d, children[i]) == kMainClass;
        XFree(children);
    }
    return found;
}

struct Screen {
    int width = 0, height = 0;
};

// A window of the screen's top level that shows now and is not the program's: described, or "".
std::string Stranger(Display* d, Window w, const Screen& screen) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.c_class == InputOnly)
        return "";
    // Entirely off the screen: it shows nothing.
    if (a.x + a.width + 2 * a.border_width <= 0 || a.y + a.height + 2 * a.border_width <= 0 ||
        a.x >= screen.width || a.y >= screen.height)
        return "";
    if (IsMainWindow(d, w)) return "";
    char* name = nullptr;
    std::string title;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return "window 0x" +
           [&] {
               char hex[32];
               std::snprintf(hex, sizeof hex, "%lx", w);
               return std::string(hex);
           }() +
           " \"" + title + "\" class \"" + ClassOf(d, w) + "\" at " + std::to_string(a.x) + "," +
           std::to_string(a.y) + " " + std::to_string(a.width) + "x" + std::to_string(a.height) +
           (a.override_redirect ? " (override-redirect)" : "");
}

// The first lit pixel of a screenshot outside the rectangle (x, y, w, h; w 0: none), or "".
std::string LitOutside(const std::vector<uint8_t>& rgb, int width, int height, int x, int y, int w,
                       int h, const std::string& png) {
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            if (w > 0 && px >= x && px < x + w && py >= y && py < y + h) continue;
            const x11test::Rgb c = x11test::PixelOf(rgb, width, px, py);
            if (c.r > 8 || c.g > 8 || c.b > 8) {
                x11test::WritePng(png, rgb, width, height);
                return std::to_string(px) + "," + std::to_string(py) + ": " + std::to_string(c.r) +
                       " " + std::to_string(c.g) + " " + std::to_string(c.b) + " (" + png + ")";
            }
        }
    return "";
}

class StartWindowTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
        if (GetParam()) {
            std::string missing;
            if (!session_.Start(&missing)) {
                TAV_REQUIRE(missing.empty(), missing << " is not installed");
                FAIL() << "no X display with a window manager";
            }
            display_ = session_.display();
        } else {
            TAV_REQUIRE_TOOL("Xvfb");
            display_ = x11test::StartXvfb(300, 399, "1280x1024x24", server_,
                                          std::chrono::milliseconds(10000));
            ASSERT_FALSE(display_.empty()) << "no X display";
        }
        dpy_ = static_cast<Display*>(x11test::OpenDisplay(display_));
        ASSERT_NE(dpy_, nullptr);
    }
    void TearDown() override {
        if (program_.Pid() > 0 && program_.IsRunning()) {
            program_.Kill(SIGTERM);
            if (!program_.Wait(std::chrono::milliseconds(30000))) program_.Kill(SIGKILL);
        }
        if (dpy_) XCloseDisplay(dpy_);
        x11test::StopXvfb(server_);
    }

    x11test::X11Session session_;                // with the window manager
    std::unique_ptr<tav::ChildProcess> server_;  // without: Xvfb alone
    std::string display_;
    Display* dpy_ = nullptr;
    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    tav::ChildProcess program_;
};

TEST_P(StartWindowTest, NothingButTheProgramsWindowShowsUntilThePageDoes) {
    tavtest::TempDir prefix;
    ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix.dir()));
    home_.write("web/index.html",
                "<!doctype html><title>page</title><style>html,body{margin:0;height:100%;"
                "background:#2e8b57}</style><body></body>");
    const x11test::Rgb page{0x2e, 0x8b, 0x57};

    const Window root = DefaultRootWindow(dpy_);
    const Screen screen{DisplayWidth(dpy_, DefaultScreen(dpy_)),
                        DisplayHeight(dpy_, DefaultScreen(dpy_))};
    XSelectInput(dpy_, root, SubstructureNotifyMask);
    XSync(dpy_, False);
    {
        int width = 0, height = 0;
        const auto rgb = x11test::CaptureRgb(dpy_, root, &width, &height);
        ASSERT_EQ(LitOutside(rgb, width, height, 0, 0, 0, 0, "start_window_before.png"), "")
            << "the screen is not black before the start";
    }

    tav::ProcessOptions options;
    options.argv = {(prefix.path() / "bin" / "tavclientedu").string()};
    options.environment =
        ProgramEnvironment(home_.dir(), runtime_.path().string(), {"DISPLAY=" + display_});
    ASSERT_TRUE(program_.Start(options));

    std::vector<std::string> strangers;
    const auto note = [&](const std::string& what) {
        if (!what.empty() && strangers.size() < 20) strangers.push_back(what);
    };
    Window main = 0;
    bool shown = false;
    std::vector<std::string> empty;  // colours the main window showed before its page
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    int shots = 0;
    while (!shown && std::chrono::steady_clock::now() < deadline && program_.IsRunning()) {
        // The screen first, then the windows: whatever the screenshot shows was mapped by the
        // time the window tree is read.
        const Window main_before = main;  // mapped before this screenshot
        int width = 0, height = 0;
        const auto rgb = x11test::CaptureRgb(dpy_, root, &width, &height);
        // Every window mapped since the last look, as it is now.
        while (XPending(dpy_)) {
            XEvent event;
            XNextEvent(dpy_, &event);
            if (event.type == MapNotify && event.xmap.event == root)
                note(Stranger(dpy_, event.xmap.window, screen));
        }
        // The window tree as it stands.
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(dpy_, root, &r, &parent, &children, &count) && children) {
            for (unsigned int i = 0; i < count; ++i) {
                note(Stranger(dpy_, children[i], screen));
                XWindowAttributes a{};
                if (!main && XGetWindowAttributes(dpy_, children[i], &a) &&
                    a.map_state == IsViewable && IsMainWindow(dpy_, children[i]))
                    main = children[i];
            }
            XFree(children);
        }
        // The screen: black outside the program's window.
        x11test::Geometry g;
        if (main) g = x11test::WindowGeometry(dpy_, main);
        note(LitOutside(rgb, width, height, g.x, g.y, main ? g.width : 0, g.height,
                        "start_window_" + std::string(GetParam() ? "wm" : "bare") + ".png"));
        ++shots;
        if (main) {
            const int cx = g.x + g.width / 2, cy = g.y + g.height / 2;
            // The window on the screen without its page: its own background, then the
            // browser's before the page drew (black is the screen: nothing shows there yet).
            const auto look = [&](x11test::Rgb at, bool counts) {
                shown = x11test::Near(at, page);
                const bool black = at.r <= 8 && at.g <= 8 && at.b <= 8;
                if (!shown && !black && counts && empty.size() < 10)
                    empty.push_back(std::to_string(at.r) + " " + std::to_string(at.g) + " " +
                                    std::to_string(at.b));
            };
            look(x11test::PixelOf(rgb, width, cx, cy), main_before != 0);
            // Between two screenshots, the window's middle looked at many times (a look at one
            // pixel is quick): an empty window shows for a few frames only.
            for (int i = 0; i < 20 && !shown; ++i) {
                look(x11test::PixelAt(dpy_, root, cx, cy), true);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_TRUE(shown) << "the page did not show in the program's window (" << shots
                       << " screenshots)\n"
                       << program_.Err();
    std::string all;
    for (const std::string& s : strangers) all += "  " + s + "\n";
    EXPECT_TRUE(strangers.empty()) << "seen besides the program's window before its page showed:\n"
                                   << all;
    EXPECT_GT(shots, 1);
    std::string colours;
    for (const std::string& c : empty) colours += "  " + c + "\n";
    EXPECT_TRUE(empty.empty()) << "the program's window showed without its page " << empty.size()
                               << " time(s), in the colours\n"
                               << colours;
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, StartWindowTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Openbox" : "NoWindowManager");
                         });

}  // namespace
}  // namespace e2etest
