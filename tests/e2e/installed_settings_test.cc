// The installed program finds its server through a settings file, as a school deploys it: the
// launcher in bin/ started with no switch and nothing in its environment but HOME, DISPLAY and
// the session's runtime folder. With the pupil's own settings file naming a local fake of the
// maker's API (its addresses written without their closing "/", the usual slip), the
// demonstration front end logs the pupil in and shows the pupil's page; the
// log says when and what started, which settings file it read and which servers it uses (never
// the key), raises no false alarm, and says how the run ended. Started again with the
// installation's settings file instead, the program remembers the pupil's login.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/installed_program.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/support/read_file.h"
#include "tests/support/require.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
constexpr auto kRunLimit = std::chrono::milliseconds(120000);
constexpr char kDesKey[] = "install-e2e-key";

using tavtest::ReadFile;

class InstalledSettingsTest : public ProgramWindowTest<> {
  protected:
    // Starts the installed launcher and waits (bounded) until the page closes the window; the
    // program's standard error. A fatal failure when it did not end by itself.
    void RunUntilClosed(std::string* err) {
        ASSERT_TRUE(program_.Start(
            installed_.LauncherOptions(session_.display(), runtime_.path().string())));
        const bool ended = program_.Wait(kRunLimit);
        if (!ended) {
            program_.Kill(SIGTERM);
            if (!program_.Wait(std::chrono::milliseconds(30000))) program_.Kill(SIGKILL);
        }
        installed_.EndCompanion();
        *err = program_.Err();
        ASSERT_TRUE(ended) << "the page did not close its window\n"
                           << *err << ReadFile(installed_.DataDir() / "console.log");
        EXPECT_EQ(program_.ExitCode(), 0) << *err;
    }

    InstalledProgram installed_;
};

