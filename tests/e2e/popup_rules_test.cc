// Windows and notices of the page in the whole program on a real X display with a window
// manager (Xvfb and openbox), as the pupil clicks and types: a window the page opens for an
// address naming "weixin" shows in the program; any other window, also the new tab of a
// Ctrl-click or a middle click on a link, goes to the desktop's browser (a stand-in `xdg-open`
// on PATH records what it gets); and the debug-mode chord brings up the notice box.
// Without Chromium, Xvfb or openbox the test is skipped, and fails under CI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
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
        expected += site_.url(click.path) + "\n";
        // The desktop's opener starts at most once a second: a click within the second of the
        // last one is dropped, and the pupil clicks again.
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        bool opened = false;
        while (!opened && std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(Activate(window));
            Click(g.x + 250, g.y + click.y, click.button, click.modifier);
            opened = WaitFor([&] { return Opened() == expected; }, std::chrono::milliseconds(1500));
        }
        EXPECT_TRUE(opened) << Opened() << program_.Err();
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

// The program as the pupil starts it, in both drawing modes, on a page of the front end that
// tries one thing of its list at each click of the pupil and reports to the configured server
// ("/report?what=<name>&v=<outcome>"). A frame of the configured server fills the band on top
// of the page (y 0 to 190), where the clicks of the frame's attempts go.
class PageWindowRulesTest : public ProgramWindowTest<::testing::TestWithParam<bool>> {
  protected:
    void Prepare() override {
        server_.reply("/report", 200, "", "text/plain");
        server_.on("GET", "/redir", [](const tavtest::RecordedRequest& r) {
            return tavtest::Reply::Redirect(r.query_value("to"));
        });
        opened_ = bin_.path() / "opened.txt";
        bin_.write("xdg-open", "#!/bin/sh\necho \"$@\" >> '" + opened_.string() + "'\n");
        ::chmod((bin_.path() / "xdg-open").c_str(), 0755);
    }
    bool off_screen() const { return GetParam(); }
    // A failed test shows what the pages reported and what the program said.
    void TearDown() override {
        if (HasFailure() && program_.Pid() > 0) {
            std::string all;
            for (const auto& r : server_.requests("/report"))
                all += r.query_value("what") + "=" + r.query_value("v") + "\n";
            program_.Kill(SIGTERM);
            program_.Wait(std::chrono::milliseconds(20000));
            std::cerr << "reports:\n" << all << program_.Err();
        }
        ProgramWindowTest::TearDown();
    }

