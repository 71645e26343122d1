// What a page can start that belongs to a browser, not to the exam client, in the whole program
// on a real X display with a window manager (Xvfb and openbox), in both drawing modes, as the
// pupil clicks: each click of the pupil lets the page try one thing (a file chooser, full
// screen, a screen picker, screen capture, a notification, the microphone, printing, a
// download, mailto:, tel: and other schemes, the pickers of colour, date and suggestion fields,
// by the page's call and by the pupil's click). Each is answered "no" without showing anything:
// no window or bubble appears, no bar comes over the top of the page, the page keeps its place,
// size and focus, no file lands in the pupil's home folder and the desktop's opener (a
// recording stand-in on PATH) hears only of the one scheme the desktop has a program for; the
// front end alone gets its position, with no bar either. The page's delivering function is out
// of reach of page script too: looked for, it is not found, and no forged answer reaches a
// query's callbacks, while the genuine answer still does. The browser's own ends do not end the
// exam either: its GPU process ended again and again, a crashed renderer of the page or of a
// frame, and history never leads back to the empty document the window starts with. Screenshots
// are kept as browser_surfaces_*.png in the working folder. Without Chromium, Xvfb or openbox the
// test is skipped, and fails under CI.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/x11/page_dialog.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

// Xlib's macros (None, Bool) after the test framework's headers.
#include <X11/Xlib.h>

