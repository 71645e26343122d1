// The demonstration front end in the whole program against the demonstration API: the page
// calls synchronous app functions, makes a tavQuery round trip, sends a process message that
// a browser-side binding answers into its callback, renders template pages and logs the pupil
// in ("JsExt.NetLogin"), then shows the pupil's page; when all passed it closes its window,
// which ends the program with the client-closed notice to the companion and leaves no process
// behind. A document of another site that cannot be loaded shows the front end's error page.
// Skipped without Chromium.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/companion_scope.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

// A whole run: the browser's start on a loaded machine (it is waited for while it works) and
// every check of the page.
constexpr auto kLimit = std::chrono::milliseconds(120000);
constexpr char kDesKey[] = "demo-e2e-key";

// The user rows the login wrote into the system database: "userId:username" each.
std::vector<std::string> StoredUsers(const std::string& db_path) {
    std::vector<std::string> users;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT userId, username FROM tav_user", -1, &statement,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* name = sqlite3_column_text(statement, 1);
                users.push_back(std::to_string(sqlite3_column_int64(statement, 0)) + ":" +
                                (name ? reinterpret_cast<const char*>(name) : ""));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return users;
}

class DemoFrontEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
        std::filesystem::copy(TAV_FIXTURES_DIR "/web", home_.path() / "web",
                              std::filesystem::copy_options::recursive);
    }

    // Runs the program until its page closes the window (bounded); false when it did not.
    bool RunProgram(std::vector<std::string> switches, const std::vector<std::string>& extra_env) {
        // The companion's window (of the program's data folder) hears the client-closed notice.
        if (!companion_)
            companion_ = tav::LocalWindow::Create(
                "TAVEXAMPROTECTEDU", "TavExamProtectEdu-OSS",
                [this](const tav::CopyData& data) -> int64_t {
                    if (data.dw_data == 2025) ++closed_notices_;
                    return 1;
                },
                nullptr, tavtest::CompanionWindowOptions(home_.dir() + sub_));
        if (!companion_) return false;
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH};
        options.argv.insert(options.argv.end(), switches.begin(), switches.end());
        options.environment =
            ProgramEnvironment(home_.dir() + sub_, runtime_.path().string(), extra_env);
        options.workingDir = working_.path().string();
        if (!program_.Start(options)) return false;
        const bool ended = program_.Wait(kLimit);
        if (!ended) {
            program_.Kill(SIGTERM);
            if (!program_.Wait(kLimit)) program_.Kill(SIGKILL);
        }
        return ended;
    }

    // Logs in against the demonstration API and closes the window once every check passed.
    void RunDemo(std::vector<std::string> switches, std::vector<std::string> extra_env = {}) {
        DemoApi api;
        ASSERT_TRUE(api.Start(kDesKey)) << api.Err();
        home_.write(sub_ + "web/autotest.json",
                    R"({"user": "demo", "password": "demo123", "close": true})");
        extra_env.push_back("TAV_DES_KEY=" + std::string(kDesKey));
        extra_env.push_back("TAV_SERVER_BASE_URL=" + api.base_url());
        extra_env.push_back("TAV_WEB_BASE_URL=" + api.base_url());
        ASSERT_TRUE(RunProgram(std::move(switches), extra_env))
            << "the page did not close its window: a check failed\n"
            << program_.Err();
        EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
        EXPECT_EQ(closed_notices_.load(), 1);
        // The login recorded the pupil; the browser and its cache are gone.
        EXPECT_EQ(StoredUsers(home_.dir() + sub_ + "sys.db"),
                  std::vector<std::string>{"1001:demo"});
        EXPECT_EQ(WaitUntilNoProcessMentions(home_.dir() + sub_ + "cache",
                                             std::chrono::milliseconds(5000)),
                  0);
        EXPECT_FALSE(std::filesystem::exists(home_.path() / sub_ / "cache" / "Local State"));
        // Nothing of the browser profile is left for the next pupil: no cookies, history or
        // saved logins in its sub-folders either.
        std::vector<std::string> left;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(home_.path() / sub_ / "cache", ec),
             end;
             !ec && it != end; it.increment(ec))
            left.push_back(it->path().string());
        EXPECT_TRUE(left.empty()) << left.size() << " left, the first "
                                  << (left.empty() ? "" : left[0]);
    }

    tavtest::TempDir home_;
    tavtest::TempDir working_;  // the folder the program is started in
    std::string sub_;           // the program folder below home_ ("" or ending in "/")
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    std::atomic<int> closed_notices_{0};
    std::unique_ptr<tav::LocalWindow> companion_;
    tav::ChildProcess program_;
};

TEST_F(DemoFrontEndTest, LoginAndEveryCheckPassHeadless) { RunDemo({"--headless"}); }

// Started with a token the server no longer takes, the program logs the pupil in with the name
// and password typed at the first attempt: the token is tried once and dropped. Each attempt
// leaves one line in the log (switched on in the data folder, not in the folder the program
// was started in) with its outcome, and never the password or the token. The pages' console
// goes to the data folder too.
TEST_F(DemoFrontEndTest, StartWithARefusedTokenStillLogsInWithTheTypedPasswordAndLogsEachAttempt) {
    home_.write("log_config.ini", "[tavurin]\nenable=1\n");
    RunDemo({"--headless", "token=stale-token-4711"});
    const std::string log = home_.read("tavclient.exe.log");
    std::vector<std::string> attempts;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("login attempt") != std::string::npos) attempts.push_back(line);
    ASSERT_EQ(attempts.size(), 2u) << log;
    EXPECT_NE(attempts[0].find("login attempt (handed-over token login): refused by the server "
                               "(code 3, \"token expired\"); the typed name and password follow"),
              std::string::npos)
        << attempts[0];
    EXPECT_NE(
        attempts[1].find("login attempt (password login, user \"demo\"): success, user id 1001"),
        std::string::npos)
        << attempts[1];
    EXPECT_EQ(log.find("demo123"), std::string::npos);
    EXPECT_EQ(log.find("stale-token-4711"), std::string::npos);
    EXPECT_NE(home_.read("console.log").find("check login: true"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(working_.path() / "console.log"));
}

