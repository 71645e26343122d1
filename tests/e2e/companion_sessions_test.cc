// The installed companion as the installed program starts it (the launcher, a pupil's HOME,
// the session's runtime folder): with evaluation logs left unsent from earlier sessions and no
// companion server configured it waits without spinning while the client runs, and all of it
// ends once the client has closed its window; and two sessions one after the other on the same
// runtime folder (another HOME) each get a companion of their own, the second one's login and
// evaluation reaching its own data folder only, while the first one's lingering worker ends
// within its idle interval although a client (of the other data folder) runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/sql.h"
#include "database/stores/companion_store.h"
#include "platform/browser/devtools/chromium_process.h"
#include "tests/e2e/installed_program.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/proc_stat.h"
#include "tests/support/read_file.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"
#include "tests/support/test_model.h"
#include "tools/engine_model/form_writer.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kDesKey[] = "companion-sessions-key";
// CPU time (clock ticks of /proc/<pid>/stat, 1/100 s) the companion's four processes may use in
// three seconds while the client runs, and once it has gone: they use a few; an evaluation-log
// worker that spins used 40 in three seconds on its own.
constexpr long kRunTicks = 15;
constexpr long kEndTicks = 40;

#ifdef TAV_ENGINE_TEST_MODEL_DIR
const std::string kModelDir = TAV_ENGINE_TEST_MODEL_DIR;
#else
const std::string kModelDir;
#endif

using tavtest::ReadFile;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The user and system time of a process in clock ticks, -1 when it has ended (a zombie too).
long CpuTicks(pid_t pid) {
    const tavtest::ProcStat stat = tavtest::ReadProcStat(pid);
    return stat.Ended() ? -1 : stat.cpu_ticks;
}

// The installed companion's processes of the pupil whose HOME is `home`, with their command
// lines.
std::map<pid_t, std::string> Companion(const fs::path& programs, const fs::path& home) {
    std::map<pid_t, std::string> found;
    const fs::path companion = programs / "TavExamProtectEduHalvern";
    const std::string entry = std::string(1, '\0') + "HOME=" + home.string() + '\0';
    for (const pid_t pid : ProcessIds()) {
        const fs::path process = "/proc/" + std::to_string(pid);
        std::error_code ec;
        if (fs::read_symlink(process / "exe", ec) != companion || ec) continue;
        if (('\0' + ReadFile(process / "environ")).find(entry) == std::string::npos) continue;
        if (CpuTicks(pid) < 0) continue;
        found[pid] = ReadFile(process / "cmdline");
    }
    return found;
}

// Whether the companion has a process of each mode (the guard has no switch).
bool AllFour(const std::map<pid_t, std::string>& processes) {
    int modes = 0;
    for (const char* mode : {"--oss", "--score", "--evallog"})
        for (const auto& [pid, cmdline] : processes)
            if (cmdline.find(std::string(1, '\0') + mode) != std::string::npos) {
                ++modes;
                break;
            }
    return modes == 3 && processes.size() == 4;
}

// A page that closes its window once the test has written web/close.txt, after what it was
// given to do first.
std::string ClosingPage(const std::string& first = "done();") {
    return R"(<!doctype html><meta charset="utf-8"><body><script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName);
    onAnswer(answer);
    return true;
  });
  app.sendMessage(id, args);
}
function done() {
  console.log('page done');
  setInterval(function () {
    fetch('close.txt').then(function (r) { if (r.ok) app.setWndDestroy(); }, function () {});
  }, 200);
}
)" + first +
           "\n</script></body>";
}

// An evaluation log that earlier sessions left unsent (its recording still to be put).
void SeedEvaluationLog(const fs::path& data) {
    fs::create_directories(data / "exam_backup" / "evaluationlog");
    const fs::path mp3 = data / "exam_backup" / "evaluationlog" / "left.mp3";
    std::ofstream(mp3) << "mp3";
    sql::Database db;
    tavstore::CompanionStore::Open(db, (data / "examination.db").string());
    ASSERT_TRUE(sql::RecordSet(db.handle())
                    .query("insert into exam_evaluationlog (userId, wavFileName, datFileName, "
                           "score, evalType, spendTime, wavOSSStatus, datOSSStatus, wavdatStatus, "
                           "evalStatus, createTime, isDel) values (5, ?, '', 80, 1, 3, 0, 1, 0, 0, "
                           "'20240101000000', 0)",
                           sql::Values{mp3.string()}));
}