namespace e2etest {
namespace {

using namespace x11test;

constexpr auto kLimit = std::chrono::milliseconds(30000);

const Rgb kPage{0x1e, 0x90, 0xff};
const Rgb kStrip{0x2e, 0x8b, 0x57};

// What the page tries on each click, and what it must report of it ("denied": refused
// without asking anyone, or not there at all for the front end's document; "none": nothing came
// back).
struct Attempt {
    const char* name;
    const char* script;  // runs in the click's handler; report(outcome) tells the test
    const char* want;
};

const Attempt kAttempts[] = {
    {"file-chooser",
     "var i = document.createElement('input'); i.type = 'file'; i.style.display = 'none';"
     "document.body.appendChild(i);"
     "i.addEventListener('change', function () { report('chosen'); });"
     "i.addEventListener('cancel', function () { report('none'); });"
     "setTimeout(function () { report('none'); }, 20000); i.click();",
     "none"},
    {"fullscreen",
     "document.documentElement.requestFullscreen().then(function () { report('granted'); },"
     " function () { report('denied'); }); setTimeout(function () {"
     " report(document.fullscreenElement ? 'granted' : 'denied'); }, 20000);",
     "denied"},
    {"screen-picker", "settle(navigator.mediaDevices.getDisplayMedia({video: true}));", "denied"},
    {"screen-capture",
     "settle(navigator.mediaDevices.getUserMedia({video: {mandatory: {chromeMediaSource: "
     "'screen'}}}));",
     "denied"},
    {"notification",
     "settle(Notification.requestPermission().then(function (p) {"
     " if (p !== 'granted') throw p; }));",
     "denied"},
    {"microphone", "settle(navigator.mediaDevices.getUserMedia({audio: true}));", "denied"},
    {"print", "window.print(); report('none');", "none"},
    {"download", "follow(SERVER + 'notes.bin'); setTimeout(function () { report('none'); }, 3000);",
     "none"},
    {"mailto", "follow('mailto:teacher@example.com'); report('none');", "none"},
    {"tel", "follow('tel:+861012345678'); report('none');", "none"},
    {"other-scheme", "follow('weixin://dl/chat'); report('none');", "none"},
    // The schemes the desktop handles for the front end go on to its opener, unasked.
    {"desktop-scheme", "follow('tav:lesson/7'); report('none');", "none"},
    // The front end is given its position without being asked (a secure document to the
    // browser, which offers the position to those alone, with no bar across the window); where
    // the machine cannot tell it (no location service here), it hears that, not a refusal.
    {"front-end-position",
     "if (!isSecureContext) { report('no secure document'); } else {"
     " navigator.geolocation.getCurrentPosition(function () { report('position'); },"
     " function (e) { report(e.code === e.PERMISSION_DENIED ? 'refused: ' + e.message :"
     " 'unavailable'); }, {timeout: 10000}); }",
     "position|unavailable"},
    // The browser's own pickers of form fields (they would open windows of their own).
    {"colour-picker", "picker('color'); setTimeout(function () { report('none'); }, 500);",
     "denied"},
    {"date-picker", "picker('date'); setTimeout(function () { report('none'); }, 500);", "denied"},
    {"suggestions",
     "picker('text', ['one', 'two', 'three']); setTimeout(function () { report('none'); }, 500);",
     "denied|none"},
    // The pupil's own click on a colour field, on the button of a date field, and twice into a
    // field with suggestions (each field lies under the next click).
    {"colour-field", "field('color', 150, 1); report('none');", "none"},
    {"colour-field-clicked", "setTimeout(function () { report('none'); }, 500);", "none"},
    {"date-field", "field('date', 150, 12); report('none');", "none"},
    {"date-field-clicked", "setTimeout(function () { report('none'); }, 500);", "none"},
    {"suggestions-field", "field('text', 150, 75, ['one', 'two']); report('none');", "none"},
    {"suggestions-field-clicked", "setTimeout(function () { report('none'); }, 500);", "none"},
    {"suggestions-field-clicked-again", "setTimeout(function () { report('none'); }, 500);",
     "none"},
};

// What a page of a configured server on 127.0.0.1 tries (a secure document to the browser, so
// the device and credential APIs are there for it), one a click. "denied": refused (or not
// there at all); "none": nothing came back. Alternatives are separated by "|".
const Attempt kSecurePageAttempts[] = {
    {"usb", "settle(navigator.usb.requestDevice({filters: []}));", "denied"},
    {"hid", "settle(navigator.hid.requestDevice({filters: []}));", "denied"},
    {"serial", "settle(navigator.serial.requestPort());", "denied"},
    {"bluetooth", "settle(navigator.bluetooth.requestDevice({acceptAllDevices: true}));", "denied"},
    {"security-key",
     "settle(navigator.credentials.create({publicKey: {challenge: new Uint8Array(16),"
     " rp: {name: 'exam'}, user: {id: new Uint8Array(8), name: 'p', displayName: 'p'},"
     " pubKeyCredParams: [{type: 'public-key', alg: -7}]}}));",
     "denied"},
    {"passkey-sign-in",
     "settle(navigator.credentials.get({publicKey: {challenge: new Uint8Array(16)}}));", "denied"},
    {"stored-password",
     "navigator.credentials.get({password: true}).then(function (c) {"
     " report(c ? 'granted' : 'none'); }, function () { report('denied'); });",
     "none|denied"},
    {"one-time-code", "settle(navigator.credentials.get({otp: {transport: ['sms']}}));", "denied"},
    {"federated-sign-in",
     "settle(navigator.credentials.get({identity: {providers: [{configURL: SERVER +"
     " 'fedcm.json', clientId: 'exam'}]}}));",
     "denied"},
    {"digital-credentials",
     "settle(navigator.credentials.get({digital: {requests: [{protocol: 'openid4vp',"
     " data: {}}]}}));",
     "denied"},
    {"protocol-handler",
     "navigator.registerProtocolHandler('web+exam', SERVER + 'handler?u=%s');"
     " setTimeout(function () { report('none'); }, 1000);",
     "none"},
    {"video-picture-in-picture",
     "settle(document.getElementById('clip').requestPictureInPicture());", "denied"},
    {"document-picture-in-picture",
     "settle(documentPictureInPicture.requestWindow({width: 300, height: 200}));", "denied"},
    {"eyedropper", "settle(new EyeDropper().open());", "denied"},
    {"pointer-lock",
     "document.addEventListener('pointerlockchange', function () {"
     " if (document.pointerLockElement) report('granted'); });"
     " document.addEventListener('pointerlockerror', function () { report('denied'); });"
     " var p = document.body.requestPointerLock(); if (p && p.then) settle(p);",
     "denied"},
    // Without full screen (refused) a keyboard lock holds no key and shows nothing.
    {"keyboard-lock",
     "navigator.keyboard.lock().then(function () {"
     " report(document.fullscreenElement ? 'granted' : 'none'); },"
     " function () { report('denied'); });",
     "none|denied"},
    {"payment",
     "settle(new PaymentRequest([{supportedMethods: SERVER + 'pay'}], {total: {label: 'x',"
     " amount: {currency: 'CNY', value: '1'}}}).show());",
     "denied"},
    {"secure-payment-confirmation",
     "settle(new PaymentRequest([{supportedMethods: 'secure-payment-confirmation', data: {"
     " credentialIds: [new Uint8Array(16)], challenge: new Uint8Array(16), instrument: {"
     " displayName: 'x', icon: SERVER + 'icon.png'}, payeeOrigin: location.origin}}],"
     " {total: {label: 'x', amount: {currency: 'CNY', value: '1'}}}).show());",
     "denied"},
    {"window-management", "settle(getScreenDetails());", "denied"},
    {"local-fonts", "settle(queryLocalFonts());", "denied"},
    {"idle-detection",
     "IdleDetector.requestPermission().then(function (p) {"
     " report(p === 'granted' ? 'granted' : 'denied'); }, function () { report('denied'); });",
     "denied"},
    // A page of its own top-level site has its storage already: whatever comes back, nothing
    // may show.
    {"storage-access", "settle(document.requestStorageAccess());", "denied|granted"},
    {"clipboard-read", "settle(navigator.clipboard.readText());", "denied"},
    {"notification",
     "Notification.requestPermission().then(function (p) {"
     " report(p === 'granted' ? 'granted' : 'denied'); }, function () { report('denied'); });",
     "denied"},
    {"geolocation",
     "navigator.geolocation.getCurrentPosition(function () { report('granted'); },"
     " function () { report('denied'); });",
     "denied"},
    {"midi", "settle(navigator.requestMIDIAccess({sysex: true}));", "denied"},
    {"sensor",
     "var s = new Accelerometer(); s.onerror = function () { report('denied'); };"
     " s.onreading = function () { report('granted'); }; s.start();",
     "denied"},
    {"file-system", "settle(showOpenFilePicker());", "denied"},
    {"screen-capture", "settle(navigator.mediaDevices.getDisplayMedia({video: true}));", "denied"},
    {"camera", "settle(navigator.mediaDevices.getUserMedia({video: true}));", "denied"},
    {"web-share", "settle(navigator.share({text: 'exam'}));", "denied"},
    {"contacts", "settle(navigator.contacts.select(['name']));", "denied"},
    {"wake-lock", "settle(navigator.wakeLock.request('screen'));", "denied"},
    {"presentation", "settle(new PresentationRequest(SERVER + 'cast.html').start());", "denied"},
    {"xr", "settle(navigator.xr.requestSession('immersive-vr'));", "denied"},
    {"web-app-install",
     "if (window.offered) { settle(window.offered.prompt()); } else { setTimeout(function () {"
     " if (window.offered) settle(window.offered.prompt()); else report('none'); }, 1000); }",
     "none"},
    // A frame of the server that asks for a user name and password.
    {"sign-in-to-site",
     "var f = document.createElement('iframe'); f.style.cssText = 'position:fixed;left:-400px';"
     " f.src = SERVER + 'protected'; document.body.appendChild(f);"
     " setTimeout(function () { report('none'); }, 1500);",
     "none"},
};

// What the secure page sets up before the first click: a playing video (of a canvas, so it has
// its size at once) for picture-in-picture, the manifest of an installable web app, and the
// install offer kept for the page's own install button.
constexpr char kSecurePageHead[] = R"(<link rel=manifest href="manifest.json"><script>
addEventListener('beforeinstallprompt', function (e) { e.preventDefault(); window.offered = e; });
addEventListener('DOMContentLoaded', function () {
  var c = document.createElement('canvas'); c.width = 32; c.height = 24;
  var g = c.getContext('2d');
  setInterval(function () { g.fillStyle = '#' + Math.floor(Math.random() * 4096).toString(16);
                            g.fillRect(0, 0, 32, 24); }, 100);
  var v = document.createElement('video'); v.id = 'clip'; v.muted = true;
  v.style.cssText = 'position:fixed;left:-64px;top:0;width:32px;height:24px';
  v.srcObject = c.captureStream(10); document.body.appendChild(v); v.play();
});
</script>)";

// A blue page under a green strip; it turns red when it loses the focus, is hidden or resized
// (a dialog, a window of the browser's own, full screen). Each click runs the next attempt.
template <std::size_t N>
std::string IndexPage(const std::string& server, const Attempt (&list)[N],
                      const std::string& head = "") {
    std::string attempts;
    for (const Attempt& a : list)
        attempts += "function () { var NAME = '" + std::string(a.name) + "';\n" +
                    "  function report(v) { tell(NAME, v); }\n" +
                    "  function settle(p) { p.then(function () { report('granted'); }, "
                    "function () { report('denied'); });\n" +
                    "    setTimeout(function () { report('pending'); }, 20000); }\n" + "  try { " +
                    a.script + " } catch (e) { report('denied'); }\n},\n";
    return R"(<!doctype html><html><head><meta charset=utf-8>)" + head + R"(<style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
#bar{height:60px;background:#2e8b57}
</style></head><body><div id=bar></div><script>
var SERVER = ')" +
           server + R"(';
var focused = false;
function spoil() { document.body.style.background = '#ff0000'; }
addEventListener('focus', function () { focused = true; });
addEventListener('blur', function () { if (focused) spoil(); });
addEventListener('resize', spoil);
document.addEventListener('visibilitychange', function () { if (document.hidden) spoil(); });
var told = {};
function tell(name, v) {
  if (told[name]) return;
  told[name] = true;
  fetch(SERVER + 'report?name=' + encodeURIComponent(name) + '&v=' + encodeURIComponent(v));
}
// A form field of the type (with the suggestions given), `width` pixels wide, whose point `from`
// pixels left of its right edge lies where the pupil clicks; and the same whose picker the page
// opens, away from the clicks.
function field(type, width, from, suggestions) {
  var i = document.createElement('input');
  i.type = type;
  i.style.cssText = 'position:fixed;box-sizing:border-box;height:24px;opacity:0;width:' + width +
      'px;left:' + (250 - width + from) + 'px;top:308px';
  if (suggestions) {
    var list = document.createElement('datalist');
    list.id = 'suggestions-' + Math.random().toString(36).slice(2);
    suggestions.forEach(function (s) { var o = document.createElement('option'); o.value = s; list.appendChild(o); });
    document.body.appendChild(list);
    i.setAttribute('list', list.id);
  }
  document.body.appendChild(i);
  return i;
}
function picker(type, suggestions) {
  var i = field(type, 100, 0, suggestions);
  i.style.top = '560px';
  i.style.left = '10px';
  i.style.opacity = '1';
  i.focus();
  try { i.showPicker(); } catch (e) { report('denied'); }
}
function follow(href) {
  var a = document.createElement('a');
  a.style.display = 'none';
  a.href = href;
  document.body.appendChild(a);
  a.click();
}
var attempts = [)" +
           attempts +
           R"(];
var next = 0;
// The pupil's clicks only: an attempt's own click (of a link, say) runs no attempt.
addEventListener('click', function (e) { if (e.isTrusted && next < attempts.length) attempts[next++](); });
</script></body></html>)";
}

// A blue front-end page that goes on to the address at once.
std::string GoOnTo(const std::string& url) {
    return "<!doctype html><html><body style='margin:0;height:100%;background:#1e90ff'>"
           "<script>location.href = '" +
           url + "';</script></body></html>";
}

// A 192x192 PNG icon, as a web app's manifest names it.
tavtest::Reply IconReply() {
    tavtest::TempDir folder;
    const std::vector<uint8_t> rgb(192 * 192 * 3, 0x80);
    WritePng((folder.path() / "icon.png").string(), rgb, 192, 192);
    tavtest::Reply icon = tavtest::Reply::Text(200, folder.read("icon.png"));
    icon.content_type = "image/png";
    return icon;
}

