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
#include <string>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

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
        options.environment = ProgramEnvironment(home_.dir(), runtime_.path().string(),
                                                 {"TAV_WEB_BASE_URL=" + server_.base_url(),
                                                  "TAV_SERVER_BASE_URL=" + server_.base_url()});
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

// A UDP socket and a TCP listener on 127.0.0.2, an address nobody configured, on one port;
// whether anything reached either of them.
class OtherLoopbackListener {
  public:
    OtherLoopbackListener() {
        for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
            udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(0x7f000002);
            socklen_t length = sizeof address;
            if (::bind(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::getsockname(udp_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                ::close(udp_);
                udp_ = -1;
                return;
            }
            tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::bind(tcp_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(tcp_, 8) == 0) {
                port_ = ntohs(address.sin_port);
            } else {
                ::close(udp_);
                ::close(tcp_);
                udp_ = tcp_ = -1;
            }
        }
    }
    ~OtherLoopbackListener() {
        if (udp_ >= 0) ::close(udp_);
        if (tcp_ >= 0) ::close(tcp_);
    }
    int port() const { return port_; }
    // Waits (bounded) for a datagram or a connection; whether one came.
    bool Reached(std::chrono::milliseconds limit) const {
        pollfd ready[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
        return ::poll(ready, 2, static_cast<int>(limit.count())) > 0;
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
    OtherLoopbackListener listener;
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

}  // namespace
}  // namespace e2etest
