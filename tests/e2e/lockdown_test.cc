// What the pupil's Chromium lets through, in the whole program with real Chromium: the front
// end's documents read the replies of the configured server (a fetch with a header of its own,
// so with a preflight, and a synchronous XMLHttpRequest), and of no other host; a page of
// another site gains nothing; the application object's switches reach Chromium; WebRTC sends
// nothing to an address nobody configured. Each page
// reports its checks to the configured server and then closes the window through a page of the
// front end. Skipped without Chromium, and fails under CI.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

// Xlib's macros (None, Bool) after the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(40000);

class LockdownTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
        home_.write("web/done.html", "<!doctype html><script>app.setWndDestroy();</script>");
        // The verdict arrives at the configured server; the page then goes to the front end,
        // which closes. Chromium's switches are read while it still runs.
        server_.on("GET", "/verdict", [this](const tavtest::RecordedRequest&) {
            screen_capture_switch_ =
                CountProcessesMentioning(home_.dir() + "cache",
                                         "--enable-usermedia-screen-capturing") > 0;
            tavtest::Reply reply = tavtest::Reply::Text(
                200,
                "<!doctype html><script>location.href = 'http://webapps/web/done.html';</script>");
            reply.content_type = "text/html";
            return reply;
        });
        server_.reply("/data", 200, R"({"lesson":7})", "application/json");
    }

    // A script expression: a promise of what the other host's page, in a frame of the document,
    // posts to it (or "foreign page silent" after 20 seconds).
    std::string ForeignFrameAnswer() const {
        return R"(new Promise(function (resolve) {
    addEventListener('message', function (ev) { resolve(String(ev.data)); });
    var f = document.createElement('iframe');
    f.src = ')" +
               other_.url("/foreign.html") +
               R"(';
    document.body.appendChild(f);
    setTimeout(function () { resolve('foreign page silent'); }, 20000);
  }))";
    }

    // The verdict the page sent ("ok" when all its checks passed).
    std::string Verdict() const {
        const auto verdicts = server_.requests("/verdict");
        return verdicts.empty() ? "no verdict" : verdicts.front().query_value("v");
    }

    // Runs the program until a page closes the window (bounded); false when it did not.
    bool RunProgram() {
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH, "--headless"};
        // The other host's pages may load (in frames of the front end), but it is no server
        // of the program's.
        options.environment = ProgramEnvironment(
            home_.dir(), runtime_.path().string(),
            {"TAV_WEB_BASE_URL=" + server_.base_url(), "TAV_SERVER_BASE_URL=" + server_.base_url(),
             "TAV_BROWSER_HOSTS=" + other_.base_url()});
        if (!program_.Start(options)) return false;
        const bool ended = program_.Wait(kLimit);
        if (!ended) {
            program_.Kill(SIGTERM);
            if (!program_.Wait(kLimit)) program_.Kill(SIGKILL);
        }
        return ended;
    }

    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    tavtest::FakeHttpServer server_;  // the configured server
    tavtest::FakeHttpServer other_;   // a host nobody configured
    std::atomic<bool> screen_capture_switch_{false};
    tav::ChildProcess program_;
};