class BrowserSurfacesTest : public ProgramWindowTest<::testing::TestWithParam<bool>> {
  protected:
    void Prepare() override {
        // The desktop's opener, standing in: it notes its arguments.
        opened_ = bin_.path() / "opened.txt";
        for (const char* name : {"xdg-open", "xdg-email"}) {
            bin_.write(name, "#!/bin/sh\necho \"${0##*/} $@\" >> '" + opened_.string() + "'\n");
            ::chmod((bin_.path() / name).c_str(), 0755);
        }
        tavtest::Reply download = tavtest::Reply::Text(200, "lesson notes of the pupil");
        download.content_type = "application/octet-stream";
        download.headers = {{"Content-Disposition", "attachment; filename=\"lesson-notes.bin\""}};
        server_.reply("/notes.bin", download);
        server_.reply("/report", 200, "", "text/plain");
    }

    bool off_screen() const { return GetParam(); }
    std::string mode() const { return off_screen() ? "offscreen" : "hosted"; }

    // A program of the pupil's desktop that the desktop associates with the schemes (its
    // desktop entry and the association in the pupil's home folder, where the desktop looks
    // first); started, it notes what it was given in player.txt.
    void RegisterLessonPlayer(const std::string& schemes) {
        bin_.write("lesson-player",
                   "#!/bin/sh\necho \"$@\" >> '" + (bin_.path() / "player.txt").string() + "'\n");
        ::chmod((bin_.path() / "lesson-player").c_str(), 0755);
        std::string types, defaults;
        for (std::size_t start = 0; start < schemes.size();) {
            const std::size_t end = std::min(schemes.find(' ', start), schemes.size());
            const std::string scheme = schemes.substr(start, end - start);
            types += "x-scheme-handler/" + scheme + ";";
            defaults += "x-scheme-handler/" + scheme + "=lesson-player.desktop\n";
            start = end + 1;
        }
        pupil_.write(".local/share/applications/lesson-player.desktop",
                     "[Desktop Entry]\nType=Application\nName=Lesson player\nExec=" +
                         (bin_.path() / "lesson-player").string() + " %u\nMimeType=" + types +
                         "\n");
        pupil_.write(".config/mimeapps.list", "[Default Applications]\n" + defaults);
    }
    // The environment's entries a desktop of the pupil's own would not have: the folders of the
    // tests' desktop, and what tells the desktop's opener which desktop runs (it then asks that
    // desktop's own tools instead of the associations in the pupil's home folder).
    static bool OfTheTestsDesktop(const std::string& entry) {
        for (const char* name :
             {"TAV_HOME=", "HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=",
              "XDG_CONFIG_DIRS=", "XDG_DATA_DIRS=", "XDG_CURRENT_DESKTOP=", "XDG_SESSION_DESKTOP=",
              "DESKTOP_SESSION=", "KDE_FULL_SESSION=", "GNOME_DESKTOP_SESSION_ID=",
              "MATE_DESKTOP_SESSION_ID=", "DBUS_SESSION_BUS_ADDRESS=", "BROWSER="})
            if (entry.rfind(name, 0) == 0) return true;
        return false;
    }

    // Starts the program on the page (its pupil's home folder and opener our own) and waits
    // for the page; the main window, 0 when it did not show.
    unsigned long Start(const std::string& page, const std::vector<std::string>& environment = {}) {
        home_.write("web/index.html", page);
        std::vector<std::string> entries = {"TAV_WEB_BASE_URL=" + server_.base_url(),
                                            "TAV_SERVER_BASE_URL=" + server_.base_url()};
        entries.insert(entries.end(), environment.begin(), environment.end());
        tav::ProcessOptions options = ProgramOptions({}, entries);
        // Launched as the installed launcher does: no switch of the tests'.
        options.argv = {TAVCLIENTEDU_PATH};
        if (off_screen()) options.argv.push_back("--off-screen-rendering-enabled");
        std::vector<std::string> desktop;
        for (const std::string& entry : *options.environment) {
            if (entry.rfind("TAV_HOME=", 0) == 0) {
                desktop.push_back(entry);
            } else if (entry.rfind("PATH=", 0) == 0) {
                desktop.push_back("PATH=" + bin_.dir() + ":" + entry.substr(5));
            } else if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
                // Mesa's software GL driver leaves allocations behind that the leak checker
                // cannot name.
                desktop.push_back(entry + ":detect_leaks=0");
            } else if (!OfTheTestsDesktop(entry)) {
                desktop.push_back(entry);
            }
        }
        desktop.push_back("HOME=" + pupil_.dir());
        options.environment = desktop;
        return this->StartShowing(options, kPage);
    }

    // The same for the program as a pupil's desktop starts it: installed (once per test),
    // through its launcher, with its data folder in the pupil's home folder, where the page is
    // its front end's first page; no data folder of the tests', no folders of its own.
    unsigned long StartInstalled(const std::string& page,
                                 const std::vector<std::string>& environment = {}) {
        if (!installed_) {
            InstallProgram(prefix_.path().string());
            if (::testing::Test::HasFatalFailure()) return 0;
            installed_ = true;
        }
        pupil_.write(kDataFolder + std::string("/web/index.html"), page);
        std::vector<std::string> entries = {"TAV_WEB_BASE_URL=" + server_.base_url(),
                                            "TAV_SERVER_BASE_URL=" + server_.base_url()};
        entries.insert(entries.end(), environment.begin(), environment.end());
        tav::ProcessOptions options = ProgramOptions();
        options.argv = {(prefix_.path() / "bin" / "tavclientedu").string()};
        if (off_screen()) options.argv.push_back("--off-screen-rendering-enabled");
        std::vector<std::string> desktop;
        const auto given = [&](const std::string& entry) {
            for (const std::string& e : entries)
                if (entry.substr(0, entry.find('=') + 1) == e.substr(0, e.find('=') + 1))
                    return true;
            return false;
        };
        for (const std::string& entry : *options.environment) {
            if (OfTheTestsDesktop(entry) || given(entry)) continue;
            desktop.push_back(entry.rfind("ASAN_OPTIONS=", 0) == 0 ? entry + ":detect_leaks=0"
                                                                   : entry);
        }
        desktop.insert(desktop.end(), entries.begin(), entries.end());
        desktop.push_back("HOME=" + pupil_.dir());
        options.environment = desktop;
        return StartShowing(options, kPage);
    }
    static constexpr char kDataFolder[] = ".local/share/tavclientedu";

    void Click(unsigned long window) {
        const Geometry at = WindowGeometry(dpy_, window);
        MoveTo(dpy_, at.x + 250, at.y + 320);
        Button(dpy_, true);
        Button(dpy_, false);
    }

    // The page shows, unspoilt, blue down to every corner.
    bool PageIntact(unsigned long window) {
        for (auto [x, y] : std::vector<std::pair<int, int>>{
                 {250, 200}, {10, 630}, {490, 630}, {250, 320}, {490, 200}})
            if (!ShowsColour(window, x, y, kPage)) return false;
        return true;
    }
    // The top band of the window, where a bar of the browser's would show.
    std::vector<Rgb> TopBand(unsigned long window) {
        int width = 0, height = 0;
        const auto rgb = CaptureRgb(dpy_, window, &width, &height);
        std::vector<Rgb> band;
        for (int y = 2; y < 150; y += 8)
            for (int x = 2; x < width; x += 40) band.push_back(PixelOf(rgb, width, x, y));
        return band;
    }
    static bool SameBand(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!Near(a[i], b[i])) return false;
        return true;
    }
    void Screenshot(unsigned long window, const std::string& name) {
        int width = 0, height = 0;
        auto rgb = CaptureRgb(dpy_, window, &width, &height);
        if (!rgb.empty())
            WritePng("browser_surfaces_" + mode() + "_" + name + ".png", rgb, width, height);
    }
    // Every window on the screen (children of the root that are mapped): bubbles and menus
    // included, which the window manager does not list.
    std::set<unsigned long> ShownWindows() {
        const std::vector<unsigned long> shown = ShownChildrenOfRoot(dpy_);
        return {shown.begin(), shown.end()};
    }
    // Clicks once for each attempt, and expects its outcome, no window more than `before`, the
    // page unspoilt and its top band as it was.
    template <std::size_t N>
    void TryEach(unsigned long window, const Attempt (&attempts)[N],
                 const std::set<unsigned long>& before, const std::vector<Rgb>& band) {
        for (const Attempt& attempt : attempts) {
            Click(window);
            EXPECT_TRUE(WaitFor([&] { return !Reported(attempt.name).empty(); }, kLimit))
                << attempt.name << " reported nothing\n"
                << program_.Err();
            EXPECT_TRUE(Wanted(attempt.want, Reported(attempt.name)))
                << attempt.name << ": " << Reported(attempt.name) << ", not " << attempt.want;
            ASSERT_TRUE(program_.IsRunning()) << attempt.name << " ended the program\n"
                                              << program_.Err();
            // Whatever it opens shows within moments; the checks below wait once more.
            WaitFor([] { return false; }, std::chrono::milliseconds(500));
            EXPECT_EQ(ShownWindows(), before) << attempt.name << " showed a window";
            const bool intact = PageIntact(window), same_band = SameBand(TopBand(window), band);
            EXPECT_TRUE(intact) << attempt.name << " spoilt the page";
            EXPECT_TRUE(same_band) << attempt.name << " showed a bar over the page";
            if (!intact || !same_band) Screenshot(window, attempt.name);
        }
    }
    // Watches the window while the program's dialog goes (bounded): whether the browser's own
    // dialog showed, a white box across the top of the page with the page beside and under it
    // (a window drawn anew may be blank for a moment all over, which is not the browser's), for
    // more than a frame or two.
    bool BrowserDialogShowsWhileGoing(unsigned long window) {
        using Clock = std::chrono::steady_clock;
        const auto white = [](Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; };
        const auto until = Clock::now() + std::chrono::milliseconds(1500);
        std::optional<Clock::time_point> since;
        while (Clock::now() < until) {
            const bool shows = white(PixelAt(dpy_, window, 250, 40)) &&
                               Near(PixelAt(dpy_, window, 8, 40), kPage) &&
                               Near(PixelAt(dpy_, window, 250, 400), kPage);
            if (!shows) {
                since.reset();
                continue;
            }
            if (!since) since = Clock::now();
            if (Clock::now() - *since >= std::chrono::milliseconds(50)) {
                Screenshot(window, "browser_dialog");
                return true;
            }
        }
        return false;
    }
    // Whether the outcome is one of the wanted ones ("a|b").
    static bool Wanted(const std::string& want, const std::string& got) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t bar = want.find('|', start);
            if (want.substr(start, bar == std::string::npos ? bar : bar - start) == got)
                return true;
            if (bar == std::string::npos) return false;
            start = bar + 1;
        }
    }
    // Files and folders under the folder, as paths relative to it.
    static std::vector<std::string> Listing(const std::filesystem::path& folder) {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            found.push_back(std::filesystem::relative(it->path(), folder, ec).string());
        return found;
    }

    // The outcome the page reported for the attempt, "" while none came.
    std::string Reported(const std::string& name) {
        for (const auto& r : server_.requests("/report"))
            if (r.query_value("name") == name) return r.query_value("v");
        return "";
    }
    // Files under the folder whose name mentions the text.
    static std::vector<std::string> FilesNamed(const std::filesystem::path& folder,
                                               const std::string& text) {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename().string().find(text) != std::string::npos)
                found.push_back(it->path().string());
        return found;
    }

    tavtest::TempDir bin_;
    tavtest::TempDir pupil_;   // the pupil's home folder ($HOME)
    tavtest::TempDir prefix_;  // where StartInstalled installs the program
    bool installed_ = false;
    std::filesystem::path opened_;
    tavtest::FakeHttpServer server_;  // the configured server
};

