// tavclientedu with off-screen rendering on a real X display with a window manager (Xvfb and
// openbox), as the pupil uses it: Chinese typed into an input of the page with xdotool arrives
// in the input whole, as it does when Chromium has a window of its own; and the page reads the
// window's real place and size on the screen (screenX, screenY, outerWidth, outerHeight),
// before and after the window is maximised. The characters have keys of their own on the
// test's keyboard. The page logs in against the demonstration API (the window
// may fill the screen only while a pupil is logged in) and reports to its console log. Without
// Chromium, Xvfb, openbox or xdotool the test is skipped, and fails under CI.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/require.h"

namespace e2etest {
namespace {

using namespace x11test;

constexpr auto kLimit = std::chrono::milliseconds(30000);
constexpr char kDesKey[] = "offscreen-input-key";

// An input with the focus, the window's metrics whenever they change, and Enter to maximise.
constexpr char kPage[] = R"(<!doctype html><html><head><meta charset="utf-8"><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
#text{position:absolute;left:50px;top:100px;width:400px;height:40px;font-size:20px}
</style></head><body><input id=text autofocus><script>
var input = document.getElementById('text');
input.addEventListener('input', function () { console.log('value [' + input.value + ']'); });
input.addEventListener('keydown', function (e) {
  if (e.key === 'Enter')
    tavQuery({request: 'Window.Maximized', onSuccess: function () {}, onFailure: function () {}});
});
var last = '';
setInterval(function () {
  var metrics = 'metrics [' + [screenX, screenY, outerWidth, outerHeight].join(',') + ']';
  if (metrics !== last) { last = metrics; console.log(metrics); }
}, 100);
var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {
  app.removeMessageCallback(name);
  console.log('login ' + answer[0]);
  return true;
});
app.sendMessage(id, ['demo', 'demo123', false, 2]);
</script></body></html>)";

class OffscreenInputTest : public ProgramWindowTest<> {
  protected:
    void Prepare() override {
        TAV_REQUIRE_TOOL("xdotool");
        home_.write("web/index.html", kPage);
        ASSERT_TRUE(api_.Start(kDesKey)) << api_.Err();
    }

    bool ConsoleShows(const std::string& text) {
        return WaitFor([&] { return home_.read("console.log").find(text) != std::string::npos; },
                       kLimit);
    }
    static std::string Metrics(const Geometry& g) {
        return "metrics [" + std::to_string(g.x) + "," + std::to_string(g.y) + "," +
               std::to_string(g.width) + "," + std::to_string(g.height) + "]";
    }
    // Waits (bounded) until the page's last metrics are the window's place and size on the
    // screen as they are then.
    bool PageSeesWindow(unsigned long window) {
        return WaitFor(
            [&] {
                const std::string log = home_.read("console.log");
                const std::size_t last = log.rfind("metrics [");
                return last != std::string::npos &&
                       log.compare(last, log.find(']', last) + 1 - last,
                                   Metrics(WindowGeometry(dpy_, window))) == 0;
            },
            kLimit);
    }
    // xdotool on the test's display, as a pupil's keyboard.
    bool Xdotool(const std::vector<std::string>& arguments) {
        tav::ProcessOptions options;
        options.argv = {"xdotool"};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.searchPath = true;
        options.environment = DisplayEnvironment();
        options.timeout = kLimit;
        return tav::RunProcess(options).Succeeded();
    }

    DemoApi api_;
};

TEST_F(OffscreenInputTest, ChineseTextArrivesAndThePageSeesTheRealWindow) {
    // Keys for the characters, as a keyboard layout with them has: xdotool then presses those
    // keys. Without them it maps a spare key to each character for the moment of its press and
    // takes it away again, and a program that reads its events late (a loaded machine) finds
    // the key empty by then.
    ASSERT_TRUE(MapKeysFor(dpy_, U"你好"));
    ASSERT_TRUE(program_.Start(OffScreenOptions({"TAV_DES_KEY=" + std::string(kDesKey),
                                                 "TAV_SERVER_BASE_URL=" + api_.base_url(),
                                                 "TAV_WEB_BASE_URL=" + api_.base_url()})));
    const unsigned long window =
        tav::x11::FindTopLevelWindow("TAVCLIENTEDU", program_.Pid(), {}, kLimit);
    ASSERT_NE(window, 0u) << program_.Err();
    ASSERT_TRUE(ConsoleShows("login true")) << home_.read("console.log") << program_.Err();

    // The window's place on the screen and its size, as the page reads them.
    const Geometry at = WindowGeometry(dpy_, window);
    ASSERT_EQ(at.width, 500);
    EXPECT_TRUE(PageSeesWindow(window)) << Metrics(WindowGeometry(dpy_, window)) << "\n"
                                        << home_.read("console.log");

    // Typed into the input: Latin and Chinese characters alike.
    MoveTo(dpy_, at.x + 250, at.y + 120);
    Button(dpy_, true);
    Button(dpy_, false);
    ASSERT_TRUE(Xdotool({"type", "--delay", "60", "hi 你好"}));
    EXPECT_TRUE(ConsoleShows("value [hi 你好]")) << home_.read("console.log");

    // Maximised (the pupil is logged in): the page reads the new size.
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(WaitFor([&] { return WindowGeometry(dpy_, window).width > 500; }, kLimit))
        << home_.read("console.log");
    EXPECT_TRUE(PageSeesWindow(window)) << Metrics(WindowGeometry(dpy_, window)) << "\n"
                                        << home_.read("console.log");
}

}  // namespace
}  // namespace e2etest