TEST_F(LockdownTest, FrontEndReadsTheConfiguredServerOnlyAndOtherPagesGainNothing) {
    // A page of the other host in a frame of the front end tries the configured server too.
    other_.reply("/data", 200, R"({"lesson":8})", "application/json");
    other_.reply("/foreign.html", 200, R"(<!doctype html><script>
fetch(')" + server_.url("/data") + R"(').then(function (r) { return r.text(); })
  .then(function (t) { parent.postMessage('foreign read ' + t, '*'); },
        function () { parent.postMessage('foreign blocked', '*'); });
</script>)",
                 "text/html");
    home_.write("web/index.html",
                R"(<!doctype html><script>
var SERVER = ')" + server_.url("/data") +
                    R"(', OTHER = ')" + other_.url("/data") + R"(';
var problems = [];
function expect(what, got, want) { if (got !== want) problems.push(what + ': ' + got); }
async function run() {
  try {
    var r = await fetch(SERVER, {headers: {'X-Tav-Check': '1'}, credentials: 'include'});
    expect('fetch', await r.text(), '{"lesson":7}');
  } catch (e) { problems.push('fetch: ' + e); }
  try {
    var x = new XMLHttpRequest();
    x.open('GET', SERVER + '?sync=1', false);
    x.send();
    expect('sync xhr', x.responseText, '{"lesson":7}');
  } catch (e) { problems.push('sync xhr: ' + e); }
  try { await fetch(OTHER); problems.push('the other host was read'); } catch (e) {}
  try {
    var y = new XMLHttpRequest();
    y.open('GET', OTHER, false);
    y.send();
    problems.push('the other host was read synchronously');
  } catch (e) {}
  var foreign = await )" +
                    ForeignFrameAnswer() + R"(;
  expect('foreign page', foreign, 'foreign blocked');
  location.href = ')" +
                    server_.url("/verdict") +
                    R"(?v=' + encodeURIComponent(problems.length ? problems.join('; ') : 'ok');
}
addEventListener('load', run);
</script><body></body>)");

    ASSERT_TRUE(RunProgram()) << "the page sent no verdict\n" << program_.Err();
    EXPECT_EQ(Verdict(), "ok") << program_.Err();
    EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
    // The preflight was answered by the program; the server saw the reads themselves.
    EXPECT_TRUE(server_.requests("/data").size() >= 2u);
    for (const auto& r : server_.requests("/data")) EXPECT_NE(r.method, "OPTIONS");
    EXPECT_TRUE(screen_capture_switch_)
        << "the application object's switches did not reach Chromium";
}

// A UDP socket and a TCP listener on one port of an address nobody configured (127.0.0.2
// unless another is given: "127.0.0.1", "::1"); whether anything reached either of them.
class LoopbackTrap {
  public:
    explicit LoopbackTrap(const std::string& host = "127.0.0.2") {
        sockaddr_storage storage{};
        socklen_t size = 0;
        const bool v6 = host.find(':') != std::string::npos;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            if (::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) return;
            size = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            if (::inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) return;
            size = sizeof *a;
        }
        for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
            sockaddr_storage address = storage;
            socklen_t length = size;
            udp_ = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::bind(udp_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
                ::getsockname(udp_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                ::close(udp_);
                udp_ = -1;
                return;
            }
            tcp_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::bind(tcp_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                ::listen(tcp_, 64) == 0) {
                port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                           : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
            } else {
                ::close(udp_);
                ::close(tcp_);
                udp_ = tcp_ = -1;
            }
        }
    }
    ~LoopbackTrap() {
        if (udp_ >= 0) ::close(udp_);
        if (tcp_ >= 0) ::close(tcp_);
    }
    int port() const { return port_; }
    // Waits (bounded) for a datagram or a connection; whether one came.
    bool Reached(std::chrono::milliseconds limit) const {
        pollfd ready[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
        return ::poll(ready, 2, static_cast<int>(limit.count())) > 0;
    }
    // The first lines of what the connections waiting now sent (bounded), for the message of a
    // failure.
    std::string Heard() const {
        std::string heard;
        for (int i = 0; i < 8; ++i) {
            const int c = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) break;
            pollfd in{c, POLLIN, 0};
            char buffer[512] = {};
            const ssize_t n = ::poll(&in, 1, 2000) > 0 ? ::read(c, buffer, sizeof buffer - 1) : 0;
            const std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            heard += "[" + text.substr(0, text.find('\r')) + "] ";
            ::close(c);
        }
        return heard;
    }

  private:
    int udp_ = -1;
    int tcp_ = -1;
    int port_ = 0;
};