class CompanionSessionsTest : public ProgramWindowTest<> {
  protected:
    // Waits (bounded) until all of the companion of `home` has gone, counting the CPU time its
    // processes `pids` use from `from` (their times when the client went) until they end.
    bool EndsWithin(const fs::path& home, std::map<pid_t, long> from,
                    std::chrono::milliseconds limit, long* used) {
        std::map<pid_t, long> last = from;
        const bool ended = WaitUntil(
            [&] {
                for (auto& [pid, ticks] : last)
                    if (const long now = CpuTicks(pid); now >= 0) ticks = now;
                return Companion(installed_.Programs(), home).empty();
            },
            limit, 100ms);
        *used = 0;
        for (const auto& [pid, ticks] : last) *used += ticks - from[pid];
        return ended;
    }
    static std::map<pid_t, long> Times(const std::map<pid_t, std::string>& processes) {
        std::map<pid_t, long> times;
        for (const auto& [pid, cmdline] : processes) times[pid] = CpuTicks(pid);
        return times;
    }
    void TearDown() override {
        ProgramWindowTest<>::TearDown();
        installed_.EndCompanion();
    }

    InstalledProgram installed_;
};

TEST_F(CompanionSessionsTest, LeftEvaluationLogsWithoutAServerNeitherSpinNorOutliveTheClient) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    ASSERT_NO_FATAL_FAILURE(installed_.Install());
    const fs::path data = installed_.DataDir();
    fs::create_directories(data / "web");
    std::ofstream(data / "web" / "index.html") << ClosingPage();
    std::ofstream(data / "log_config.ini") << "[tavurin]\nenable=1\n[examprotect]\nenable=1\n";
    ASSERT_NO_FATAL_FAILURE(SeedEvaluationLog(data));

    ASSERT_TRUE(
        program_.Start(installed_.LauncherOptions(session_.display(), runtime_.path().string())));
    const fs::path home = installed_.home();
    ASSERT_TRUE(
        WaitUntil([&] { return AllFour(Companion(installed_.Programs(), home)); }, kStartLimit))
        << program_.Err() << ReadFile(data / "exam_log.log");
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(data / "console.log").find("page done") != std::string::npos; },
        kStartLimit))
        << program_.Err();

    // While the client runs: a second for the first passes, then three seconds.
    std::this_thread::sleep_for(1s);
    const std::map<pid_t, std::string> processes = Companion(installed_.Programs(), home);
    const std::map<pid_t, long> before = Times(processes);
    std::this_thread::sleep_for(3s);
    long running = 0;
    for (const auto& [pid, ticks] : before) running += CpuTicks(pid) - ticks;
    EXPECT_EQ(Companion(installed_.Programs(), home).size(), 4u);
    EXPECT_LE(running, kRunTicks) << ReadFile(data / "exam_log.log");

    // The pupil closes the window: the client ends, and with it the companion.
    const std::map<pid_t, long> atClose = Times(processes);
    std::ofstream(data / "web" / "close.txt") << "close";
    ASSERT_TRUE(program_.Wait(60000ms)) << "the page did not close its window\n" << program_.Err();
    EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();
    long after = 0;
    EXPECT_TRUE(EndsWithin(home, atClose, 20000ms, &after)) << "the companion outlives its client\n"
                                                            << ReadFile(data / "exam_log.log");
    EXPECT_LE(after, kEndTicks) << ReadFile(data / "exam_log.log");
    // Nothing could be sent: said once for the run, not at every pass.
    EXPECT_LE(Count(ReadFile(data / "exam_log.log"), "no server address configured"), 1u)
        << ReadFile(data / "exam_log.log");
}