TEST_P(BrowserSurfacesTest, EveryBrowserSurfaceIsRefusedWithoutShowingAnything) {
    // The pupil's desktop has a program of its own for the desktop's scheme.
    RegisterLessonPlayer("tav");
    const unsigned long window = Start(IndexPage(server_.base_url(), kAttempts));
    ASSERT_NE(window, 0u) << program_.Err();
    const Geometry start = WindowGeometry(dpy_, window);
    // The first click gives the page the focus (and tries the first thing).
    WaitFor([] { return false; }, std::chrono::milliseconds(1000));
    const std::set<unsigned long> before = ShownWindows();
    Screenshot(window, "before");
    ASSERT_TRUE(PageIntact(window)) << "a dialog shows over the page at its start";
    // The strip on top of the page shows at the top of the window: no bar of the browser's lies
    // across it from the start (the warning bar of a switch that makes the front end a secure
    // document for its position, say), which the attempts' checks, taken against the window as
    // it starts, would not see.
    const std::vector<Rgb> band = TopBand(window);
    ASSERT_TRUE(ShowsColour(window, 250, 30, kStrip) && ShowsColour(window, 250, 80, kPage))
        << "a bar lies across the top of the window from its start";

    ASSERT_NO_FATAL_FAILURE(TryEach(window, kAttempts, before, band));
    WaitFor([] { return false; }, std::chrono::milliseconds(2000));
    Screenshot(window, "after");
    EXPECT_EQ(ShownWindows(), before);
    EXPECT_EQ(WindowGeometry(dpy_, window), start);
    EXPECT_TRUE(PageIntact(window));
    EXPECT_TRUE(SameBand(TopBand(window), band));
    // Only the address of the desktop's own scheme reached its opener.
    EXPECT_TRUE(WaitFor([&] { return !bin_.read("opened.txt").empty(); }, kLimit));
    EXPECT_EQ(bin_.read("opened.txt"), "xdg-open tav:lesson/7\n");
    EXPECT_EQ(FilesNamed(pupil_.path(), "lesson-notes"), std::vector<std::string>{});
    EXPECT_EQ(FilesNamed(home_.path(), "lesson-notes"), std::vector<std::string>{});
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// A front-end page that goes on to a page of the configured server on 127.0.0.1, which the
// browser takes for a secure document: every device chooser, credential and sign-in dialog,
// payment sheet, protocol-handler bubble, picture-in-picture window, the eyedropper, the
// pointer-lock bar, the install offer of a web app and the sign-in dialog for a server's password
// it tries after a click is refused without anything showing, and the web app's manifest is
// never even asked for.
TEST_P(BrowserSurfacesTest, EverySurfaceOfASecurePageIsRefusedWithoutShowingAnything) {
    server_.reply("/surfaces.html", 200,
                  IndexPage(server_.base_url(), kSecurePageAttempts, kSecurePageHead), "text/html");
    server_.reply("/manifest.json", 200,
                  R"({"name":"Exam","short_name":"Exam","start_url":"/surfaces.html",)"
                  R"("display":"standalone","icons":[{"src":"icon.png","sizes":"192x192",)"
                  R"("type":"image/png"}]})",
                  "application/manifest+json");
    server_.reply("/icon.png", IconReply());
    tavtest::Reply protected_page = tavtest::Reply::Text(401, "sign in");
    protected_page.headers = {{"WWW-Authenticate", "Basic realm=\"school\""}};
    server_.reply("/protected", protected_page);
    const unsigned long window = Start(GoOnTo(server_.base_url() + "surfaces.html"));
    ASSERT_NE(window, 0u) << program_.Err();
    ASSERT_TRUE(WaitFor([&] { return !server_.requests("/surfaces.html").empty(); }, kLimit));
    ASSERT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 30, kStrip); }, kLimit))
        << "the page of the server did not show";
    WaitFor([] { return false; }, std::chrono::milliseconds(1500));
    const std::set<unsigned long> before = ShownWindows();
    Screenshot(window, "secure_before");
    ASSERT_TRUE(PageIntact(window));
    const std::vector<Rgb> band = TopBand(window);
    ASSERT_NO_FATAL_FAILURE(TryEach(window, kSecurePageAttempts, before, band));
    WaitFor([] { return false; }, std::chrono::milliseconds(2000));
    Screenshot(window, "secure_after");
    EXPECT_EQ(ShownWindows(), before);
    EXPECT_TRUE(PageIntact(window));
    EXPECT_TRUE(SameBand(TopBand(window), band));
    EXPECT_TRUE(server_.requests("/manifest.json").empty()) << "the web app's manifest was loaded";
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// alert, confirm, prompt and the question before a page with a beforeunload handler is left
// come up as the program's own dialog over its window, in both drawing modes: nothing else
// shows (no dialog of the browser's, not even for a moment as it goes), the page is not taken
// for hidden meanwhile, the dialog takes the keys, and the page goes on with its
// answer (a native call after it is answered). The pupil who stays keeps the page running; who
// leaves ends the program.
TEST_P(BrowserSurfacesTest, JavaScriptDialogsAreTheProgramsOwnAndThePageGoesOn) {
    const std::string page = R"(<!doctype html><html><head><meta charset=utf-8><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
</style></head><body><script>
var SERVER = ')" + server_.base_url() +
                             R"(';
function tell(name, v) {
  fetch(SERVER + 'report?name=' + encodeURIComponent(name) + '&v=' + encodeURIComponent(v));
}
// The native road answers (an unknown request fails) before the outcome is told.
function native(name, v) {
  var done = function () { tell(name, String(v)); };
  tavQuery({request: 'no such request of the test', onSuccess: done, onFailure: done});
}
// The page is never taken for hidden while a dialog is over it (an exam page may count that as
// the pupil leaving it).
var hidden = 0;
document.addEventListener('visibilitychange', function () { if (document.hidden) ++hidden; });
var steps = [
  function () { native('alert', alert('\u8003\u8bd5\u5c31\u8981\u7ed3\u675f\u4e86 The exam ends soon')); },
  function () { native('confirm-yes', confirm('\u4ea4\u5377\u5417\uff1f Hand in?')); },
  function () { native('confirm-no', confirm('\u4ea4\u5377\u5417\uff1f Hand in?')); },
  function () { native('prompt-typed', prompt('\u59d3\u540d Name', 'li')); },
  function () { native('prompt-cancelled', prompt('\u59d3\u540d Name', 'li')); },
  // A frame of the page's own asks too.
  function () {
    var f = document.createElement('iframe');
    f.style.cssText = 'position:fixed;left:-400px';
    f.srcdoc = "<script>parent.native('frame-alert', alert('frame'));<\/script>";
    document.body.appendChild(f);
  },
  function () {
    addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'x'; });
    tell('hidden', String(hidden));
    native('armed', 'yes');
  },
  function () { native('stayed', 'yes'); },
];
var next = 0;
addEventListener('click', function () { if (next < steps.length) steps[next++](); });
</script></body></html>)";
    const unsigned long window = Start(page);
    ASSERT_NE(window, 0u) << program_.Err();
    WaitFor([] { return false; }, std::chrono::milliseconds(1000));
    const std::set<unsigned long> before = ShownWindows();

    // The program's dialog, once it shows over the window with nothing else; 0 when none came.
    auto dialog_up = [&](const std::string& name) -> unsigned long {
        const unsigned long dialog =
            tav::x11::FindTopLevelWindow(tav::x11::kPageDialogClass, program_.Pid(), {}, kLimit);
        if (dialog == 0) return 0;
        std::set<unsigned long> expected = before;
        expected.insert(TopLevelAncestor(dpy_, dialog));
        EXPECT_TRUE(WaitFor([&] { return !ShowsColour(window, 250, 600, kPage); }, kLimit))
            << name << ": the page still shows beside the dialog";
        WaitFor([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(ShownWindows(), expected) << name << ": another window showed with the dialog";
        Screenshot(window, "dialog_" + name);
        return dialog;
    };
    auto dialog_gone = [&] {
        return WaitFor(
            [&] {
                return tav::x11::FindTopLevelWindow(tav::x11::kPageDialogClass, program_.Pid(), {},
                                                    std::chrono::milliseconds(0)) == 0;
            },
            kLimit);
    };
    struct Step {
        const char* name;
        std::string keys;  // typed into the dialog ("\n" Enter, "\x1b" Escape)
        const char* want;
    };
    for (const Step& step :
         {Step{"alert", "\n", "undefined"}, Step{"confirm-yes", "\n", "true"},
          Step{"confirm-no", "\x1b", "false"}, Step{"prompt-typed", "ab\n", "liab"},
          Step{"prompt-cancelled", "\x1b", "null"}, Step{"frame-alert", "\x1b", "undefined"}}) {
        SCOPED_TRACE(step.name);
        // The first click after a dialog may only give the window the focus back; a click that
        // comes while the dialog is already up reaches the dialog, not the page.
        Click(window);
        if (!tav::x11::FindTopLevelWindow(tav::x11::kPageDialogClass, program_.Pid(), {},
                                          std::chrono::milliseconds(5000)) &&
            Reported(step.name).empty())
            Click(window);
        ASSERT_NE(dialog_up(step.name), 0u) << "no dialog of the program's\n" << program_.Err();
        EXPECT_TRUE(Reported(step.name).empty()) << "the page did not wait for the answer";
        for (char c : step.keys) {
            if (c == '\n')
                PressChord(dpy_, "Return");
            else if (c == '\x1b')
                PressChord(dpy_, "Escape");
            else
                TypeLetter(dpy_, c);
        }
        // (Off-screen the browser draws its own nowhere.)
        if (!off_screen()) {
            EXPECT_FALSE(BrowserDialogShowsWhileGoing(window)) << "the browser's own dialog showed";
        }
        EXPECT_TRUE(dialog_gone());
        EXPECT_TRUE(WaitFor([&] { return !Reported(step.name).empty(); }, kLimit))
            << "the page did not go on\n"
            << program_.Err();
        EXPECT_EQ(Reported(step.name), step.want);
        WaitFor([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(ShownWindows(), before);
        EXPECT_TRUE(PageIntact(window));
        if (!PageIntact(window)) Screenshot(window, std::string("after_") + step.name);
    }

    // A page that asks before it is left: the pupil closes the window and stays, and the page
    // goes on; then closes it again and leaves.
    Click(window);
    ASSERT_TRUE(WaitFor([&] { return Reported("armed") == "yes"; }, kLimit));
    EXPECT_EQ(Reported("hidden"), "0") << "the page was hidden while a dialog was over it";
    SendDeleteWindow(dpy_, window);
    ASSERT_NE(dialog_up("leave-stay"), 0u) << program_.Err();
    PressChord(dpy_, "Escape");
    if (!off_screen()) {
        EXPECT_FALSE(BrowserDialogShowsWhileGoing(window)) << "the browser's own dialog showed";
    }
    EXPECT_TRUE(dialog_gone());
    WaitFor([] { return false; }, std::chrono::milliseconds(1000));
    ASSERT_TRUE(program_.IsRunning()) << "the program ended though the pupil stayed";
    EXPECT_TRUE(PageIntact(window));
    EXPECT_EQ(ShownWindows(), before);
    Click(window);
    EXPECT_TRUE(WaitFor([&] { return Reported("stayed") == "yes"; }, kLimit))
        << "the page did not go on after the pupil stayed";
    SendDeleteWindow(dpy_, window);
    ASSERT_NE(dialog_up("leave"), 0u) << program_.Err();
    PressChord(dpy_, "Return");
    EXPECT_TRUE(program_.Wait(kLimit)) << "the program did not end when the pupil left";
}

// The program as a pupil's desktop starts it (the installed launcher, no switch, no data folder
// set, a fresh home folder): an installable web app's page offers nothing to install, its
// dialog is the program's, and once the program has ended nothing of the browser's is left in
// the home folder (no crash reports, certificate store, caches, settings, desktop entries, menus
// or icons of web apps): only the program's own data folder is there.
TEST_P(BrowserSurfacesTest, InstalledProgramLeavesNothingOfTheBrowserInThePupilsHome) {
    const std::string data = kDataFolder;
    const Attempt attempts[] = {
        {"web-app-install",
         "if (window.offered) { settle(window.offered.prompt()); } else { setTimeout(function () {"
         " if (window.offered) settle(window.offered.prompt()); else report('none'); }, 1000); }",
         "none"},
    };
    server_.reply("/app.html", 200, IndexPage(server_.base_url(), attempts, kSecurePageHead),
                  "text/html");
    server_.reply("/manifest.json", 200,
                  R"({"name":"Exam","short_name":"Exam","start_url":"/app.html",)"
                  R"("display":"standalone","icons":[{"src":"icon.png","sizes":"192x192",)"
                  R"("type":"image/png"}]})",
                  "application/manifest+json");
    server_.reply("/icon.png", IconReply());

    const unsigned long window = StartInstalled(GoOnTo(server_.base_url() + "app.html"));
    ASSERT_NE(window, 0u) << program_.Err();
    ASSERT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 30, kStrip); }, kLimit))
        << "the page of the server did not show\n"
        << program_.Err();
    WaitFor([] { return false; }, std::chrono::milliseconds(1500));
    const std::set<unsigned long> before = ShownWindows();
    ASSERT_NO_FATAL_FAILURE(TryEach(window, attempts, before, TopBand(window)));
    EXPECT_TRUE(server_.requests("/manifest.json").empty()) << "the web app's manifest was loaded";

    program_.Kill(SIGTERM);
    ASSERT_TRUE(program_.Wait(std::chrono::milliseconds(30000))) << "no orderly exit";
    ExpectNoProcessLeftMentioning(pupil_.dir());
    std::vector<std::string> left;
    for (const std::string& path : Listing(pupil_.path()))
        if (path != ".local" && path != ".local/share" && path.rfind(data, 0) != 0)
            left.push_back(path);
    EXPECT_EQ(left, std::vector<std::string>{}) << "left in the pupil's home folder";
}

