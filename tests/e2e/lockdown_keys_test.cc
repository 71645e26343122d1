// Chromium's own keys in the whole program, pressed as a pupil would (XTest on Xvfb with
// openbox) in both drawing modes: outside debug mode none of them opens anything (developer
// tools, windows, tabs, history, downloads, page source, save, print or open dialogs, the task
// manager, full screen) or closes anything, and the page stays as it was, whole, with the
// keyboard; in debug mode the program's own chord switches it on and F12 opens the developer
// tools in a window of their own. Screenshots are kept as lockdown_keys_*.png in the working
// folder. Without Chromium, Xvfb or openbox the test is skipped, and fails under CI.
#include <gtest/gtest.h>

#include <atomic>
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

const Rgb kPage{0x1e, 0x90, 0xff};
const Rgb kStrip{0x2e, 0x8b, 0x57};
const Rgb kTyped{0x8b, 0x45, 0x13};

// A blue page under a green strip. It turns red when it loses the focus, is hidden or
// resized (a window, tab, dialog or full screen of the browser's own), and the strip turns
// brown on the letter "k".
constexpr char kPageHtml[] = R"(<!doctype html><html><head><title>keys</title><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
#bar{height:60px;background:#2e8b57}
</style></head><body><div id=bar></div><script>
var focused = false;
function spoil() { document.body.style.background = '#ff0000'; }
addEventListener('focus', function () { focused = true; });
addEventListener('blur', function () { if (focused) spoil(); });
addEventListener('resize', spoil);
document.addEventListener('visibilitychange', function () { if (document.hidden) spoil(); });
addEventListener('keydown', function (e) {
  if (e.key === 'k') document.getElementById('bar').style.background = '#8b4513';
});
</script></body></html>)";

// Every chord of the browser's that a pupil might try.
const char* const kChords[] = {
    "F12",
    "ctrl+shift+i",
    "ctrl+shift+j",
    "ctrl+shift+c",
    "ctrl+n",
    "ctrl+t",
    "ctrl+shift+n",
    "ctrl+h",
    "ctrl+j",
    "ctrl+u",
    "ctrl+shift+Delete",
    "ctrl+s",
    "ctrl+p",
    "ctrl+o",
    "F11",
    "F1",
    "F7",
    "shift+Escape",
    "alt+Home",
    "alt+Left",
    "alt+f",
    "ctrl+shift+o",
    "ctrl+shift+b",
    "ctrl+d",
    "ctrl+f",
    "ctrl+plus",
    "ctrl+Tab",
    "ctrl+shift+t",
    "ctrl+w",
    "ctrl+shift+w",
    "ctrl+shift+q",
    "ctrl+q",
    "F10",
    "alt+d",
    "Alt_L",
};

class LockdownKeysTest : public ProgramWindowTest<::testing::TestWithParam<bool>> {
  protected:
    void Prepare() override { home_.write("web/index.html", kPageHtml); }

    bool off_screen() const { return GetParam(); }
    std::string mode() const { return off_screen() ? "offscreen" : "hosted"; }

    // Starts the program and waits for its page; the main window, 0 when it did not show.
    unsigned long Start() {
        tav::ProcessOptions options =
            ProgramOptions(off_screen() ? std::vector<std::string>{"--off-screen-rendering-enabled"}
                                        : std::vector<std::string>{},
                           {"TAV_DEBUG_SWITCH_CHORD=ctrl+shift+F9"});
        // Mesa's software GL driver leaves allocations behind that the leak checker cannot name.
        for (std::string& entry : *options.environment)
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":detect_leaks=0";
        const unsigned long window = this->StartShowing(options, kPage);
        if (window == 0) return 0;
        // A click gives the page the keyboard.
        const Geometry at = WindowGeometry(dpy_, window);
        MoveTo(dpy_, at.x + 250, at.y + 320);
        Button(dpy_, true);
        Button(dpy_, false);
        return window;
    }

    // The page fills the window, unspoilt: its strip on top, blue down to every corner.
    bool PageIntact(unsigned long window) {
        for (auto [x, y] : std::vector<std::pair<int, int>>{
                 {250, 80}, {10, 630}, {490, 630}, {250, 320}, {490, 80}})
            if (!ShowsColour(window, x, y, kPage)) return false;
        return ShowsColour(window, 250, 30, kStrip) || ShowsColour(window, 250, 30, kTyped);
    }
    void Screenshot(unsigned long window, const std::string& name) {
        int width = 0, height = 0;
        auto rgb = CaptureRgb(dpy_, window, &width, &height);
        if (!rgb.empty())
            WritePng("lockdown_keys_" + mode() + "_" + name + ".png", rgb, width, height);
    }
    std::vector<unsigned long> Clients() {
        return CardinalProperty(dpy_, RootOf(dpy_), "_NET_CLIENT_LIST");
    }
};