TEST_F(InstalledSettingsTest, SettingsFileNamesTheServerTheLogTellsTheRunAndTheLoginIsRemembered) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    ASSERT_NO_FATAL_FAILURE(installed_.Install());
    // The installation brings its settings file: a template that sets nothing.
    const std::string templ = ReadFile(installed_.SystemSettingsFile());
    EXPECT_NE(templ.find("# server_base_url ="), std::string::npos) << templ;

    DemoApi api;
    ASSERT_TRUE(api.Start(kDesKey)) << api.Err();
    // The usual slip: the addresses are written without their closing "/" (as a browser's
    // address bar shows them); the program takes them with it.
    ASSERT_EQ(api.base_url().back(), '/');
    const std::string slipped = api.base_url().substr(0, api.base_url().size() - 1);
    InstalledProgram::WriteSettings(installed_.UserSettingsFile(),
                                    InstalledProgram::ServerSettings(slipped, kDesKey));
    const fs::path data = installed_.DataDir();
    fs::create_directories(data);
    fs::copy(TAV_FIXTURES_DIR "/web", data / "web", fs::copy_options::recursive);
    std::ofstream(data / "web" / "autotest.json")
        << R"({"user": "demo", "password": "demo123", "close": true})";
    installed_.EnableLog();

    std::string err;
    ASSERT_NO_FATAL_FAILURE(RunUntilClosed(&err));
    // Logged in against the fake, and the pupil's page showed the pupil.
    const std::string console = ReadFile(data / "console.log");
    for (const char* check : {"check login: true", "check userinfo: true", "check tasks: true"})
        EXPECT_NE(console.find(check), std::string::npos) << check << "\n" << console;

    const std::string log = installed_.Log();
    for (const std::string& line :
         {std::string("program started: tavclientedu 7.9, process "),
          "settings read from " + installed_.SystemSettingsFile().string() + ", " +
              installed_.UserSettingsFile().string() + "; no setting from the environment",
          "servers: API server " + api.base_url() + ", web server " + api.base_url() + "\r\n",
          std::string("login attempt (password login, user \"demo\"): success"),
          std::string("program ended: its window was closed (exit code 0)"),
          "settings: server_base_url has no closing \"/\"; taken as " + api.base_url() + "\r\n",
          "settings: web_base_url has no closing \"/\"; taken as " + api.base_url() + "\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // Nothing else amiss with the file (it is the user's own, mode 0600).
    for (std::size_t at = log.find("settings: "); at != std::string::npos;
         at = log.find("settings: ", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find("_url has no closing \"/\"; taken as"), std::string::npos) << line;
    }
    // No secret in the log or on standard error; no false alarm; a server configured: no
    // notice of it.
    for (const char* absent : {kDesKey, "not served in this process", "no API server is configured",
                               "no DES key is configured"}) {
        EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;
        EXPECT_EQ(err.find(absent), std::string::npos) << absent << "\n" << err;
    }
    // The start's lines come first, in their order, before anything else of the run.
    EXPECT_LT(log.find("program started"), log.find("settings read from"));
    EXPECT_LT(log.find("settings read from"), log.find("servers: "));
    EXPECT_LT(log.find("servers: "), log.find("login attempt"));

    // Again, with the installation's file in place of the user's, and a page that only asks
    // for the remembered login: the last login is the pupil's.
    fs::remove(installed_.UserSettingsFile());
    InstalledProgram::WriteSettings(installed_.SystemSettingsFile(),
                                    InstalledProgram::ServerSettings(api.base_url(), kDesKey));
    std::ofstream(data / "web" / "index.html", std::ios::trunc)
        << "<!doctype html><meta charset=\"utf-8\"><body><script>"
           "var info = JSON.parse(app.getLoginInfo() || '{}');"
           "console.log('last login: ' + info.lastLoginUserName);"
           "setTimeout(function () { app.setWndDestroy(); }, 100);"
           "</script></body>";
    fs::remove(data / "console.log");
    fs::remove(data / "tavclient.exe.log");
    ASSERT_NO_FATAL_FAILURE(RunUntilClosed(&err));
    EXPECT_NE(ReadFile(data / "console.log").find("last login: demo"), std::string::npos)
        << ReadFile(data / "console.log");
    const std::string second = installed_.Log();
    EXPECT_NE(second.find("settings read from " + installed_.SystemSettingsFile().string() + ";"),
              std::string::npos)
        << second;
    // The installation's file holds the key and every user may read it: said, without the key.
    InstalledProgram::WriteSettings(installed_.SystemSettingsFile(),
                                    InstalledProgram::ServerSettings(api.base_url(), kDesKey),
                                    0644);
    fs::remove(data / "tavclient.exe.log");
    ASSERT_NO_FATAL_FAILURE(RunUntilClosed(&err));
    const std::string third = installed_.Log();
    EXPECT_NE(third.find("holds the secret \"des_key\" and every user of this machine may read it"),
              std::string::npos)
        << third;
    EXPECT_NE(err.find("every user of this machine may read it"), std::string::npos) << err;
    EXPECT_EQ(third.find(kDesKey), std::string::npos) << third;
}

// Without any settings the program says at start that no server is configured, and the login
// that follows says that nothing was sent, where it used to report a network failure.
TEST_F(InstalledSettingsTest, WithoutAServerTheLogSaysNothingWasSent) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    ASSERT_NO_FATAL_FAILURE(installed_.Install());
    const fs::path data = installed_.DataDir();
    fs::create_directories(data / "web");
    fs::copy(TAV_FIXTURES_DIR "/web", data / "web", fs::copy_options::recursive);
    // The page logs in once and closes its window when the answer came, whatever it is.
    std::ofstream(data / "web" / "index.html", std::ios::trunc)
        << "<!doctype html><meta charset=\"utf-8\"><body><script>"
           "var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {"
           "  console.log('login answer: ' + answer[0] + ' ' + answer[1]);"
           "  setTimeout(function () { app.setWndDestroy(); }, 100); return true; });"
           "app.sendMessage(id, ['demo', 'demo123', false, 2]);"
           "</script></body>";
    installed_.EnableLog();
    std::string err;
    ASSERT_NO_FATAL_FAILURE(RunUntilClosed(&err));
    EXPECT_NE(ReadFile(data / "console.log").find("login answer: false 网络连接失败"),
              std::string::npos)
        << ReadFile(data / "console.log");
    const std::string log = installed_.Log();
    for (const char* said : {"servers: none configured", "no API server is configured",
                             "not sent: no API server is configured"})
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    EXPECT_NE(err.find("no API server is configured"), std::string::npos) << err;
    EXPECT_EQ(log.find("network failure"), std::string::npos) << log;
    // The installation's template was read; it sets nothing.
    EXPECT_NE(log.find("settings read from " + installed_.SystemSettingsFile().string() + ";"),
              std::string::npos)
        << log;
}