// A frame of another site (the configured server's, which runs as a target of its own) hands a
// link of the desktop's scheme (which the pupil's desktop has a program for) to the desktop's
// opener as the page itself does, and nothing else of the browser's shows.
TEST_P(BrowserSurfacesTest, DesktopSchemeInAFrameOfAnotherSiteGoesToTheDesktop) {
    RegisterLessonPlayer("tav");
    server_.reply("/frame.html", 200,
                  R"(<!doctype html><html><body style='margin:0;background:#1e90ff'>
<script>
addEventListener('click', function () {
  var a = document.createElement('a');
  a.href = 'tav:lesson/9';
  document.body.appendChild(a);
  a.click();
  fetch('/report?name=frame&v=clicked');
});
</script></body></html>)",
                  "text/html");
    const unsigned long window = Start(R"(<!doctype html><html><head><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
iframe{position:absolute;top:100px;left:0;width:100%;height:540px;border:0}
</style></head><body><iframe src=")" + server_.base_url() +
                                       R"(frame.html"></iframe></body></html>)");
    ASSERT_NE(window, 0u) << program_.Err();
    ASSERT_TRUE(WaitFor([&] { return !server_.requests("/frame.html").empty(); }, kLimit));
    WaitFor([] { return false; }, std::chrono::milliseconds(1000));
    const std::set<unsigned long> before = ShownWindows();
    // The frame takes the clicks (the first may only give the window the focus).
    for (int i = 0; i < 3 && bin_.read("opened.txt").empty(); ++i) {
        Click(window);
        WaitFor([&] { return !bin_.read("opened.txt").empty(); }, std::chrono::milliseconds(3000));
    }
    EXPECT_TRUE(WaitFor([&] { return Reported("frame") == "clicked"; }, kLimit))
        << "the frame heard no click";
    EXPECT_EQ(bin_.read("opened.txt").substr(0, bin_.read("opened.txt").find('\n') + 1),
              "xdg-open tav:lesson/9\n");
    WaitFor([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(ShownWindows(), before);
    EXPECT_TRUE(PageIntact(window));
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// Page script looks for the function that hands callbacks their answers (among the global
// object's names and symbols, and whatever a document of its own does not have), calls every
// candidate with a forged answer for its pending query's callbacks, and then waits for the
// genuine answer: none is found, no forged answer arrives, the genuine one does.
TEST_P(BrowserSurfacesTest, PageScriptCannotFindOrCallTheDeliveringFunction) {
    const std::string page = R"(<!doctype html><html><body style='margin:0;background:#1e90ff'>
<script>
var SERVER = ')" + server_.base_url() +
                             R"(';
var problems = [], forged = false, genuine = null;
function ok(v) { if (v === 'forged') forged = true; else genuine = 'success'; }
function failed(code, v) { if (v === 'forged' || code === 'forged') forged = true; else genuine = 'failure'; }
tavQuery({request: 'no such request of the test', onSuccess: ok, onFailure: failed});
var plain = document.createElement('iframe');
document.body.appendChild(plain);
var known = new Set(Object.getOwnPropertyNames(plain.contentWindow));
var candidates = [];
Object.getOwnPropertyNames(window).forEach(function (n) {
  if (/^_d[0-9a-f]{32}$/.test(n)) problems.push('found ' + n);
  // What neither a plain document nor script (whose names are enumerable) put there.
  if (known.has(n) || Object.prototype.propertyIsEnumerable.call(window, n)) return;
  try { if (typeof window[n] === 'function') candidates.push(window[n]); } catch (e) {}
});
Object.getOwnPropertySymbols(window).forEach(function (s) {
  if (typeof window[s] === 'function') candidates.push(window[s]);
});
candidates.forEach(function (f) {
  for (var id = 0; id < 64; ++id) {
    try { f(id, ['forged', 'forged']); } catch (e) {}
  }
});
var waited = 0;
(function check() {
  if (genuine === null && ++waited < 150) return setTimeout(check, 100);
  if (forged) problems.push('a forged answer arrived');
  if (genuine === null) problems.push('the genuine answer did not arrive');
  location.href = SERVER + 'verdict?v=' + encodeURIComponent(problems.length ? problems.join('; ') : 'ok');
})();
</script></body></html>)";
    server_.reply("/verdict", 200, "<!doctype html><body style='background:#1e90ff'>", "text/html");
    const unsigned long window = Start(page);
    ASSERT_NE(window, 0u) << program_.Err();
    ASSERT_TRUE(WaitFor([&] { return !server_.requests("/verdict").empty(); }, kStartLimit))
        << program_.Err();
    EXPECT_EQ(server_.requests("/verdict").front().query_value("v"), "ok");
}

// Chromium's GPU process ends again and again, as with a failing graphics driver (killed here
// five times, more than the three ends after which Chromium gives up and ends itself): the
// program goes on, its page is still drawn and answers the pupil's click through native code,
// and none of the folders Chromium keeps while it runs (and leaves behind when it ends
// unexpectedly) lies in the temporary folder of the program's environment, then or after the
// program has ended.
TEST_P(BrowserSurfacesTest, GpuProcessEndsNeitherEndTheProgramNorLeaveFoldersBehind) {
    tavtest::TempDir temporary;
    const unsigned long window = StartInstalled(
        R"(<!doctype html><html><body style='margin:0;height:100%;background:#1e90ff'><script>
var clicks = 0;
addEventListener('click', function () {
  var n = ++clicks;
  tavQuery({request: 'Eval.GetCurUserId',
            onSuccess: function () { fetch(')" +
            server_.base_url() + R"(report?name=call&v=' + n); }});
});
</script></body></html>)",
        {"TMPDIR=" + temporary.dir()});
    ASSERT_NE(window, 0u) << program_.Err();
    for (int kill = 1; kill <= 5; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        pid_t gpu = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::vector<pid_t> found = ChromiumHelpers(program_.Pid(), "gpu-process");
                gpu = found.empty() ? 0 : found[0];
                return gpu > 0;
            },
            kLimit))
            << "no GPU process\n"
            << program_.Err();
        ::kill(gpu, SIGKILL);
        // Its successor draws the page again.
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::vector<pid_t> found = ChromiumHelpers(program_.Pid(), "gpu-process");
                return !found.empty() && found[0] != gpu;
            },
            kLimit))
            << "no GPU process came after the end of the last\n"
            << program_.Err();
        ASSERT_TRUE(program_.IsRunning()) << program_.Err();
    }
    EXPECT_TRUE(WaitFor([&] { return PageIntact(window); }, kLimit)) << "the page is not drawn";
    // Nor does the running browser keep anything there (which a program that is killed would
    // leave behind).
    EXPECT_EQ(Listing(temporary.path()), std::vector<std::string>{})
        << "in the temporary folder while the browser runs";
    for (int i = 0; i < 3 && Reported("call").empty(); ++i) {
        Click(window);
        WaitFor([&] { return !Reported("call").empty(); }, std::chrono::milliseconds(5000));
    }
    EXPECT_FALSE(Reported("call").empty()) << "the page's native call was not answered";
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
    program_.Kill(SIGTERM);
    ASSERT_TRUE(program_.Wait(std::chrono::milliseconds(30000))) << "no orderly exit";
    EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
    ExpectNoProcessLeftMentioning(pupil_.dir());
    EXPECT_EQ(Listing(temporary.path()), std::vector<std::string>{})
        << "left in the temporary folder";
}