TEST_F(CompanionSessionsTest, TwoSessionsOnOneRuntimeFolderHaveACompanionEach) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    TAV_REQUIRE(!kModelDir.empty() && fs::exists(kModelDir + "/heldout.txt"),
                "no engine model speech (the build's engine_test_model)");
    ASSERT_NO_FATAL_FAILURE(installed_.Install());
    DemoApi api;
    ASSERT_TRUE(api.Start(kDesKey)) << api.Err();
    // The companion's server refuses what the sessions leave: the first session's
    // evaluation-log worker has work when its client goes, and lingers for its idle interval,
    // 30 s in that pupil's settings (through the whole second session); the second pupil's
    // companion has one of 5 s (its score worker has the login's points record to send too).
    tavtest::FakeHttpServer exam;
    for (const char* path : {"/tavInterface/action/addEvaluationDebugData.do",
                             "/tavInterface/action/addEvaluationLog.do"})
        exam.reply(path, 200, R"({"code":1,"msg":"refused"})");
    constexpr auto kFirstIdle = 30000ms;
    constexpr auto kSecondIdle = 5000ms;
    InstalledProgram::WriteSettings(installed_.SystemSettingsFile(),
                                    InstalledProgram::ServerSettings(api.base_url(), kDesKey) +
                                        "\n[companion]\nexam_api_url = " + exam.base_url() + "\n");
    auto idleSettings = [](std::chrono::milliseconds idle) {
        const std::string ms = std::to_string(idle.count());
        return "[companion]\nexam_upload_idle_ms = " + ms + "\nexam_score_idle_ms = " + ms + "\n";
    };
    InstalledProgram::WriteSettings(installed_.UserSettingsFile(), idleSettings(kFirstIdle));

    // The first session, with an evaluation log left over.
    const fs::path firstHome = installed_.home();
    const fs::path first = installed_.DataDir();
    fs::create_directories(first / "web");
    std::ofstream(first / "web" / "index.html") << ClosingPage();
    std::ofstream(first / "log_config.ini") << "[tavurin]\nenable=1\n[examprotect]\nenable=1\n";
    ASSERT_NO_FATAL_FAILURE(SeedEvaluationLog(first));
    ASSERT_TRUE(
        program_.Start(installed_.LauncherOptions(session_.display(), runtime_.path().string())));
    ASSERT_TRUE(WaitUntil([&] { return AllFour(Companion(installed_.Programs(), firstHome)); },
                          kStartLimit))
        << program_.Err() << ReadFile(first / "exam_log.log");
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(first / "console.log").find("page done") != std::string::npos; },
        kStartLimit))
        << program_.Err();
    const std::map<pid_t, std::string> firstCompanion = Companion(installed_.Programs(), firstHome);
    std::ofstream(first / "web" / "close.txt") << "close";
    ASSERT_TRUE(program_.Wait(60000ms)) << program_.Err();
    const auto firstClosed = std::chrono::steady_clock::now();
    EXPECT_FALSE(Companion(installed_.Programs(), firstHome).empty())
        << "the first companion did not linger: the test shows nothing";

    // The second session: another pupil's HOME on the same runtime folder. The page logs in,
    // has a recording scored (which makes an evaluation log) and closes its window.
    tavtest::TempDir secondHome;
    InstalledProgram::WriteSettings(secondHome.path() / ".config" / "tavclientedu" / "settings.ini",
                                    idleSettings(kSecondIdle));
    const fs::path second = secondHome.path() / ".local" / "share" / "tavclientedu";
    fs::create_directories(second / "web");
    std::ofstream(second / "log_config.ini") << "[tavurin]\nenable=1\n[examprotect]\nenable=1\n";
    std::ifstream list(kModelDir + "/heldout.txt");
    std::string line;
    std::getline(list, line);
    const size_t bar = line.find('|');
    std::vector<std::string> words;
    std::istringstream spoken(line.substr(bar + 1));
    for (std::string word; spoken >> word;) words.push_back(word);
    const std::string speech = ReadFile(kModelDir + "/" + line.substr(0, bar));
    std::ofstream(second / "web" / "speech.b64") << tavtest::Base64(speech);
    fs::create_directories(second / "unit_zip_dl" / "131" / "77");
    std::ofstream(second / "unit_zip_dl" / "131" / "77" / "allSen.dat", std::ios::binary)
        << tav::tools::WriteTaggedForm({words}, tavtest::ReadTestModelDictionary(kModelDir));
    std::ofstream(second / "web" / "index.html") << ClosingPage(R"(
request('JsExt.NetLogin', ['demo', 'demo123', false, 2], function (login) {
  console.log('login ' + login[0]);
  fetch('speech.b64').then(function (r) { return r.text(); }).then(function (audio) {
    request('JsExt.SaveAudio', [audio], function (saved) {
      request('JsExt.SpeechEval', [saved[0], 77, 131, 'unused', 3, 2, 901, 4], function (score) {
        console.log('score ' + score[0] + ' [' + score[2] + ']');
        done();
      });
    });
  });
});)");
    tav::ProcessOptions options =
        installed_.LauncherOptions(session_.display(), runtime_.path().string());
    for (std::string& entry : *options.environment)
        if (entry.rfind("HOME=", 0) == 0) entry = "HOME=" + secondHome.path().string();
    options.workingDir = secondHome.path().string();
    tav::ChildProcess secondProgram;
    ASSERT_TRUE(secondProgram.Start(options));
    struct EndSecond {
        tav::ChildProcess& program;
        ~EndSecond() {
            if (program.Pid() > 0 && program.IsRunning()) {
                program.Kill(SIGTERM);
                if (!program.Wait(std::chrono::milliseconds(30000))) program.Kill(SIGKILL);
            }
        }
    } endSecond{secondProgram};

    // Its own companion, all four processes, while the first one's worker still lingers.
    EXPECT_TRUE(WaitUntil(
        [&] { return AllFour(Companion(installed_.Programs(), secondHome.path())); }, kStartLimit))
        << "the second session has no companion of its own\n"
        << ReadFile(second / "exam_log.log");
    const bool pageDone = WaitUntil(
        [&] { return ReadFile(second / "console.log").find("page done") != std::string::npos; },
        kStartLimit);
    ASSERT_TRUE(pageDone) << ReadFile(second / "console.log") << secondProgram.Err();
    EXPECT_NE(ReadFile(second / "console.log").find("login true"), std::string::npos)
        << ReadFile(second / "console.log");

    // The login and the evaluation reached the second data folder only.
    auto rows = [](const fs::path& data) {
        return QueryOne((data / "examination.db").string(),
                        "select count(*) from exam_evaluationlog");
    };
    EXPECT_TRUE(WaitUntil([&] { return rows(second) == "1"; }, 20000ms))
        << rows(second) << "\n"
        << ReadFile(second / "exam_log.log");
    EXPECT_EQ(rows(first), "1");
    EXPECT_NE(ReadFile(second / "exam_log.log").find("用户登录 id 1001"), std::string::npos)
        << ReadFile(second / "exam_log.log");
    EXPECT_EQ(ReadFile(first / "exam_log.log").find("用户登录 id 1001"), std::string::npos)
        << ReadFile(first / "exam_log.log");

    // The first companion ends within its idle interval of its own client's close, though the
    // second client runs: it is not its client.
    long used = 0;
    const bool firstEnded =
        EndsWithin(firstHome, Times(firstCompanion), kFirstIdle + 20000ms, &used);
    EXPECT_TRUE(firstEnded) << "the first session's companion lives on with the second client\n"
                            << ReadFile(first / "exam_log.log");
    EXPECT_LT(std::chrono::steady_clock::now() - firstClosed, kFirstIdle + 20000ms);
    EXPECT_TRUE(secondProgram.IsRunning());

    std::ofstream(second / "web" / "close.txt") << "close";
    ASSERT_TRUE(secondProgram.Wait(60000ms)) << secondProgram.Err();
    EXPECT_EQ(secondProgram.ExitCode(), 0) << secondProgram.Err();
    const std::map<pid_t, std::string> secondCompanion =
        Companion(installed_.Programs(), secondHome.path());
    EXPECT_TRUE(EndsWithin(secondHome.path(), Times(secondCompanion), kSecondIdle + 20000ms, &used))
        << ReadFile(second / "exam_log.log");
}

}  // namespace
}  // namespace e2etest
