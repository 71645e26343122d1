// Pages the program puts in place of or into other sites' pages, in the whole program with
// Chromium: a navigation to an https server whose certificate fails its check is cancelled and
// the load-error page shows the certificate; the operator's login page gets its phone-number
// field emptied and focused. Each page reports its checks to a fake site on 127.0.0.1 and then
// closes the window through a page of the front end. Skipped without Chromium.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(40000);

class ClientPagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
        home_.write("web/done.html", "<!doctype html><script>app.setWndDestroy();</script>");
        // A page's verdict arrives here; the page then goes to the front end, which closes.
        site_.reply(
            "/verdict", 200,
            "<!doctype html><script>location.href = 'http://webapps/web/done.html';</script>",
            "text/html");
    }

    // Runs the program until a page closes the window (bounded); false when it did not.
    bool RunProgram(const std::vector<std::string>& extra_env) {
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH, "--headless"};
        // The site's pages (and those of the test's other servers) may load.
        std::vector<std::string> env = {"TAV_WEB_BASE_URL=http://127.0.0.1:9/",
                                        "TAV_SERVER_BASE_URL=http://127.0.0.1:9/",
                                        "TAV_BROWSER_HOSTS=" + site_.base_url() + more_hosts_};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        options.environment = ProgramEnvironment(home_.dir(), runtime_.path().string(), env);
        if (!program_.Start(options)) return false;
        const bool ended = program_.Wait(kLimit);
        if (!ended) {
            program_.Kill(SIGTERM);
            if (!program_.Wait(kLimit)) program_.Kill(SIGKILL);
        }
        return ended;
    }

    // The verdict the page sent ("ok" when all its checks passed).
    std::string Verdict() const {
        const auto verdicts = site_.requests("/verdict");
        return verdicts.empty() ? "no verdict" : verdicts.front().query_value("v");
    }

    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    tavtest::FakeHttpServer site_;
    tav::ChildProcess program_;
    std::string more_hosts_;  // ",address" for each further server the pages reach
};

TEST_F(ClientPagesTest, CertificateErrorCancelsTheRequestAndShowsTheCertificate) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const std::string subject = "Pupil <b id=\"inj\">Site</b>";
    const auto cert = tavtest::MakeSelfSignedCertificate(subject, "Acme", 0x0a1b2c, now - 86400,
                                                         now + 30 * 86400);
    tavtest::TlsTestServer server(cert, "<!doctype html><p id=\"served\">SERVER PAGE</p>");
    const std::string url = server.url("/lesson");
    more_hosts_ = "," + url;

    home_.write("web/index.html", "<!doctype html><script>location.href = '" + url + "';</script>");
    // The table arrives as the error text and is shown as markup; the names in it are text.
    home_.write("web/load_error.tpl",
                R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<h2 id="failed"><TMPL_VAR FAILED_URL ESCAPE=HTML></h2><p id="code"><TMPL_VAR ERROR_CODE></p>
<div id="table"><TMPL_VAR ERROR_TEXT></div>
<script>
var problems = [];
function cell(name) {
  var rows = document.querySelectorAll('#table tr');
  for (var i = 0; i < rows.length; ++i) if (rows[i].cells[0].textContent === name) return rows[i].cells[1].textContent;
  return null;
}
function expect(what, got, want) { if (got !== want) problems.push(what + ': ' + got); }
expect('url', document.getElementById('failed').textContent, ')" +
                    url + R"(');
expect('code', document.getElementById('code').textContent, '-202');
expect('subject', cell('Subject'), 'Pupil <b id="inj">Site</b>');
expect('issuer', cell('Issuer'), 'Pupil <b id="inj">Site</b>');
expect('serial', cell('Serial #*'), 'Chss');
expect('status', cell('Status'), 'CERT_STATUS_AUTHORITY_INVALID');
expect('der', cell('DER Encoded*'), ')" +
                    tav::browser::devtools::Base64Encode(cert.der) + R"(');
expect('pem', cell('PEM Encoded*'), ')" +
                    tav::browser::devtools::Base64Encode(cert.cert_pem) + R"(');
if (document.getElementById('inj')) problems.push('the subject became markup');
if (document.getElementById('served')) problems.push('the server page showed');
if (typeof app !== 'undefined') problems.push('native functions on the error page');
location.href = ')" +
                    site_.url("/verdict") +
                    R"(?v=' + encodeURIComponent(problems.length ? problems.join('; ') : 'ok');
</script></body></html>)");

    ASSERT_TRUE(RunProgram({})) << "the error page sent no verdict\n" << program_.Err();
    EXPECT_EQ(Verdict(), "ok") << program_.Err();
    // The certificate was read in a handshake; no request reached the server.
    ASSERT_TRUE(server.WaitUntilIdle(std::chrono::milliseconds(10000)));
    EXPECT_GE(server.handshakes(), 1);
    EXPECT_EQ(server.requests(), 0);
    EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
}

TEST_F(ClientPagesTest, OperatorLoginPageGetsItsPhoneFieldEmptiedAndFocused) {
    site_.reply("/login.html", 200,
                R"(<!doctype html><input id="other"><input id="phoneNum" value="13800000000">
<script>
// The little of jQuery that the program's script uses.
window.$ = function (selector) {
  var el = document.querySelector(selector);
  var q = { focus: function () { el.focus(); return q; }, val: function (v) { el.value = v; return q; } };
  return q;
};
var tries = 0;
var timer = setInterval(function () {
  var field = document.getElementById('phoneNum');
  var done = field.value === '' && document.activeElement === field;
  if (done || ++tries > 150) {
    clearInterval(timer);
    location.href = '/verdict?v=' + encodeURIComponent(done ? 'ok' : 'value "' + field.value + '", focus on "' +
                                                       (document.activeElement ? document.activeElement.id : '') + '"');
  }
}, 100);
</script>)",
                "text/html");
    home_.write("web/index.html", "<!doctype html><script>location.href = '" +
                                      site_.url("/login.html") + "';</script>");

    ASSERT_TRUE(RunProgram({"TAV_OPERATOR_LOGIN_HOST=127.0.0.1:" + std::to_string(site_.port())}))
        << "the login page sent no verdict\n"
        << program_.Err();
    EXPECT_EQ(Verdict(), "ok") << program_.Err();
    EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
}

}  // namespace
}  // namespace e2etest