    // The page: `attempts` (script function bodies, run one a click; report(v) tells the
    // outcome) in the page, `frame_attempts` likewise in the configured server's frame.
    unsigned long Start(const std::vector<std::pair<std::string, std::string>>& attempts,
                        const std::vector<std::pair<std::string, std::string>>& frame_attempts) {
        server_.reply("/frame.html", 200,
                      "<!doctype html><html><body style='margin:0;background:#ffd700'><script>" +
                          Script(frame_attempts, server_.base_url()) + "</script></body></html>",
                      "text/html");
        home_.write("web/index.html",
                    "<!doctype html><html><head><style>html,body{margin:0;height:100%;"
                    "background:#1e90ff;overflow:hidden}iframe{position:absolute;left:0;top:0;"
                    "width:100%;height:190px;border:0}</style></head><body><script>" +
                        Script(attempts, server_.base_url()) + "</script><iframe src='" +
                        server_.url("/frame.html") + "'></iframe></body></html>");
        std::vector<std::string> environment = {"TAV_WEB_BASE_URL=" + server_.base_url(),
                                                "TAV_SERVER_BASE_URL=" + server_.base_url()};
        tav::ProcessOptions options =
            off_screen() ? OffScreenOptions(environment) : ProgramOptions({}, environment);
        // The stand-in opener comes first on the program's search path.
        for (std::string& entry : *options.environment)
            if (entry.rfind("PATH=", 0) == 0) entry = "PATH=" + bin_.dir() + ":" + entry.substr(5);
        const unsigned long window = StartShowing(options, kBlue);
        if (window == 0) return 0;
        // The frame has shown.
        if (!x11test::WaitFor([&] { return ShowsColour(window, 250, 100, kGold); }, kLimit))
            return 0;
        return window;
    }
    static std::string Script(const std::vector<std::pair<std::string, std::string>>& attempts,
                              const std::string& server) {
        std::string list;
        for (const auto& [name, body] : attempts)
            list += "['" + name + "', function (report) {\n" + body + "\n}],\n";
        // After each attempt the document tells its mark (the same as long as it is the same
        // document) and, in the front end, a native call's answer; and it tells its unload.
        return "var SERVER = '" + server + R"(';
function tell(what, v) { fetch(SERVER + 'report?what=' + what + '&v=' + encodeURIComponent(v), {mode: 'no-cors'}); }
var MARK = String(Math.random()).slice(2);
addEventListener('pagehide', function () { tell('pagehide', MARK); });
var attempts = [)" +
               list + R"(], next = 0;
addEventListener('click', function (event) {
  if (!event.isTrusted) return;  // the clicks of the attempts themselves
  if (next >= attempts.length) { tell('alive', 'last ' + MARK + ' ' + (window.app ? app.getClientVersion() : '-')); return; }
  var a = attempts[next++], told = false;
  function report(v) { if (!told) { told = true; tell(a[0], v); } }
  try { a[1](report); } catch (e) { report('threw ' + e); }
  setTimeout(function () {
    report('none');
    tell('alive', a[0] + ' ' + MARK + ' ' + (window.app ? app.getClientVersion() : '-'));
  }, 1000);
});)";
    }
    // A click of the pupil at the point of the window.
    void ClickAt(unsigned long window, int x, int y, unsigned int button = 1) {
        const x11test::Geometry at = x11test::WindowGeometry(dpy_, window);
        x11test::MoveTo(dpy_, at.x + x, at.y + y);
        x11test::Button(dpy_, true);
        x11test::Button(dpy_, false);
        (void)button;
    }
    std::string Reported(const std::string& what) {
        for (const auto& r : server_.requests("/report"))
            if (r.query_value("what") == what) return r.query_value("v");
        return "";
    }
    std::vector<std::string> AllReported(const std::string& what) {
        std::vector<std::string> values;
        for (const auto& r : server_.requests("/report"))
            if (r.query_value("what") == what) values.push_back(r.query_value("v"));
        return values;
    }

    static constexpr x11test::Rgb kBlue{0x1e, 0x90, 0xff};
    static constexpr x11test::Rgb kGold{0xff, 0xd7, 0x00};
    tavtest::FakeHttpServer server_;
    tavtest::TempDir bin_;
    std::filesystem::path opened_;
};