// The log as a support person reads it, switched on for every pupil of the PC in one place: the
// installation's settings file says logging = 1 and no data folder has a log_config.ini. A run
// that a second start hands over to logs the hand-over; a run ended by kill -9 leaves no end
// line, and the next start says so; a failed transfer names its reason in words; the
// microphone's device lines come once, not at each look-up; no line names the folders of the
// machine that built the program.
TEST_F(InstalledSettingsTest, OneSettingLogsEveryPupilAndTheLogTellsWhatHappenedInWords) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    ASSERT_NO_FATAL_FAILURE(installed_.Install());
    InstalledProgram::WriteSettings(installed_.SystemSettingsFile(),
                                    "[servers]\nserver_base_url = http://127.0.0.1:9/\n"
                                    "[diagnostics]\nlogging = 1\n",
                                    0644);
    const fs::path data = installed_.DataDir();
    fs::create_directories(data / "web");
    // The first run looks at the microphones a few times and stays.
    std::ofstream(data / "web" / "index.html")
        << "<!doctype html><meta charset=\"utf-8\"><body><script>"
           "for (var i = 0; i < 4; ++i) { app.loadMicrophoneInfo(); app.isNeedSettingMicrophone(); "
           "}"
           "console.log('looked');</script></body>";
    ASSERT_TRUE(
        program_.Start(installed_.LauncherOptions(session_.display(), runtime_.path().string())));
    const auto console = [&] { return ReadFile(data / "console.log"); };
    ASSERT_TRUE(x11test::WaitFor([&] { return console().find("looked") != std::string::npos; },
                                 kStartLimit))
        << console() << program_.Err();
    const pid_t first = program_.Pid();
    // A second start hands over to it and ends.
    tav::ProcessOptions second =
        installed_.LauncherOptions(session_.display(), runtime_.path().string(), {"token=t0k3n"});
    second.timeout = kRunLimit;
    const tav::ProcessResult handed = tav::RunProcess(second);
    EXPECT_EQ(handed.exitCode, 0) << handed.err;
    ASSERT_TRUE(x11test::WaitFor(
        [&] { return installed_.Log().find("a second start handed over") != std::string::npos; },
        kStartLimit))
        << installed_.Log();
    // Killed: no end line.
    program_.Kill(SIGKILL);
    ASSERT_TRUE(program_.Wait(kRunLimit));
    installed_.EndCompanion();
    const std::string killed = installed_.Log();
    EXPECT_EQ(killed.find("program ended: "), std::string::npos) << killed;

    // The next run logs in against a port where nothing listens and closes.
    std::ofstream(data / "web" / "index.html", std::ios::trunc)
        << "<!doctype html><meta charset=\"utf-8\"><body><script>"
           "var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {"
           "  setTimeout(function () { app.setWndDestroy(); }, 100); return true; });"
           "app.sendMessage(id, ['demo', 'demo123', false, 2]);"
           "</script></body>";
    std::string err;
    ASSERT_NO_FATAL_FAILURE(RunUntilClosed(&err));
    const std::string log = installed_.Log();
    EXPECT_FALSE(fs::exists(data / "log_config.ini"));
    for (const std::string& said :
         {std::string("a second start handed over to this program: its window comes forward and "
                      "the start's token is taken for the next login (the token itself is not "
                      "logged)"),
          "the run before (process " + std::to_string(first) + ", started ",
          std::string(") left no end line: it was killed"),
          std::string("(Couldn't connect to server)"),
          std::string("program ended: its window was closed (exit code 0)")})
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    EXPECT_EQ(log.find("t0k3n"), std::string::npos) << log;
    // The unit is the file's own name; the build machine's folders are in no line.
    const std::string source = fs::path(TAV_FIXTURES_DIR).parent_path().parent_path().string();
    EXPECT_EQ(log.find(source), std::string::npos) << log;
    // Each device line once per process at most (the program's and its renderer child's, each
    // with its recorder), though the page looked eight times.
    for (const char* device :
         {"GetDefaultInputDevice ", "GetSelectedInputDevice ", "GetDefaultMicVolume error"}) {
        const std::size_t at = killed.find(device);
        if (at == std::string::npos) continue;
        const std::string line = killed.substr(at, killed.find('\r', at) - at);
        int count = 0;
        for (std::size_t i = killed.find(line); i != std::string::npos;
             i = killed.find(line, i + 1))
            ++count;
        EXPECT_LE(count, 2) << line << "\n" << killed;
    }
}

}  // namespace
}  // namespace e2etest