TEST_P(LockdownKeysTest, BrowserKeysDoNothingOutsideDebugMode) {
    const unsigned long window = Start();
    ASSERT_NE(window, 0u) << program_.Err();
    const Geometry start = WindowGeometry(dpy_, window);
    ASSERT_EQ(Clients(), std::vector<unsigned long>{window});
    WaitFor([] { return false; }, std::chrono::milliseconds(1000));
    Screenshot(window, "before");
    ASSERT_TRUE(PageIntact(window));

    for (const char* chord : kChords) {
        PressChord(dpy_, chord);
        // Whatever a chord opens shows within moments; the checks below wait once more.
        WaitFor([] { return false; }, std::chrono::milliseconds(250));
        ASSERT_TRUE(program_.IsRunning()) << chord << " ended the program\n" << program_.Err();
        EXPECT_EQ(Clients(), std::vector<unsigned long>{window}) << chord << " opened a window";
        EXPECT_TRUE(PageIntact(window)) << chord << " spoilt the page";
    }
    WaitFor([] { return false; }, std::chrono::milliseconds(2000));
    Screenshot(window, "after");
    EXPECT_EQ(Clients(), std::vector<unsigned long>{window});
    EXPECT_EQ(WindowGeometry(dpy_, window), start);
    EXPECT_TRUE(PageIntact(window)) << "the page was covered, hidden, resized or lost the focus";

    // The page still has the keyboard.
    PressChord(dpy_, "k");
    EXPECT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 30, kTyped); }, kLimit));
    // A second Ctrl+Shift+I changes nothing either.
    PressChord(dpy_, "ctrl+shift+i");
    WaitFor([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_TRUE(PageIntact(window));
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// Ctrl+Shift+I outside debug mode, pressed twice as a pupil who saw nothing happen would: the
// page stays drawn whole where it was, at its full size (off-screen, the docked developer tools
// once squeezed it into a strip at the bottom left, and a second press did not bring it back).
TEST_P(LockdownKeysTest, DeveloperToolsChordTwiceLeavesThePageWhole) {
    const unsigned long window = Start();
    ASSERT_NE(window, 0u) << program_.Err();
    const Geometry start = WindowGeometry(dpy_, window);
    ASSERT_TRUE(PageIntact(window));
    for (int press = 1; press <= 2; ++press) {
        PressChord(dpy_, "ctrl+shift+i");
        WaitFor([] { return false; }, std::chrono::milliseconds(3000));
        Screenshot(window, "devtools_chord_" + std::to_string(press));
        EXPECT_EQ(Clients(), std::vector<unsigned long>{window}) << "press " << press;
        EXPECT_EQ(WindowGeometry(dpy_, window), start) << "press " << press;
        EXPECT_TRUE(PageIntact(window)) << "press " << press << " changed the page's view";
    }
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// In debug mode F12 opens the developer tools in a window of their own, in both modes; the
// program's window keeps its place and size (off-screen it must not collapse).
TEST_P(LockdownKeysTest, DebugModeOpensTheDeveloperToolsOnF12) {
    const unsigned long window = Start();
    ASSERT_NE(window, 0u) << program_.Err();
    const auto start = WindowGeometry(dpy_, window);
    PressChord(dpy_, "F12");
    WaitFor([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(Clients(), std::vector<unsigned long>{window})
        << "F12 opened a window outside debug mode";

    PressChord(dpy_, "ctrl+shift+F9");
    WaitFor([] { return false; }, std::chrono::milliseconds(500));
    PressChord(dpy_, "F12");
    EXPECT_TRUE(WaitFor([&] { return Clients().size() == 2; }, kLimit)) << program_.Err();
    EXPECT_EQ(WindowGeometry(dpy_, window), start);
    Screenshot(window, "devtools");
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

INSTANTIATE_TEST_SUITE_P(BothModes, LockdownKeysTest, ::testing::Values(false, true),
                         DrawingModeName);

}  // namespace
}  // namespace e2etest