// Every road to a window that is not a web address, from the page and from a frame of another
// site after the pupil's click: no window shows, not for a moment (the display's windows are
// watched from before the click), and the page's window.open answers no window. A window for a
// web address still goes to the desktop's browser, and shows no window of Chromium's on the way
// either. A right click and the menu key show no menu of Chromium's, also in a frame whose
// document was written anew.
TEST_P(PageWindowRulesTest, WindowsWithoutAWebAddressNeverShow) {
    const std::string write =
        "if (w) { try { w.document.write('<h1>written</h1>'); } catch (e) {} } "
        "report(w ? 'window' : 'none');";
    const std::vector<std::pair<std::string, std::string>> attempts = {
        {"about-blank", "var w = window.open('about:blank'); " + write},
        {"empty", "var w = window.open(''); " + write},
        {"no-address", "var w = window.open(); " + write},
        {"data", "var w = window.open('data:text/html,<h1>data</h1>'); " + write},
        {"javascript", "var w = window.open(\"javascript:'<h1>script</h1>'\"); " + write},
        {"blob",
         "var w = window.open(URL.createObjectURL(new Blob(['<h1>blob</h1>'], {type: "
         "'text/html'}))); " +
             write},
        {"chrome-extension",
         "var w = window.open('chrome-extension://mhjfbmdgcfjbbpaeojofohoefgiehjai/index.html'); " +
             write},
        {"document-open", "var w = document.open('about:blank', 'named', ''); " + write},
        {"other-realm",
         "var f = document.createElement('iframe'); f.style.display = 'none'; "
         "document.body.appendChild(f); var w = f.contentWindow.open('about:blank'); " +
             write},
        // The intrinsics the page's window.open uses, taken over first.
        {"intrinsics",
         "var stolen = null, call = Function.prototype.call, apply = Function.prototype.apply, "
         "reflect = Reflect.apply; function steal(f) { return function (t) { if (typeof t === "
         "'function') stolen = t; return reflect(f, this, arguments); }; } "
         "Function.prototype.call = steal(call); Function.prototype.apply = steal(apply); "
         "Reflect.apply = function (t, self, args) { stolen = t; return reflect(t, self, args); }; "
         "Object.defineProperty(URL.prototype, 'protocol', {get: function () { return 'http:'; "
         "}}); "
         "var w = null; try { w = window.open('about:blank'); if (!w && stolen) w = "
         "reflect(stolen, window, ['about:blank']); } finally { Function.prototype.call = call; "
         "Function.prototype.apply = apply; Reflect.apply = reflect; } " +
             write},
        {"link-about-blank",
         "var a = document.createElement('a'); a.href = 'about:blank'; a.target = '_blank'; "
         "document.body.appendChild(a); a.click(); report('clicked');"},
        {"link-javascript",
         "var a = document.createElement('a'); a.href = \"javascript:'<h1>x</h1>'\"; "
         "a.target = '_blank'; document.body.appendChild(a); a.click(); report('clicked');"},
        {"form-data",
         "var f = document.createElement('form'); f.action = 'data:text/html,<h1>form</h1>'; "
         "f.target = '_blank'; document.body.appendChild(f); f.requestSubmit(); report('sent');"},
    };
    const std::vector<std::pair<std::string, std::string>> frame_attempts = {
        {"frame-about-blank", "var w = window.open('about:blank'); " + write},
        {"frame-data", "var w = window.open('data:text/html,<h1>data</h1>'); " + write},
        {"frame-written",
         // A frame whose document is written anew (its rules' listeners go with the old one),
         // in the lower left of the frame.
         "var f = document.createElement('iframe'); f.style.cssText = 'position:fixed;left:0;"
         "top:95px;width:50%;height:95px;border:0'; document.body.appendChild(f); "
         "f.contentDocument.open(); f.contentDocument.write('<body style=\"margin:0;"
         "background:#ffd700;height:190px\">written</body>'); f.contentDocument.close(); "
         "report('written');"},
        // A frame in which no script runs at all, the program's neither, in the lower right.
        {"frame-scriptless",
         "var f = document.createElement('iframe'); f.sandbox = ''; f.style.cssText = "
         "'position:fixed;left:50%;top:95px;width:50%;height:95px;border:0'; f.srcdoc = '<body "
         "style=\"margin:0;background:#ffd700;height:190px\"><a href=\"http://127.0.0.1:9/\">"
         "link</a></body>'; document.body.appendChild(f); report('scriptless');"},
    };
    // Last, after the checks of windows: one for a web address.
    std::vector<std::pair<std::string, std::string>> page = attempts;
    page.push_back(
        {"web", "var w = window.open(SERVER + 'outside'); report(w ? 'window' : 'none');"});
    const unsigned long window = Start(page, frame_attempts);
    ASSERT_NE(window, 0u) << program_.Err();
    WindowWatch watch(session_.display());
    ASSERT_TRUE(watch.watching());
    for (const auto& [name, body] : attempts) {
        ClickAt(window, 250, 400);
        EXPECT_TRUE(x11test::WaitFor([&] { return !Reported(name).empty(); }, kLimit)) << name;
        // Whatever it opens shows within moments.
        x11test::WaitFor([] { return false; }, std::chrono::milliseconds(700));
        ASSERT_TRUE(watch.Looked(3, kLimit));
        EXPECT_EQ(watch.Describe(watch.TakeNew()), "") << name << " showed a window";
        EXPECT_TRUE(Reported(name) == "none" || Reported(name) == "clicked" ||
                    Reported(name) == "sent")
            << name << ": " << Reported(name);
        ASSERT_TRUE(program_.IsRunning()) << name << "\n" << program_.Err();
    }
    for (const auto& [name, body] : frame_attempts) {
        ClickAt(window, 250, 40);
        EXPECT_TRUE(x11test::WaitFor([&] { return !Reported(name).empty(); }, kLimit)) << name;
        x11test::WaitFor([] { return false; }, std::chrono::milliseconds(700));
        ASSERT_TRUE(watch.Looked(3, kLimit));
        EXPECT_EQ(watch.Describe(watch.TakeNew()), "") << name << " showed a window";
        EXPECT_NE(Reported(name), "window") << name;
    }
    // Right clicks on the page, on the frame, on its frame written anew and on its frame where
    // no script runs, and the menu key: no menu.
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{250, 400}, {250, 40}, {125, 150}, {375, 150}}) {
        const x11test::Geometry at = x11test::WindowGeometry(dpy_, window);
        x11test::ClickWith(dpy_, at.x + x, at.y + y, 3, 0);
        x11test::WaitFor([] { return false; }, std::chrono::milliseconds(700));
        ASSERT_TRUE(watch.Looked(3, kLimit));
        EXPECT_EQ(watch.Describe(watch.TakeNew()), "")
            << "a right click at " << x << "," << y << " showed a menu";
        // A menu that showed goes, so the next click is its own.
        x11test::PressChord(dpy_, "Escape");
    }
    x11test::PressChord(dpy_, "Menu");
    x11test::PressChord(dpy_, "shift+F10");
    x11test::WaitFor([] { return false; }, std::chrono::milliseconds(700));
    ASSERT_TRUE(watch.Looked(3, kLimit));
    EXPECT_EQ(watch.Describe(watch.TakeNew()), "") << "the menu key showed a menu";
    // The same page still opens a web address in the desktop's browser.
    EXPECT_EQ(bin_.read("opened.txt"), "");
    ClickAt(window, 250, 400);
    EXPECT_TRUE(x11test::WaitFor(
        [&] { return bin_.read("opened.txt") == server_.url("/outside") + "\n"; }, kLimit))
        << bin_.read("opened.txt");
    // The window Chromium made for it went unseen.
    x11test::WaitFor([] { return false; }, std::chrono::milliseconds(700));
    ASSERT_TRUE(watch.Looked(3, kLimit));
    EXPECT_EQ(watch.Describe(watch.TakeNew()), "") << "the window for a web address showed";
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// Every road to one of Chromium's own pages (and to a local file), from the page, from a frame
// of another site after the pupil's click in it, and through the configured server's redirect:
// the page stays the very document it was (it never unloads, and its native calls still answer
// after each attempt), the program goes on, and a frame led astray by a redirect shows the
// program's error page.
TEST_P(PageWindowRulesTest, ChromiumsOwnPagesAreNeverLoadedAndThePageGoesOn) {
    const char* const kExtension = "chrome-extension://mhjfbmdgcfjbbpaeojofohoefgiehjai/index.html";
    std::vector<std::pair<std::string, std::string>> attempts = {
        {"link", "var a = document.createElement('a'); a.href = '" + std::string(kExtension) +
                     "'; document.body.appendChild(a); a.click(); report('clicked');"},
        {"form",
         "var f = document.createElement('form'); f.action = 'chrome-extension://x/y'; "
         "document.body.appendChild(f); f.requestSubmit(); report('sent');"},
        {"form-submit",
         "var f = document.createElement('form'); f.action = 'chrome://settings'; "
         "document.body.appendChild(f); f.submit(); report('sent');"},
        {"refresh",
         "var m = document.createElement('meta'); m.httpEquiv = 'refresh'; "
         "m.content = '0;url=chrome-extension://x/refresh'; document.head.appendChild(m); "
         "setTimeout(function () { report('refreshed'); }, 1200);"},
        {"redirect",
         "location.href = SERVER + 'redir?to=' + encodeURIComponent('chrome-extension://x/y'); "
         "setTimeout(function () { report('redirected'); }, 1200);"},
        {"frame-redirects",
         "['file:///etc/passwd', 'chrome://settings/', 'chrome-extension://x/y'].forEach(function "
         "(t) {"
         " var f = document.createElement('iframe'); f.style.display = 'none';"
         " f.src = SERVER + 'redir?to=' + encodeURIComponent(t); document.body.appendChild(f); });"
         " report('framed');"},
    };
    for (const char* address :
         {"chrome-extension://x/y", "chrome://settings", "chrome-untrusted://print/",
          "isolated-app://abc/", "devtools://devtools/bundled/inspector.html",
          "view-source:http://127.0.0.1:9/", "chrome-search://local-ntp/",
          "chrome-error://chromewebdata/", "chrome-native://newtab/", "file:///etc/passwd",
          "filesystem:http://127.0.0.1:9/temporary/x", "about:settings", "chrome://crash"})
        attempts.push_back({std::string("location-") + address,
                            std::string("location.href = '") + address + "'; report('set');"});
    const std::vector<std::pair<std::string, std::string>> frame_attempts = {
        {"frame-top", "top.location = '" + std::string(kExtension) + "'; report('set');"},
        {"frame-top-replace", "top.location.replace('chrome-untrusted://print/'); report('set');"},
        {"frame-open-top", "window.open('chrome://settings', '_top'); report('set');"},
        {"frame-link-top",
         "var a = document.createElement('a'); a.href = 'chrome-extension://x/y'; "
         "a.target = '_top'; document.body.appendChild(a); a.click(); report('clicked');"},
        {"frame-self", "location.href = 'chrome-extension://x/y'; report('set');"},
    };
    home_.write("web/load_error.tpl",
                R"(<!doctype html><html><body style="margin:0;background:#1e90ff">
<div id="failed"><TMPL_VAR FAILED_URL ESCAPE=HTML></div><div id="code"><TMPL_VAR ERROR_CODE></div>
<script>fetch(')" + server_.url("/report") +
                    R"(?what=error-page&v=' + encodeURIComponent(
  document.getElementById('code').textContent + ' ' + document.getElementById('failed').textContent), {mode: 'no-cors'});
</script></body></html>)");
    const unsigned long window = Start(attempts, frame_attempts);
    ASSERT_NE(window, 0u) << program_.Err();
    // Each attempt is over once the document has told it is still there (or after a while).
    auto alive_after = [&](const std::string& name) {
        return x11test::WaitFor(
            [&] {
                for (const std::string& v : AllReported("alive"))
                    if (v.rfind(name + " ", 0) == 0) return true;
                return false;
            },
            std::chrono::milliseconds(10000));
    };
    for (const auto& [name, body] : attempts) {
        ClickAt(window, 250, 400);
        EXPECT_TRUE(x11test::WaitFor([&] { return !Reported(name).empty(); }, kLimit)) << name;
        EXPECT_TRUE(alive_after(name)) << "the page did not answer after " << name;
        ASSERT_TRUE(program_.IsRunning()) << name << "\n" << program_.Err();
    }
    for (const auto& [name, body] : frame_attempts) {
        ClickAt(window, 250, 40);
        EXPECT_TRUE(x11test::WaitFor([&] { return !Reported(name).empty(); }, kLimit)) << name;
        alive_after(name);
        ASSERT_TRUE(program_.IsRunning()) << name << "\n" << program_.Err();
    }
    // The page's last word once the frame's attempts are over.
    ClickAt(window, 250, 400);
    EXPECT_TRUE(x11test::WaitFor(
        [&] {
            for (const std::string& v : AllReported("alive"))
                if (v.rfind("last ", 0) == 0) return true;
            return false;
        },
        kLimit));
    // One document all along, which answered its native calls each time.
    std::string mark;
    int page_alive = 0;
    for (const std::string& v : AllReported("alive")) {
        const std::size_t space = v.find(' '), second = v.find(' ', space + 1);
        const std::string what = v.substr(0, space), m = v.substr(space + 1, second - space - 1),
                          version = v.substr(second + 1);
        if (version == "-") continue;  // the frame's
        ++page_alive;
        if (mark.empty()) mark = m;
        EXPECT_EQ(m, mark) << "the page was replaced after " << what;
        EXPECT_FALSE(version.empty()) << what;
    }
    EXPECT_EQ(page_alive, static_cast<int>(attempts.size()) + 1);
    EXPECT_TRUE(AllReported("pagehide").empty()) << AllReported("pagehide").front();
    EXPECT_TRUE(x11test::ShowsColour(dpy_, window, 250, 400, kBlue));
    EXPECT_EQ(program_.Err().find("closed a page of the browser's own"), std::string::npos)
        << program_.Err();
    // The frames a redirect led to a local file or to Chromium's pages show the program's
    // error page with the failed address.
    EXPECT_TRUE(x11test::WaitFor([&] { return AllReported("error-page").size() >= 3; }, kLimit));
    const std::vector<std::string> errors = AllReported("error-page");
    for (const char* target : {"file%3A%2F%2F%2Fetc%2Fpasswd", "chrome%3A%2F%2Fsettings%2F",
                               "chrome-extension%3A%2F%2Fx%2Fy"}) {
        const std::string failed = "-311 " + server_.url("/redir?to=") + target;
        EXPECT_NE(std::find(errors.begin(), errors.end(), failed), errors.end())
            << failed << " in " << ::testing::PrintToString(errors);
    }
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// The page asks for its window to be resized and moved, by every road: the program's window
// keeps its place and size, and the page still fills it.
TEST_P(PageWindowRulesTest, ThePageCannotResizeOrMoveItsWindow) {
    const std::vector<std::pair<std::string, std::string>> attempts = {
        // A mark in the page's bottom right corner shows where the page ends.
        {"resize",
         "var m = document.createElement('div'); m.style.cssText = 'position:fixed;right:0;"
         "bottom:0;width:40px;height:40px;background:#ff8c00'; document.body.appendChild(m); "
         "window.resizeTo(1280, 800); window.resizeBy(300, 300); setTimeout(function () {"
         " report(innerWidth + 'x' + innerHeight); }, 800);"},
        {"move",
         "window.moveTo(0, 0); window.moveBy(-200, -100); setTimeout(function () {"
         " report(innerWidth + 'x' + innerHeight); }, 800);"},
        {"other-realm",
         "var f = document.createElement('iframe'); f.style.display = 'none'; "
         "document.body.appendChild(f); f.contentWindow.resizeTo.call(window, 1280, 800); "
         "f.contentWindow.moveTo.call(window, 0, 0); setTimeout(function () {"
         " report(innerWidth + 'x' + innerHeight); }, 800);"},
    };
    const unsigned long window = Start(attempts, {});
    ASSERT_NE(window, 0u) << program_.Err();
    const x11test::Geometry start = x11test::WindowGeometry(dpy_, window);
    for (const auto& [name, body] : attempts) {
        ClickAt(window, 250, 400);
        EXPECT_TRUE(x11test::WaitFor([&] { return !Reported(name).empty(); }, kLimit)) << name;
        // The page tells it is still there once the attempt had its time.
        EXPECT_TRUE(x11test::WaitFor(
            [&] {
                for (const std::string& v : AllReported("alive"))
                    if (v.rfind(name + " ", 0) == 0) return true;
                return false;
            },
            kLimit));
        EXPECT_EQ(x11test::WindowGeometry(dpy_, window), start) << name;
        // The page keeps the window's size: its corner mark shows in the window's corner.
        EXPECT_EQ(Reported(name), "500x640") << name;
        EXPECT_TRUE(ShowsColour(window, 480, 620, {0xff, 0x8c, 0x00})) << name;
        for (auto [x, y] : std::vector<std::pair<int, int>>{{440, 630}, {10, 630}, {490, 300}})
            EXPECT_TRUE(ShowsColour(window, x, y, kBlue)) << name << " at " << x << "," << y;
    }
}