// A start, a login and an exit with a proxy in the environment: Chromium's own services (time,
// component updates, account sign-in) ask it for no host, nor does anything else; every
// configured host is on loopback, which no proxy is asked for.
TEST_F(DemoFrontEndTest, LoginAsksNoHostThatNobodyConfigured) {
    CountingProxy proxy;
    ASSERT_TRUE(proxy.listening());
    RunDemo({"--headless"}, proxy.Environment());
    const std::set<std::string> hosts = proxy.hosts();
    std::string asked;
    for (const std::string& host : hosts) asked += host + " ";
    EXPECT_TRUE(hosts.empty()) << "asked for: " << asked;
}

TEST_F(DemoFrontEndTest, LoginStoresThePupilInAProgramFolderWithAChineseName) {
    // ".../中文/": the folder's name reaches the databases once, in the code page of the texts.
    sub_ = "\xE4\xB8\xAD\xE6\x96\x87/";
    std::filesystem::create_directories(home_.path() / sub_);
    std::filesystem::copy(TAV_FIXTURES_DIR "/web", home_.path() / sub_ / "web",
                          std::filesystem::copy_options::recursive);
    RunDemo({"--headless"});
}

TEST_F(DemoFrontEndTest, LoginAndEveryCheckPassInAWindow) {
    VirtualDisplay display;
    TAV_REQUIRE(display.Start(), "no Xvfb");
    RunDemo({}, {"DISPLAY=" + display.name()});
}

TEST_F(DemoFrontEndTest, FailedDocumentOfAnotherSiteShowsTheErrorPage) {
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/lesson?a=1&b=2";
    home_.write("web/index.html", "<!doctype html><script>location.href = '" + url + "';</script>");
    // The error page shows the failed address (escaped: the "&" arrives as "&amp;" in the
    // markup) and the error, as a document of its own without native functions; then it
    // goes to a page of the front end, which closes the window.
    home_.write(
        "web/load_error.tpl", R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<h2 id="failed-url"><TMPL_VAR FAILED_URL ESCAPE=HTML></h2>
<p id="error"><TMPL_VAR ERROR_CODE>: <TMPL_VAR ERROR_TEXT ESCAPE=HTML></p>
<script>
var shown = document.getElementById('failed-url');
if (shown.textContent === ')" + url +
                                  R"(' && shown.innerHTML.indexOf('&amp;b=2') >= 0 &&
    document.getElementById('error').textContent === '-102: ERR_CONNECTION_REFUSED' &&
    typeof app === 'undefined' && location.protocol === 'data:') location.href = 'http://webapps/web/done.html';
</script></body></html>)");
    home_.write("web/done.html", "<!doctype html><script>app.setWndDestroy();</script>");
    ASSERT_TRUE(RunProgram({"--headless"}, {"TAV_WEB_BASE_URL=http://127.0.0.1:9/",
                                            "TAV_SERVER_BASE_URL=http://127.0.0.1:9/"}))
        << "the error page did not show the failed load\n"
        << program_.Err();
    EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
}

// A page of another site shown in the program gets neither the front end's files nor its
// rendered templates, which its own pages get; it may only return to a plain page.
TEST_F(DemoFrontEndTest, PageOfAnotherSiteGetsNoFilesAndNoTemplates) {
    tavtest::FakeHttpServer site;
    // The template renders its failed address without HTML escaping: a script when asked for one
    // (one without blanks or quotes, which reach the template percent-encoded).
    const std::string tpl_script =
        "http://webapps/web/load_error.tpl?failedUrl=" +
        tav::browser::devtools::Base64Encode("window.tplRendered=true;//") +
        "&errorCode=1&errorText=";
    home_.write("web/load_error.tpl", "<TMPL_VAR FAILED_URL>");
    home_.write("web/secret.js", "window.secretRead = true;");
    const std::string probe = R"(<script src="http://webapps/web/secret.js"></script>
<script src=")" + tpl_script + R"("></script>
<script>var notes = (window.secretRead ? 'file' : 'no file') + ', ' + (window.tplRendered ? 'template' : 'no template');</script>)";
    home_.write("web/index.html", "<!doctype html>" + probe + "<script>location.href = '" +
                                      site.url("/page.html") +
                                      "?own=' + encodeURIComponent(notes);</script>");
    site.reply("/page.html", 200, "<!doctype html>" + probe + R"(<script>
var x = new XMLHttpRequest();
x.open('GET', '/report?' + location.search.slice(1) + '&foreign=' + encodeURIComponent(notes), false);
x.send();
location.href = 'http://webapps/web/back.html';
</script>)",
               "text/html");
    site.reply("/report", 200, "ok");
    home_.write("web/back.html", "<!doctype html><script>app.setWndDestroy();</script>");
    ASSERT_TRUE(RunProgram({"--headless"}, {"TAV_WEB_BASE_URL=http://127.0.0.1:9/",
                                            "TAV_SERVER_BASE_URL=http://127.0.0.1:9/",
                                            "TAV_BROWSER_HOSTS=" + site.base_url()}))
        << program_.Err();
    const auto reports = site.requests("/report");
    ASSERT_EQ(reports.size(), 1u) << program_.Err();
    EXPECT_EQ(reports[0].query_value("own"), "file, template");
    EXPECT_EQ(reports[0].query_value("foreign"), "no file, no template");
    EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
}

}  // namespace
}  // namespace e2etest