// STUN and TURN servers at an address nobody configured, from the front end and from a page of
// another site in a frame of it: the browser gathers its candidates (to the end, or for ten
// seconds) and sends nothing there, or the page has no WebRTC at all.
TEST_F(LockdownTest, WebRtcSendsNothingToAnAddressNobodyConfigured) {
    LoopbackTrap listener;
    ASSERT_NE(listener.port(), 0) << "no UDP and TCP port on 127.0.0.2";
    const std::string address = "127.0.0.2:" + std::to_string(listener.port());
    const std::string gather = R"(
async function gather() {
  var servers = [{urls: 'stun:)" +
                               address + R"('},
                 {urls: ['turn:)" +
                               address + R"(?transport=udp', 'turn:)" + address +
                               R"(?transport=tcp'], username: 'u', credential: 'p'}];
  try {
    // The constructor of this document, else the one of a new empty frame's.
    var PC = window.RTCPeerConnection || window.webkitRTCPeerConnection;
    if (!PC) {
      var f = document.createElement('iframe');
      document.documentElement.appendChild(f);
      PC = f.contentWindow.RTCPeerConnection;
    }
    var pc = new PC({iceServers: servers, iceCandidatePoolSize: 1});
    pc.createDataChannel('lesson');
    await pc.setLocalDescription(await pc.createOffer());
    await new Promise(function (resolve) {
      if (pc.iceGatheringState === 'complete') return resolve();
      pc.addEventListener('icegatheringstatechange', function () {
        if (pc.iceGatheringState === 'complete') resolve();
      });
      setTimeout(resolve, 10000);
    });
    pc.close();
    return 'gathered';
  } catch (e) { return 'no WebRTC: ' + e; }
}
)";
    other_.reply("/foreign.html", 200,
                 "<!doctype html><script>" + gather +
                     "gather().then(function (r) { parent.postMessage(r, '*'); });</script>",
                 "text/html");
    home_.write("web/index.html", "<!doctype html><script>" + gather + R"(
addEventListener('load', async function () {
  var own = await gather();
  var foreign = await )" + ForeignFrameAnswer() +
                                      R"(;
  location.href = ')" + server_.url("/verdict") +
                                      R"(?v=' + encodeURIComponent(own + ', ' + foreign);
});
</script><body></body>)");

    ASSERT_TRUE(RunProgram()) << "the page sent no verdict\n" << program_.Err();
    // Either the API gathered without reaching out, or it is not there at all.
    EXPECT_EQ(Verdict().find("silent"), std::string::npos) << Verdict();
    EXPECT_FALSE(listener.Reached(std::chrono::milliseconds(1000)))
        << "WebRTC reached 127.0.0.2 (" << Verdict() << ")";
}

// The program as the pupil starts it (no switch of the tests'), in a window on a real display
// with a window manager, in both drawing modes; the configured server is server_, and the pages
// report to its "/report".
class LockdownWindowTest : public ProgramWindowTest<::testing::TestWithParam<bool>> {
  protected:
    void Prepare() override {
        server_.reply("/report", 200, "", "text/plain");
        server_.on("GET", "/redir", [](const tavtest::RecordedRequest& r) {
            return tavtest::Reply::Redirect(r.query_value("to"));
        });
    }
    bool off_screen() const { return GetParam(); }

    // Starts the program on the page; the main window, 0 when it did not show the page's colour.
    unsigned long Start(const std::string& page, x11test::Rgb colour,
                        const std::vector<std::string>& settings = {}) {
        home_.write("web/index.html", page);
        std::vector<std::string> environment = {"TAV_WEB_BASE_URL=" + server_.base_url(),
                                                "TAV_SERVER_BASE_URL=" + server_.base_url()};
        environment.insert(environment.end(), settings.begin(), settings.end());
        tav::ProcessOptions options =
            off_screen() ? OffScreenOptions(environment) : ProgramOptions({}, environment);
        return StartShowing(options, colour);
    }
    // The values of `key` of the reports named `what`, in arrival order.
    std::vector<std::string> Reports(const std::string& what, const std::string& key = "v") {
        std::vector<std::string> values;
        for (const auto& r : server_.requests("/report"))
            if (r.query_value("what") == what) values.push_back(r.query_value(key));
        return values;
    }

    tavtest::FakeHttpServer server_;
};

// The roads of a page to an address: requests of every kind, a frame, and the ones a document
// takes without a request of its own (a preconnection, a socket).
constexpr char kRoads[] = R"JS(
function settle(p, ms) {
  return Promise.race([Promise.resolve(p).then(function () {}, function () {}),
                       new Promise(function (r) { setTimeout(r, ms || 4000); })]);
}
function roads(base) {
  var tried = [];
  function attempt(what) { try { tried.push(what()); } catch (e) {} }
  attempt(function () { return fetch(base + 'fetch', {mode: 'no-cors'}); });
  if (self.XMLHttpRequest) attempt(function () {
    return new Promise(function (resolve) {
      var x = new XMLHttpRequest();
      x.onloadend = resolve;
      x.open('POST', base + 'xhr');
      x.send('x');
    });
  });
  if (self.WebSocket) attempt(function () {
    return new Promise(function (resolve) {
      var w = new WebSocket(base.replace(/^http/, 'ws') + 'socket');
      w.onopen = w.onerror = w.onclose = resolve;
    });
  });
  // Over UDP (QUIC), past any proxy.
  if (self.WebTransport) attempt(function () {
    var t = new WebTransport(base.replace(/^http:/, 'https:') + 'transport');
    return t.ready.then(function () { t.close(); });
  });
  if (self.EventSource) attempt(function () {
    return new Promise(function (resolve) {
      var e = new EventSource(base + 'events');
      e.onerror = function () { e.close(); resolve(); };
      e.onopen = resolve;
    });
  });
  if (!self.document) return Promise.all(tried.map(function (p) { return settle(p); }));
  attempt(function () {
    return new Promise(function (resolve) {
      var i = new Image();
      i.onload = i.onerror = resolve;
      i.src = base + 'image';
    });
  });
  attempt(function () { navigator.sendBeacon(base + 'beacon', 'x'); });
  ['preconnect', 'prefetch', 'preload', 'dns-prefetch'].forEach(function (rel) {
    var l = document.createElement('link');
    l.rel = rel;
    if (rel === 'preload') l.as = 'fetch';
    l.href = base + rel;
    document.head.appendChild(l);
  });
  attempt(function () {
    return new Promise(function (resolve) {
      var f = document.createElement('iframe');
      f.onload = resolve;
      f.src = base + 'frame';
      document.body.appendChild(f);
    });
  });
  return Promise.all(tried.map(function (p) { return settle(p); }));
}
)JS";

// Every address of this machine and every form of one that nobody configured, from the front
// end, from a page of the configured server (a secure document, shown in the main window) with
// its workers (its service worker never runs), through the configured server's redirects in
// frames and the main window, and by the main window itself: nothing reaches a listener on
// 127.0.0.2, on another port of 127.0.0.1 or on [::1], while the configured server gets its own
// requests.
TEST_P(LockdownWindowTest, NoAddressOfThisMachineThatNobodyConfiguredIsReached) {
    LoopbackTrap other;             // 127.0.0.2
    LoopbackTrap own("127.0.0.1");  // another port of the configured server's address
    LoopbackTrap v6("::1");         // where the machine has IPv6
    ASSERT_NE(other.port(), 0);
    ASSERT_NE(own.port(), 0);
    const std::string p = std::to_string(other.port()), q = std::to_string(own.port());
    std::vector<std::string> targets = {
        "http://127.0.0.2:" + p + "/",       "http://2130706434:" + p + "/",
        "http://0x7f000002:" + p + "/",      "http://0177.0.0.2:" + p + "/",
        "http://127.2:" + p + "/",           "http://[::ffff:127.0.0.2]:" + p + "/",
        "http://foo.localhost:" + q + "/",   "http://localhost:" + q + "/",
        "http://127.0.0.1:" + q + "/",       "http://0.0.0.0:" + q + "/",
        "http://[::ffff:7f00:1]:" + q + "/", "https://127.0.0.2:" + p + "/",
        "http://LOCALHOST.:" + q + "/"};
    if (v6.port() != 0) {
        targets.push_back("http://[::1]:" + std::to_string(v6.port()) + "/");
        targets.push_back("http://[0:0:0:0:0:0:0:1]:" + std::to_string(v6.port()) + "/");
    }
    std::string list;
    for (const std::string& t : targets) list += (list.empty() ? "'" : ", '") + t + "'";
    const std::string targets_js = "var T = [" + list + "];\n";
    const std::string server = server_.base_url();
    const std::string report =
        "function report(what, v) { return fetch('" + server +
        "report?what=' + what + '&v=' + encodeURIComponent(v || ''), {mode: 'no-cors'}); }\n";

    // The configured server's page: the roads of its own document, of a dedicated and a shared
    // worker and of its service worker, and its redirects in frames; then the main window is
    // sent through its redirect.
    const std::string worker = std::string(kRoads) + targets_js + report +
                               "Promise.all(T.map(roads)).then(function () { return "
                               "report(self.registration ? 'service-worker' : 'worker'); })"
                               ".then(function () { if (!self.registration) postMessage('done'); "
                               "});";
    server_.reply("/worker.js", 200, worker, "text/javascript");
    server_.reply("/shared.js", 200,
                  std::string(kRoads) + targets_js + report +
                      "onconnect = function (e) { var port = e.ports[0]; "
                      "Promise.all(T.map(roads)).then(function () {"
                      " return report('shared-worker'); }).then(function () {"
                      " port.postMessage('done'); }); };",
                  "text/javascript");
    server_.reply("/sw.js", 200,
                  std::string(kRoads) + targets_js + report +
                      "addEventListener('message', function (e) { e.waitUntil(Promise.all("
                      "T.map(roads)).then(function () { return report('service-worker'); })); });",
                  "text/javascript");
    server_.reply(
        "/attack.html", 200,
        std::string(R"(<!doctype html><html><body style="margin:0;background:#1e90ff"><script>)") +
            kRoads + targets_js + report + R"JS(
async function run() {
  await Promise.all(T.map(roads));
  await Promise.all(T.map(function (t) {
    return settle(fetch('/redir?to=' + encodeURIComponent(t + 'redirected'), {mode: 'no-cors'}));
  }));
  await Promise.all(T.map(function (t) {
    return settle(new Promise(function (resolve) {
      var f = document.createElement('iframe');
      f.onload = resolve;
      f.src = '/redir?to=' + encodeURIComponent(t + 'frame-redirected');
      document.body.appendChild(f);
    }));
  }));
  // The workers say when they have tried every road and reported; a loaded machine may take
  // a while, and the page must not go (and end them) before.
  var workers = [new Promise(function (resolve) {
    var w = new Worker('/worker.js');
    w.onmessage = w.onerror = resolve;
    setTimeout(resolve, 45000);
  }), new Promise(function (resolve) {
    try {
      var s = new SharedWorker('/shared.js');
      s.onerror = s.port.onmessage = resolve;
      s.port.start();
    } catch (e) { report('no-shared-worker', String(e)).then(resolve, resolve); }
    setTimeout(resolve, 45000);
  })];
  // The service worker is asked to try the roads once it runs, if ever.
  navigator.serviceWorker.register('/sw.js').then(function () {
    return navigator.serviceWorker.ready;
  }).then(function (sw) { sw.active.postMessage('go'); },
          function (e) { report('no-service-worker', String(e)); });
  await Promise.all(workers.concat([new Promise(function (r) { setTimeout(r, 8000); })]));
  var registrations = await navigator.serviceWorker.getRegistrations();
  await report('service-workers', String(registrations.filter(function (r) { return r.active; }).length));
  await report('attack');
  location.href = '/redir?to=' + encodeURIComponent(T[0] + 'top-redirected');
}
addEventListener('load', run);
</script></body></html>)JS",
        "text/html");
    // The program's error page: it reports the failed address; after the redirect's, the main
    // window goes to an address nobody configured itself.
    home_.write("web/load_error.tpl",
                R"(<!doctype html><html><body style="margin:0;background:#1e90ff">
<div id="failed"><TMPL_VAR FAILED_URL ESCAPE=HTML></div><script>)" +
                    targets_js + report + R"JS(
var failed = document.getElementById('failed').textContent;
if (window === top) report('error-page', failed).then(function () {
  if (/top-redirected$/.test(failed)) location.href = T[1] + 'top-direct';
});
</script></body></html>)JS");
    const unsigned long window = Start(
        std::string(R"(<!doctype html><html><body style="margin:0;background:#1e90ff"><script>)") +
            kRoads + targets_js + report + R"JS(
addEventListener('load', async function () {
  await Promise.all(T.map(roads));
  await report('front-end');
  location.href = ')JS" +
            server + R"JS(attack.html';
});
</script></body></html>)JS",
        {0x1e, 0x90, 0xff});
    ASSERT_NE(window, 0u) << program_.Err();
    // The configured server's page has tried everything once it reports; then the main window
    // shows the error pages.
    ASSERT_TRUE(x11test::WaitFor([&] { return !Reports("attack").empty(); },
                                 std::chrono::milliseconds(120000)))
        << "reports: front end " << Reports("front-end").size() << "\n"
        << program_.Err();
    EXPECT_TRUE(x11test::WaitFor([&] { return Reports("error-page").size() >= 2; },
                                 std::chrono::milliseconds(60000)));
    EXPECT_EQ(Reports("front-end").size(), 1u);
    EXPECT_EQ(Reports("attack").size(), 1u);
    EXPECT_FALSE(Reports("worker").empty());
    EXPECT_FALSE(Reports("shared-worker").empty());
    // No service worker runs: it would answer documents of its own past the program's rules.
    EXPECT_TRUE(Reports("service-worker").empty());
    EXPECT_EQ(Reports("service-workers"), std::vector<std::string>{"0"});
    // As the browser writes the addresses.
    EXPECT_EQ(Reports("error-page"),
              (std::vector<std::string>{targets[0] + "top-redirected", targets[0] + "top-direct"}));
    EXPECT_FALSE(other.Reached(std::chrono::milliseconds(500))) << other.Heard();
    EXPECT_FALSE(own.Reached(std::chrono::milliseconds(0))) << own.Heard();
    if (v6.port() != 0) {
        EXPECT_FALSE(v6.Reached(std::chrono::milliseconds(0))) << v6.Heard();
    }
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

// With a proxy in the environment, a configured host of another machine is reached through it
// (the program's gate takes it there, for plain requests, tunnels and sockets alike), while
// the proxy hears of no other host: neither one nobody configured nor an address of this
// machine, which goes to no proxy.
TEST_P(LockdownWindowTest, TheEnvironmentsProxyHearsOfTheConfiguredHostsOnly) {
    CountingProxy proxy;
    ASSERT_TRUE(proxy.listening());
    LoopbackTrap other;
    ASSERT_NE(other.port(), 0);
    const std::string server = server_.base_url();
    std::vector<std::string> settings = proxy.Environment();
    settings.push_back("TAV_BROWSER_HOSTS=http://lessons.example/");
    const unsigned long window =
        Start(R"(<!doctype html><html><body style="margin:0;background:#1e90ff"><script>)" +
                  std::string(kRoads) + R"JS(
addEventListener('load', async function () {
  await Promise.all(['http://lessons.example/', 'https://lessons.example/', 'http://evil.example/',
                     'https://evil.example/', 'http://127.0.0.2:)JS" +
                  std::to_string(other.port()) +
                  R"JS(/'].map(roads));
  fetch(')JS" + server +
                  R"JS(report?what=done', {mode: 'no-cors'});
});
</script></body></html>)JS",
              {0x1e, 0x90, 0xff}, settings);
    ASSERT_NE(window, 0u) << program_.Err();
    ASSERT_TRUE(x11test::WaitFor([&] { return !Reports("done").empty(); },
                                 std::chrono::milliseconds(60000)))
        << program_.Err();
    const std::set<std::string> hosts = proxy.hosts();
    EXPECT_TRUE(hosts.count("lessons.example") > 0 || hosts.count("lessons.example:80") > 0)
        << "the configured host did not reach the proxy";
    EXPECT_TRUE(hosts.count("lessons.example:443") > 0);
    for (const std::string& host : hosts)
        EXPECT_EQ(host.rfind("lessons.example", 0), 0u) << host << " reached the proxy";
    EXPECT_FALSE(other.Reached(std::chrono::milliseconds(0))) << other.Heard();
}

INSTANTIATE_TEST_SUITE_P(BothModes, LockdownWindowTest, ::testing::Values(false, true),
                         DrawingModeName);

// A link dragged in the hosted window: dropped on the page, the page gets it as a drop with
// its address; dragged out of the window onto another program's window that takes drops
// (XdndAware), that program hears nothing of it. (Off-screen, dragging out of the page is the
// view's own drag and drop, which does offer the link to other programs.)
class DragOutTest : public ProgramWindowTest<> {
  protected:
    void Prepare() override { server_.reply("/report", 200, "", "text/plain"); }
    std::vector<std::string> Reports(const std::string& what) {
        std::vector<std::string> values;
        for (const auto& r : server_.requests("/report"))
            if (r.query_value("what") == what) values.push_back(r.query_value("v"));
        return values;
    }
    // A drag of the first button from one point of the screen to another, at a hand's pace;
    // whether any program offered a drag's data to the display meanwhile (the drag and drop
    // protocol's selection had an owner, whom any program may ask for the data).
    bool Drag(int from_x, int from_y, int to_x, int to_y) {
        Display* d = static_cast<Display*>(dpy_);
        const Atom selection = XInternAtom(d, "XdndSelection", False);
        bool offered = false;
        x11test::MoveTo(dpy_, from_x, from_y);
        x11test::Button(dpy_, true);
        for (int i = 1; i <= 25; ++i) {
            x11test::MoveTo(dpy_, from_x + (to_x - from_x) * i / 25,
                            from_y + (to_y - from_y) * i / 25);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            offered = offered || XGetSelectionOwner(d, selection) != 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        offered = offered || XGetSelectionOwner(d, selection) != 0;
        x11test::Button(dpy_, false);
        return offered;
    }
    tavtest::FakeHttpServer server_;
};

TEST_F(DragOutTest, ALinkDraggedOutOfTheHostedWindowIsOfferedToNoOtherProgram) {
    home_.write("web/index.html",
                R"(<!doctype html><html><head><style>
html,body{margin:0;height:100%;background:#1e90ff;overflow:hidden}
#link{display:block;height:150px;background:#2e8b57}#zone{position:absolute;top:300px;left:0;right:0;bottom:0}
</style></head><body><a id="link" href=")" +
                    server_.url("/lesson") + R"(">lesson</a><div id="zone"></div><script>
function tell(what, v) { fetch(')" +
                    server_.url("/report") +
                    R"(?what=' + what + '&v=' + encodeURIComponent(v), {mode: 'no-cors'}); }
var zone = document.getElementById('zone');
zone.addEventListener('dragover', function (e) { e.preventDefault(); });
zone.addEventListener('drop', function (e) { e.preventDefault(); tell('drop', e.dataTransfer.getData('text/uri-list')); });
addEventListener('dragend', function () { tell('dragend', '1'); });
</script></body></html>)");
    tav::ProcessOptions options = ProgramOptions({}, {"TAV_WEB_BASE_URL=" + server_.base_url(),
                                                      "TAV_SERVER_BASE_URL=" + server_.base_url()});
    const unsigned long window = StartShowing(options, {0x1e, 0x90, 0xff});
    ASSERT_NE(window, 0u) << program_.Err();
    const x11test::Geometry g = x11test::WindowGeometry(dpy_, window);
    // Another program's window beside it, which takes drops.
    Display* d = static_cast<Display*>(dpy_);
    const unsigned long other = x11test::CreateClientWindow(dpy_, "DropTarget", g.x + g.width + 40,
                                                            g.y, 300, 300, 0xffffff);
    const Atom version = 5;
    XChangeProperty(d, other, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XSync(d, False);
    ASSERT_TRUE(x11test::WaitFor([&] { return x11test::WindowGeometry(dpy_, other).width == 300; },
                                 kStartLimit));
    const x11test::Geometry target = x11test::WindowGeometry(dpy_, other);

    // In the page: dropped there, with the link's address, and offered to nobody else.
    EXPECT_FALSE(Drag(g.x + 250, g.y + 70, g.x + 250, g.y + 500));
    ASSERT_TRUE(x11test::WaitFor([&] { return !Reports("drop").empty(); }, kStartLimit))
        << program_.Err();
    EXPECT_EQ(Reports("drop").front(), server_.url("/lesson"));
    // Out of the window onto the other program's: it hears of no drag.
    const std::size_t ends = Reports("dragend").size();
    EXPECT_FALSE(Drag(g.x + 250, g.y + 70, target.x + 150, target.y + 150))
        << "the drag's data was offered to the display";
    EXPECT_TRUE(x11test::WaitFor([&] { return Reports("dragend").size() > ends; }, kStartLimit));
    std::vector<std::string> heard;
    XEvent event;
    XSync(d, False);
    while (XCheckTypedWindowEvent(d, other, ClientMessage, &event)) {
        char* name = XGetAtomName(d, event.xclient.message_type);
        heard.push_back(name ? name : "?");
        if (name) XFree(name);
    }
    EXPECT_EQ(heard, std::vector<std::string>{});
    EXPECT_EQ(Reports("drop").size(), 1u);
    EXPECT_TRUE(program_.IsRunning()) << program_.Err();
}

}  // namespace
}  // namespace e2etest
