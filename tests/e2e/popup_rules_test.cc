// Windows and notices of the page in the whole program on a real X display with a window
// manager (Xvfb and openbox), as the pupil clicks and types: a window the page opens for an
// address naming "weixin" shows in the program; any other window, also the new tab of a
// Ctrl-click or a middle click on a link, goes to the desktop's browser (a stand-in `xdg-open`
// on PATH records what it gets); and the debug-mode chord brings up the notice box.
// Without Chromium, Xvfb or openbox the test is skipped, and fails under CI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/x11/message_box.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

// Xlib's macros (None, Bool) after the test framework's headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace e2etest {
namespace {

using namespace x11test;

constexpr auto kLimit = std::chrono::milliseconds(30000);

// Four bands of links, 120 pixels high each, and a plain band below them.
std::string IndexPage(const tavtest::FakeHttpServer& site) {
    auto band = [&site](const std::string& path, const std::string& colour) {
        return "<a href='" + site.url(path) +
               "' target='_blank' style='display:block;height:120px;background:" + colour + "'>" +
               path + "</a>";
    };
    return "<!doctype html><html><body style='margin:0;background:#1e90ff'>" +
           band("/weixin/login", "#2e8b57") + band("/ctrl", "#8b4513") +
           band("/middle", "#808000") + band("/outside", "#4b0082") + "</body></html>";
}

class PopupRulesTest : public ProgramWindowTest<> {
  protected:
    void Prepare() override {
        for (const char* path : {"/weixin/login", "/ctrl", "/middle", "/outside"})
            site_.reply(path, 200, "<!doctype html><body style='background:#ffff00'>opened</body>",
                        "text/html");
        home_.write("web/index.html", IndexPage(site_));
        // The desktop's opener, standing in: it notes its arguments.
        opened_ = bin_.path() / "opened.txt";
        bin_.write("xdg-open", "#!/bin/sh\necho \"$@\" >> '" + opened_.string() + "'\n");
        ::chmod((bin_.path() / "xdg-open").c_str(), 0755);
    }

    bool Start() {
        // The site's pages may load in the program (the window it keeps for "weixin").
        tav::ProcessOptions options = ProgramOptions(
            {}, {"TAV_DEBUG_SWITCH_CHORD=ctrl+shift+F10", "TAV_BROWSER_HOSTS=" + site_.base_url()});
        // The stand-in opener comes first on the program's search path.
        for (std::string& entry : *options.environment)
            if (entry.rfind("PATH=", 0) == 0) entry = "PATH=" + bin_.dir() + ":" + entry.substr(5);
        return program_.Start(options);
    }

    void Click(int x, int y, unsigned int button, KeySym modifier) {
        ClickWith(dpy_, x, y, button, modifier);
    }

    std::string Opened() { return bin_.read("opened.txt"); }

    // The main window in front again (a window the page opened may lie over it), as a pager
    // asks the window manager.
    bool Activate(unsigned long window) {
        ActivateWindow(dpy_, window);
        return WaitFor([&] { return ActiveWindow(dpy_) == window; }, kLimit);
    }

    tavtest::TempDir bin_;
    std::filesystem::path opened_;
    tavtest::FakeHttpServer site_;
};

TEST_F(PopupRulesTest, WeixinOpensInTheProgramNewTabsAndOthersOutsideAndTheChordShowsItsNotice) {
    ASSERT_TRUE(Start());
    const unsigned long window =
        tav::x11::FindTopLevelWindow("TAVCLIENTEDU", program_.Pid(), {}, kStartLimit);
    ASSERT_NE(window, 0u) << program_.Err();
    // The page has loaded once its plain band shows (below the four bands of links).
    ASSERT_TRUE(WaitFor(
        [&] {
            int w = 0, h = 0;
            const auto rgb = CaptureRgb(dpy_, window, &w, &h);
            const std::size_t i = (static_cast<std::size_t>(560) * w + 250) * 3;
            return rgb.size() > i + 2 && rgb[i] == 0x1e && rgb[i + 1] == 0x90 && rgb[i + 2] == 0xff;
        },
        kStartLimit))
        << program_.Err();

    // Where the window manager put the window, once the page shows.
    const Geometry g = WindowGeometry(dpy_, window);
    // A Ctrl-click and a middle click (new tabs) and a plain click: windows of the page whose
    // addresses name no "weixin", which the desktop's browser gets.
    const struct {
        int y;
        unsigned int button;
        KeySym modifier;
        const char* path;
    } clicks[] = {{180, Button1, XK_Control_L, "/ctrl"},
                  {300, Button2, 0, "/middle"},
                  {420, Button1, 0, "/outside"}};
    std::string expected;
    for (const auto& click : clicks) {
        ASSERT_TRUE(Activate(window));
        Click(g.x + 250, g.y + click.y, click.button, click.modifier);
        expected += site_.url(click.path) + "\n";
        EXPECT_TRUE(WaitFor([&] { return Opened() == expected; }, kLimit))
            << Opened() << program_.Err();
        EXPECT_TRUE(site_.requests(click.path).empty()) << click.path;
    }
    // A plain click on a link whose address names "weixin": a window of the program loads it.
    ASSERT_TRUE(Activate(window));
    Click(g.x + 250, g.y + 60, Button1, 0);
    EXPECT_TRUE(WaitFor([&] { return !site_.requests("/weixin/login").empty(); }, kLimit))
        << program_.Err();
    EXPECT_EQ(Opened(), expected);

    // The debug-mode chord, typed in the page, brings up the notice box.
    ASSERT_TRUE(Activate(window));
    Click(g.x + 250, g.y + 560, Button1, 0);
    PressChord(dpy_, "ctrl+shift+F10");
    const unsigned long box =
        tav::x11::FindTopLevelWindow(tav::x11::kMessageBoxClass, program_.Pid(), {}, kLimit);
    ASSERT_NE(box, 0u) << program_.Err();
    // Closed, the box goes and the program goes on.
    SendDeleteWindow(dpy_, box);
    EXPECT_TRUE(WaitFor(
        [&] {
            return tav::x11::FindTopLevelWindow(tav::x11::kMessageBoxClass, program_.Pid(), {},
                                                std::chrono::milliseconds(0)) == 0;
        },
        kLimit));
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

}  // namespace
}  // namespace e2etest