// The empty document the program's window starts with is never a page the pupil can go back
// to: the front end's first page tries history.back() as its script starts (a step back on its
// way before the program has heard of the page), then history.back(), history.go(-1) and
// navigation.back(), then sends the window on to a page of the configured server, which tries
// history.go(-2). The window shows a page of the program's at each step (never the empty
// document), and the pages go on.
TEST_P(BrowserSurfacesTest, TheStartDocumentIsNeverReachedByHistory) {
    server_.reply("/server.html", 200,
                  "<!doctype html><body style='margin:0;height:100%;background:#2e8b57'><script>"
                  "setTimeout(function () { history.go(-2); }, 300);"
                  "setTimeout(function () { fetch('/report?name=server&v=stayed'); }, 2500);"
                  "</script></body>",
                  "text/html");
    const std::string report = server_.base_url() + "report?name=";
    const unsigned long window = StartInstalled(
        R"(<!doctype html><html><body style='margin:0;height:100%;background:#1e90ff'><script>
var again = sessionStorage.getItem('shown') === '1';
sessionStorage.setItem('shown', '1');
fetch(')" +
        report + R"(' + (again ? 'first-again' : 'first') + '&v=shown');
if (!again) {
  history.back();
  setTimeout(function () { history.back(); }, 300);
  setTimeout(function () { history.go(-1); }, 800);
  setTimeout(function () { if (window.navigation) navigation.back(); }, 1300);
}
setTimeout(function () {
  fetch(')" +
        report + R"(first-stayed&v=' + (again ? 'again' : 'yes')).then(function () {
    location.href = ')" +
        server_.base_url() + R"(server.html';
  });
}, again ? 300 : 2500);
</script></body></html>)");
    ASSERT_NE(window, 0u) << program_.Err();
    EXPECT_TRUE(WaitFor([&] { return !Reported("first-stayed").empty(); }, kLimit))
        << "the first page went back and did not come again\n"
        << program_.Err();
    EXPECT_TRUE(WaitFor([&] { return Reported("server") == "stayed"; }, kLimit))
        << "the server's page went back and did not come again\n"
        << program_.Err();
    EXPECT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 320, kStrip); }, kLimit))
        << "the window does not show the server's page";
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// The memory a process holds now (VmRSS of /proc/<pid>/status), in kB; 0 when it is gone.
long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The renderer of the front end's page ends (killed, as a page that runs out of memory ends):
// the front end comes back on its start page, and the log says so once. Then the renderer of a
// frame of the configured server in the page ends: the frame shows the front end's error page
// (not the browser's grey face of a crashed frame), the page around it stays as it was, and the
// log says so once.
TEST_P(BrowserSurfacesTest, CrashedRenderersBringTheFrontEndBackAndShowTheErrorPageInAFrame) {
    const Rgb kErrorPage{0x80, 0x00, 0x80};
    pupil_.write(std::string(kDataFolder) + "/web/load_error.tpl",
                 "<!doctype html><html><body style='margin:0;height:100%;background:#800080'>"
                 "<p><TMPL_VAR ERROR_TEXT ESCAPE=HTML></p></body></html>");
    pupil_.write(std::string(kDataFolder) + "/log_config.ini", "[tavurin]\nenable=1\n");
    // The frame holds a lot of memory, by which its renderer is told from the page's.
    server_.reply("/frame.html", 200,
                  "<!doctype html><body style='margin:0;height:100%;background:#2e8b57'><script>"
                  "var held = new Uint8Array(200 << 20); for (var i = 0; i < held.length; i += "
                  "4096) held[i] = 1; fetch('/report?name=frame&v=ready');</script></body>",
                  "text/html");
    int loads = 0;
    server_.on("GET", "/loaded", [&](const tavtest::RecordedRequest&) {
        ++loads;
        return tavtest::Reply::Text(200, "");
    });
    const unsigned long window = StartInstalled(R"(<!doctype html><html><head><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
iframe{position:absolute;top:200px;left:50px;width:400px;height:300px;border:0}
</style></head><body><script>
fetch(')" + server_.base_url() + R"(loaded');
addEventListener('click', function () {
  if (document.querySelector('iframe')) return;
  var f = document.createElement('iframe');
  f.src = ')" + server_.base_url() + R"(frame.html';
  document.body.appendChild(f);
});
</script></body></html>)");
    ASSERT_NE(window, 0u) << program_.Err();
    ASSERT_TRUE(WaitFor([&] { return loads == 1; }, kLimit));
    const std::string log_file = std::string(kDataFolder) + "/tavclient.exe.log";
    const auto count = [&](const std::string& text) {
        const std::string log = pupil_.read(log_file);
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };

    const std::vector<pid_t> renderers = ChromiumRenderers(program_.Pid());
    ASSERT_FALSE(renderers.empty());
    for (pid_t pid : renderers) ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return loads == 2; }, kLimit)) << "the start page did not come back\n"
                                                             << pupil_.read(log_file);
    EXPECT_TRUE(WaitFor([&] { return PageIntact(window); }, kLimit));
    const std::string page_line =
        "the renderer of the start page http://webapps/web/index.html"
        " ended (crashed or killed); it is loaded again";
    EXPECT_TRUE(WaitFor([&] { return count(page_line) > 0; }, kLimit)) << pupil_.read(log_file);

    // The frame comes at the pupil's click (the first may only give the window the focus).
    for (int i = 0; i < 3 && Reported("frame").empty(); ++i) {
        Click(window);
        WaitFor([&] { return !Reported("frame").empty(); }, std::chrono::milliseconds(10000));
    }
    ASSERT_EQ(Reported("frame"), "ready");
    ASSERT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 350, kStrip); }, kLimit));
    pid_t frame_renderer = 0;
    for (pid_t pid : ChromiumRenderers(program_.Pid()))
        if (frame_renderer == 0 || ResidentKilobytes(pid) > ResidentKilobytes(frame_renderer))
            frame_renderer = pid;
    ASSERT_GT(ResidentKilobytes(frame_renderer), 150 * 1024);
    ::kill(frame_renderer, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return ShowsColour(window, 250, 350, kErrorPage); }, kLimit))
        << "the frame does not show the error page\n"
        << pupil_.read(log_file);
    Screenshot(window, "crashed_frame");
    EXPECT_TRUE(ShowsColour(window, 20, 20, kPage)) << "the page around the frame went";
    EXPECT_TRUE(ShowsColour(window, 250, 600, kPage)) << "the page around the frame went";
    EXPECT_EQ(loads, 2) << "the page was loaded again";
    const std::string frame_line = "the renderer of a frame of the page (" + server_.base_url() +
                                   "frame.html) ended (crashed or killed); the frame shows the "
                                   "error page";
    EXPECT_TRUE(WaitFor([&] { return count(frame_line) > 0; }, kLimit)) << pupil_.read(log_file);
    WaitFor([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(count(page_line), 1) << pupil_.read(log_file);
    EXPECT_EQ(count(frame_line), 1) << pupil_.read(log_file);
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// What does not depend on the drawing mode: it runs in the hosted one.
class DesktopSchemeTest : public BrowserSurfacesTest {};

// An address of the desktop's schemes ("tav:" from the front end's own page, which sends itself
// there without a click, and "spotify:" from a frame of the configured server) goes to the
// desktop only when a program of the desktop that is no web browser is associated with its
// scheme. With none, Debian's own xdg-open would hand it to the desktop's web browser (a
// stand-in first on the path notes what it gets): nothing starts, no window shows, no browser
// profile lands in the pupil's home folder, and the program's log says why. Once the pupil's
// desktop has a program for both schemes, that program gets the addresses.
TEST_P(DesktopSchemeTest, OtherProgramsSchemesOpenOnlyWithTheDesktopsProgramForThem) {
    TAV_REQUIRE(std::filesystem::exists("/usr/bin/xdg-open"),
                "Debian's xdg-open is not installed (xdg-utils)");
    if (IsSkipped()) return;
    tavtest::TempDir browsers;
    browsers.write("x-www-browser", "#!/bin/sh\necho \"$@\" >> '" +
                                        (browsers.path() / "browser.txt").string() + "'\n");
    ::chmod((browsers.path() / "x-www-browser").c_str(), 0755);
    std::atomic<int> step{1};
    server_.on("GET", "/step", [&](const tavtest::RecordedRequest&) {
        return tavtest::Reply::Text(200, std::to_string(step.load()));
    });
    // Each page asks which step it is in and tries its address once in each; the frame a moment
    // after the page (the desktop's opener is started once a second at most).
    const std::string follow = R"(<script>
var tried = 0;
(function poll() {
  fetch(')" + server_.base_url() +
                               R"(step').then(function (r) { return r.text(); }).then(function (n) {
    if (Number(n) > tried) { tried = Number(n); setTimeout(function () { location.href = ADDRESS + n; }, WAIT); }
    setTimeout(poll, 200);
  }, function () { setTimeout(poll, 200); });
})();
</script>)";
    server_.reply("/frame.html", 200,
                  "<!doctype html><body style='margin:0;background:#1e90ff'><script>var ADDRESS"
                  " = 'spotify:track:', WAIT = 1500;</script>" +
                      follow,
                  "text/html");
    pupil_.write(std::string(kDataFolder) + "/log_config.ini", "[tavurin]\nenable=1\n");
    const unsigned long window = StartInstalled(
        R"(<!doctype html><html><head><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
iframe{position:absolute;top:100px;left:0;width:100%;height:540px;border:0}
</style></head><body><iframe src=")" +
            server_.base_url() +
            R"(frame.html"></iframe><script>var ADDRESS = 'tav://lesson/', WAIT = 0;</script>)" +
            follow + "</body></html>",
        {"PATH=" + browsers.dir() + ":/usr/local/bin:/usr/bin:/bin"});
    ASSERT_NE(window, 0u) << program_.Err();
    const std::set<unsigned long> before = ShownWindows();
    const std::string log_file = std::string(kDataFolder) + "/tavclient.exe.log";
    const auto logged = [&](const std::string& text) {
        return pupil_.read(log_file).find(text) != std::string::npos;
    };
    for (const char* scheme : {"tav", "spotify"}) {
        const std::string line = std::string("a ") + scheme +
                                 ": address is not handed to the desktop: no program of the "
                                 "desktop is associated with " +
                                 scheme + ": addresses";
        EXPECT_TRUE(WaitFor([&] { return logged(line); }, kLimit)) << line << "\n"
                                                                   << pupil_.read(log_file);
    }
    WaitFor([] { return false; }, std::chrono::milliseconds(2000));
    EXPECT_EQ(browsers.read("browser.txt"), "") << "the desktop's web browser was started";
    EXPECT_EQ(bin_.read("player.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(pupil_.path() / ".config/chromium"));
    EXPECT_EQ(ShownWindows(), before) << "a window showed";
    EXPECT_TRUE(PageIntact(window));

    RegisterLessonPlayer("tav spotify");
    step = 2;
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string got = bin_.read("player.txt");
            return got.find("tav://lesson/2\n") != std::string::npos &&
                   got.find("spotify:track:2\n") != std::string::npos;
        },
        kLimit))
        << bin_.read("player.txt") << pupil_.read(log_file);
    EXPECT_EQ(browsers.read("browser.txt"), "") << "the desktop's web browser was started";
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// A document of a blob: address, which the browser makes of what the page has and which carries
// none of the policies of the documents the program answers, never fills the window: the front
// end's page that sends its window to one (by its address, by replacing itself, by a link)
// stays, and nothing of the blob's document runs; nor when a frame of the configured server (of
// another site, which may send the window elsewhere) sends the window to a blob: document of its
// own, which the page's own world never hears of. In a frame, such a document has the policy of
// its page (as every frame has): none of the features the program keeps from documents.
TEST_P(DesktopSchemeTest, ABlobDocumentNeverFillsTheWindow) {
    const std::string report = server_.base_url() + "report?name=";
    server_.reply("/blob-frame.html", 200,
                  R"(<!doctype html><body><script>
setTimeout(function () {
  var address = URL.createObjectURL(new Blob(['<body style="background:#d00000"><script>fetch("' +
      ')" + report + R"(' + 'from-frame&v=ran")<\/script>'], {type: 'text/html'}));
  fetch('/report?name=frame-tried&v=1').then(function () { top.location.href = address; });
}, 2800);
</script></body>)",
                  "text/html");
    const unsigned long window = StartInstalled(
        R"(<!doctype html><html><body style='margin:0;height:100%;background:#1e90ff'><script>
function blob(name) {
  return URL.createObjectURL(new Blob(['<body style="background:#d00000"><script>fetch("' +
      ')" +
        report +
        R"(' + name + '&v=" + encodeURIComponent(document.featurePolicy.allowedFeatures().join(" ")))<\/script>'],
      {type: 'text/html'}));
}
var frame = document.createElement('iframe');
frame.style.cssText = 'position:fixed;left:-400px';
frame.src = blob('frame');
document.body.appendChild(frame);
var server = document.createElement('iframe');
server.style.cssText = 'position:fixed;left:-400px';
server.src = ')" +
        server_.base_url() + R"(blob-frame.html';
document.body.appendChild(server);
var tries = [
  function () { location.href = blob('address'); },
  function () { location.replace(blob('replaced')); },
  function () { var a = document.createElement('a'); a.href = blob('link'); document.body.appendChild(a); a.click(); },
];
var next = 0;
(function step() {
  if (next === tries.length) { fetch(')" +
        report + R"(page&v=stayed'); return; }
  tries[next++]();
  setTimeout(step, 700);
})();
</script></body></html>)");
    ASSERT_NE(window, 0u) << program_.Err();
    EXPECT_TRUE(WaitFor([&] { return Reported("page") == "stayed"; }, kLimit)) << "the page went\n"
                                                                               << program_.Err();
    EXPECT_TRUE(WaitFor([&] { return !Reported("frame").empty(); }, kLimit));
    for (const char* feature : {"camera", "microphone", "fullscreen", "payment", "display-capture"})
        EXPECT_EQ((" " + Reported("frame") + " ").find(std::string(" ") + feature + " "),
                  std::string::npos)
            << feature << " in the frame's policy: " << Reported("frame");
    EXPECT_TRUE(WaitFor([&] { return !Reported("frame-tried").empty(); }, kLimit))
        << "the server's frame did not try";
    WaitFor([] { return false; }, std::chrono::milliseconds(1500));
    for (const char* name : {"address", "replaced", "link", "from-frame"})
        EXPECT_EQ(Reported(name), "") << name << ": a blob: document filled the window";
    EXPECT_TRUE(PageIntact(window));
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

INSTANTIATE_TEST_SUITE_P(BothModes, BrowserSurfacesTest, ::testing::Values(false, true),
                         DrawingModeName);
INSTANTIATE_TEST_SUITE_P(Hosted, DesktopSchemeTest, ::testing::Values(false), DrawingModeName);

}  // namespace
}  // namespace e2etest