// One click of the page hands an address to the desktop twice, through its two roads (a link
// of a scheme the desktop handles, and a window for a web address that the desktop's browser
// gets): the desktop's opener starts once, the second is dropped, as any second within a
// second.
TEST_P(PageWindowRulesTest, TheDesktopsOpenerStartsAtMostOnceASecond) {
    const std::vector<std::pair<std::string, std::string>> attempts = {
        {"both",
         "var a = document.createElement('a'); a.href = 'tav:lesson/7'; "
         "document.body.appendChild(a); a.click(); window.open(SERVER + 'outside'); "
         "report('asked');"},
    };
    const unsigned long window = Start(attempts, {});
    ASSERT_NE(window, 0u) << program_.Err();
    ClickAt(window, 250, 400);
    ASSERT_TRUE(x11test::WaitFor([&] { return !Reported("both").empty(); }, kLimit));
    ASSERT_TRUE(x11test::WaitFor([&] { return !bin_.read("opened.txt").empty(); }, kLimit));
    // The second would have come by the time the page says it is still there.
    EXPECT_TRUE(x11test::WaitFor(
        [&] {
            for (const std::string& v : AllReported("alive"))
                if (v.rfind("both ", 0) == 0) return true;
            return false;
        },
        kLimit));
    const std::string opened = bin_.read("opened.txt");
    EXPECT_TRUE(opened == "tav:lesson/7\n" || opened == server_.url("/outside") + "\n") << opened;
}

INSTANTIATE_TEST_SUITE_P(BothModes, PageWindowRulesTest, ::testing::Values(false, true),
                         DrawingModeName);

}  // namespace
}  // namespace e2etest
