// The real program: a guard in a temporary data folder with short intervals, its workers,
// a scripted client, a fake object store and a fake API on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "companion_test_util.h"
#include "database/sql.h"
#include "database/stores/companion_store.h"
#include "database/table_definitions.h"
#include "examprotect/companion_util.h"
#include "examprotect/exam_protect.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "platform/ipc/unique_fd.h"
#include "platform/process/child_process.h"
#include "tests/support/damaged_file.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_object_store.h"

extern char** environ;

namespace examprotect {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The windows of the companion of this test's data folder (TAV_HOME).
bool WindowAlive(int mode) { return FindCompanionWindow(mode, tav::DataFolderKey()).has_value(); }

// The process behind a companion window.
pid_t WindowPid(int mode) {
    return tav::LocalWindowPid(kWindowClass, ModeLookupName(mode), tav::DataFolderKey());
}

// Sends a block to the companion's recording-upload window, as the client does.
tav::SendResult SendToOss(uint64_t dwData, const std::string& bytes) {
    return tav::SendCopyDataTo(kWindowClass, ModeLookupName(kModeOss), dwData, bytes, 5s,
                               tav::DataFolderKey());
}

class ProgramTest : public companiontest::CompanionTest {
  protected:
    ProgramTest() {
        store_.AddAccount("id", "key");
        store_.AddBucket("bucket");
        for (const char* path :
             {"/tavInterface/action/addEvaluationDebugData.do",
              "/tavInterface/action/addEvaluationLog.do", "/tavGate/api/data/test/submitTestResult",
              "/tavGate/api/web/h5/store/sendIntegration"})
            api_.reply(path, 200, R"({"code":0,"result":true})");
    }
    ~ProgramTest() override {
        // Whatever still runs of this test's processes is ended by its id.
        for (int mode = kModeGuard; mode <= kModeEvalLog; ++mode)
            if (pid_t pid = WindowPid(mode); pid > 0) ::kill(pid, SIGKILL);
    }

    // The stand-in client window the guard watches, started and shown.
    static bool StartFakeClient(tav::ChildProcess& client) {
        tav::ProcessOptions options;
        options.argv = {TAV_FAKE_CLIENT_BINARY, kClientWindowClass, kClientWindowTitle};
        return client.Start(options) && WaitUntil([] { return ClientWindowExists(); });
    }
    // Whether each of the three workers has logged its set-up.
    bool AllWorkersSetUp() {
        const std::string log = home().read("exam_log.log");
        for (const char* mode : {"CExamProtectOSS::Initialize", "CExamProtectScore::Initialize",
                                 "CExamProtectEvalLog::Initialize"})
            if (log.find(mode) == std::string::npos) return false;
        return true;
    }

    tav::ProcessOptions Options(const std::string& modeSwitch = "") {
        tav::ProcessOptions options;
        options.argv = {TAV_EXAM_PROTECT_BINARY};
        if (!modeSwitch.empty()) options.argv.push_back(modeSwitch);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        const char* settings[][2] = {
            {"TAV_EXAM_WATCH_MS", "100"},       {"TAV_EXAM_DETECT_WAIT_MS", "20"},
            {"TAV_EXAM_UPLOAD_IDLE_MS", "200"}, {"TAV_EXAM_SCORE_IDLE_MS", "200"},
            {"TAV_EXAM_MESSAGE_WAIT_MS", "20"}, {"TAV_EXAM_OSS_WAIT_MS", "20"},
            {"TAV_EXAM_OSS_PAUSE_MS", "0"},     {"TAV_EXAM_RESTART_WINDOW_MS", "60000"}};
        for (auto& s : settings) env.push_back(std::string(s[0]) + "=" + s[1]);
        env.push_back("TAV_EXAM_API_URL=" + api_.base_url());
        options.environment = env;
        options.workingDir = homeDir();
        return options;
    }

    bool Send(int32_t code, const std::string& json) {
        return SendToOss(tav::kCopyDataExamMessage, tav::WriteExamMessage(0, code, json)).ok();
    }

    tavtest::FakeObjectStore store_;
    tavtest::FakeHttpServer api_;
};

TEST_F(ProgramTest, ScriptedClientSessionEndsWithEverythingUploaded) {
    auto client = tav::LocalWindow::Create(kClientWindowClass, kClientWindowTitle,
                                           [](const tav::CopyData&) { return 0; });
    ASSERT_TRUE(client);
    companiontest::MakeUserDatabase(homeDir() + "/77.db", 8, 91.5, "20240301");
    home().write("log_config.ini", "[examprotect]\nenable=1\n");
    tav::ChildProcess guard;
    ASSERT_TRUE(guard.Start(Options()));
    ASSERT_TRUE(WaitUntil([] {
        return WindowAlive(kModeOss) && WindowAlive(kModeScore) && WindowAlive(kModeEvalLog);
    }));

    const std::string result = NewUuid();
    fs::create_directories(home().path() / "temp");
    companiontest::WriteWav(home().dir() + "temp/rec1.wav");
    companiontest::WriteWav(home().dir() + "temp/eval1.wav");
    home().write("task_wav_up/" + result + "/answer1.mp3", "result audio");
    ASSERT_TRUE(Send(
        1,
        R"({"userId":77,"userName":"pupil","loginTime":"t","timestamp":"20240301080000","workDir":")" +
            homeDir() + R"(","accessId":"id","accessKey":"key","host":")" + store_.endpoint() +
            R"(","bucketName":"bucket","tavAccessToken":"tok"})"));
    ASSERT_TRUE(Send(10, R"({"testId":3,"testType":2,"testItemCount":1})"));
    ASSERT_TRUE(Send(101, R"({"testId":3,"itemId":"q1","filePath":"rec1.wav"})"));
    ASSERT_TRUE(Send(11, R"({"testId":3})"));
    ASSERT_TRUE(Send(102, R"({"testId":3,"testResultUUID":")" + result + R"("})"));
    ASSERT_TRUE(Send(103, R"({"testId":3})"));
    ASSERT_TRUE(Send(
        110,
        R"({"userId":77,"unitType":"u","unitId":"1","senId":"s","wavFileName":"eval1","datFileName":"","score":90,"evalType":1,"spendTime":3})"));

    auto hasKey = [this](const std::string& prefix, const std::string& suffix) {
        for (const std::string& key : store_.List("bucket"))
            if (key.rfind(prefix, 0) == 0 && key.size() >= suffix.size() &&
                key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil([&] {
        return hasKey("exam_not_evaluate/3/77/", "/77@3@2@q1@rec1.wav.mp3") &&
               hasKey("exam_evaluate/3/77/" + result + "/", "answer1.mp3") &&
               hasKey("debugData/", ".mp3");
    })) << ::testing::PrintToString(store_.List("bucket"));
    EXPECT_TRUE(WaitUntil(
        [&] { return api_.requests("/tavGate/api/data/test/submitTestResult").size() == 1; }));
    EXPECT_TRUE(WaitUntil(
        [&] { return api_.requests("/tavInterface/action/addEvaluationLog.do").size() == 1; }));

    // The client goes: its window closes and it says so.
    client.reset();
    SendToOss(tav::kCopyDataClientClosed, "");
    ASSERT_TRUE(guard.Wait(20000ms)) << "the guard did not end";
    EXPECT_EQ(guard.ExitCode(), 0);
    EXPECT_TRUE(WaitUntil([] {
        return !WindowAlive(kModeOss) && !WindowAlive(kModeScore) && !WindowAlive(kModeEvalLog);
    }));

    // Every row of the session is finished; each score request went out once.
    sql::Database db;
    db.open(homeDir() + "/examination.db");
    auto count = [&db](const std::string& sql) {
        sql::RecordSet rs(db.handle());
        rs.query(sql);
        return rs.firstValue() ? rs.firstValue()->asInteger() : -1;
    };
    EXPECT_EQ(count("select count(*) from exam_notevaluate where isUploaded = 2"), 1);
    EXPECT_EQ(count("select count(*) from exam_evaluate where isUploaded = 2"), 1);
    EXPECT_EQ(count("select count(*) from exam_evaluationscore where isUploaded = 2"), 1);
    EXPECT_EQ(count("select count(*) from exam_evaluationlog where wavOSSStatus = 1 and evalStatus "
                    "= 1 and wavdatStatus = 1"),
              1);
    EXPECT_EQ(api_.requests("/tavGate/api/data/test/submitTestResult").size(), 1u);
    const auto submit = api_.requests("/tavGate/api/data/test/submitTestResult");
    ASSERT_FALSE(submit.empty());
    EXPECT_EQ(submit[0].form_value("paperScore"), "91.5");
    if (HasFailure()) std::fprintf(stderr, "%s\n", home().read("exam_log.log").c_str());
}

// The companion's records, or a pupil's database it reads, damaged each way: the companion
// keeps running, names the file once in its log however often it meets it (each worker opens
// the records; the score worker opens the pupil's file at every pass, and says that it could
// not once), and leaves it as it was.
TEST_F(ProgramTest, DamagedDatabasesAreNamedOnceAndLeftAsTheyAre) {
    auto client = tav::LocalWindow::Create(kClientWindowClass, kClientWindowTitle,
                                           [](const tav::CopyData&) { return 0; });
    ASSERT_TRUE(client);
    home().write("log_config.ini", "[examprotect]\nenable=1\n");
    const std::string records = homeDir() + "/examination.db";
    const std::string pupil = homeDir() + "/77.db";
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    for (tavtest::Damage damage : tavtest::AllDamages()) {
        for (const std::string& damaged : {records, pupil}) {
            SCOPED_TRACE(std::string(tavtest::DamageName(damage)) + " " + damaged);
            for (const std::string& path : {records, pupil, homeDir() + "/exam_log.log"})
                fs::remove(path);
            {
                sql::Database db;
                tavstore::CompanionStore::Open(db, records);
            }
            companiontest::MakeUserDatabase(pupil, 8, 91.5, "20240301");
            ASSERT_TRUE(tavtest::DamageFile(damaged, damage));
            const std::string damagedBytes = bytes(damaged);

            tav::ProcessOptions options = Options();
            // Failed passes follow each other after 0.2 s, 0.4 s, 0.8 s, ...
            options.environment->push_back("TAV_EXAM_BACKOFF_MS=200");
            tav::ChildProcess guard;
            ASSERT_TRUE(guard.Start(options));
            ASSERT_TRUE(WaitUntil([] {
                return WindowAlive(kModeOss) && WindowAlive(kModeScore) &&
                       WindowAlive(kModeEvalLog);
            }));
            // Met by the three workers' openings of the records (each says so once), or by the
            // passes of the score worker over the pupil's files (said once, however many
            // passes meet it: it is given the time of several).
            if (damaged == records) {
                EXPECT_TRUE(WaitUntil([&] {
                    return count(home().read("exam_log.log"), "InitDB Failed") >= 3;
                })) << home().read("exam_log.log");
            } else {
                const std::string met = "Failed : Database::open";
                EXPECT_TRUE(WaitUntil([&] { return count(home().read("exam_log.log"), met) >= 1; }))
                    << home().read("exam_log.log");
                std::this_thread::sleep_for(2s);
                EXPECT_EQ(count(home().read("exam_log.log"), met), 1u)
                    << home().read("exam_log.log");
            }
            const std::string log = home().read("exam_log.log");
            EXPECT_EQ(count(log, "the database file " + damaged + " is damaged"), 1u) << log;
            EXPECT_EQ(count(log, " is damaged"), 1u) << log;
            EXPECT_TRUE(WindowAlive(kModeOss) && WindowAlive(kModeScore) &&
                        WindowAlive(kModeEvalLog));
            EXPECT_TRUE(guard.IsRunning());
            for (int mode = kModeGuard; mode <= kModeEvalLog; ++mode)
                if (pid_t pid = WindowPid(mode); pid > 0) ::kill(pid, SIGKILL);
            guard.Wait(10000ms);
            ASSERT_TRUE(WaitUntil([] {
                return !WindowAlive(kModeGuard) && !WindowAlive(kModeOss) &&
                       !WindowAlive(kModeScore) && !WindowAlive(kModeEvalLog);
            }));
            EXPECT_EQ(bytes(damaged), damagedBytes) << "the damaged file was written";
        }
    }
}

TEST_F(ProgramTest, KilledWorkerIsRestartedAndSecondStartsEndWithOne) {
    auto client = tav::LocalWindow::Create(kClientWindowClass, kClientWindowTitle,
                                           [](const tav::CopyData&) { return 0; });
    ASSERT_TRUE(client);
    tav::ChildProcess guard;
    ASSERT_TRUE(guard.Start(Options()));
    ASSERT_TRUE(WaitUntil([] { return WindowAlive(kModeScore) && WindowAlive(kModeOss); }));
    const pid_t first = WindowPid(kModeScore);
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_TRUE(WaitUntil([first] {
        const pid_t now = WindowPid(kModeScore);
        return now > 0 && now != first;
    })) << "the score worker was not started again";

    // A second guard and a second worker end at once with exit code 1.
    for (const char* modeSwitch : {"", "--oss"}) {
        tav::ProcessOptions options = Options(modeSwitch);
        options.timeout = 10000ms;
        const tav::ProcessResult second = tav::RunProcess(options);
        EXPECT_FALSE(second.timedOut);
        EXPECT_EQ(second.exitCode, 1) << modeSwitch;
    }
    EXPECT_TRUE(guard.IsRunning());

    client.reset();
    SendToOss(tav::kCopyDataClientClosed, "");
    ASSERT_TRUE(guard.Wait(20000ms));
    EXPECT_EQ(guard.ExitCode(), 0);
}

// A companion started on the same data folder from another runtime folder (another session)
// ends at once with exit code 1 in each of its modes: the running one keeps the folder, and
// nothing is uploaded twice.
TEST_F(ProgramTest, ACompanionOnADataFolderInUseFromAnotherRuntimeFolderEndsWithOne) {
    auto client = tav::LocalWindow::Create(kClientWindowClass, kClientWindowTitle,
                                           [](const tav::CopyData&) { return 0; });
    ASSERT_TRUE(client);
    tav::ChildProcess guard;
    ASSERT_TRUE(guard.Start(Options()));
    ASSERT_TRUE(WaitUntil([] {
        return WindowAlive(kModeOss) && WindowAlive(kModeScore) && WindowAlive(kModeEvalLog);
    }));
    const pid_t workers[] = {WindowPid(kModeOss), WindowPid(kModeScore), WindowPid(kModeEvalLog)};

    tavtest::TempDir otherRuntime;
    for (const char* modeSwitch : {"", "--oss", "--score", "--evallog"}) {
        tav::ProcessOptions options = Options(modeSwitch);
        std::vector<std::string> env;
        for (const std::string& entry : *options.environment)
            if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("TAV_RUNTIME_DIR=", 0) != 0)
                env.push_back(entry);
        env.push_back("XDG_RUNTIME_DIR=" + otherRuntime.path().string());
        options.environment = env;
        options.timeout = 10000ms;
        const tav::ProcessResult second = tav::RunProcess(options);
        EXPECT_FALSE(second.timedOut)
            << "a second companion runs on the data folder " << modeSwitch;
        EXPECT_EQ(second.exitCode, 1) << modeSwitch;
    }
    EXPECT_TRUE(guard.IsRunning());
    EXPECT_EQ(WindowPid(kModeOss), workers[0]);
    EXPECT_EQ(WindowPid(kModeScore), workers[1]);
    EXPECT_EQ(WindowPid(kModeEvalLog), workers[2]);

    client.reset();
    SendToOss(tav::kCopyDataClientClosed, "");
    ASSERT_TRUE(guard.Wait(20000ms));
    EXPECT_EQ(guard.ExitCode(), 0);
}

// A test that ends removes its runtime folder with the windows in it: the client's window
// goes, the workers' closing reports no longer reach the guard, and workers that are not
// started again (the bound of restarts without a client) leave a guard with nothing to
// guard. It ends all the same.
//
// The client's window keeps the workers running until the folder goes, so all three are up
// together however slowly a loaded machine starts them.
TEST_F(ProgramTest, GuardWithoutWorkersAndClientEnds) {
    auto client = tav::LocalWindow::Create(kClientWindowClass, kClientWindowTitle,
                                           [](const tav::CopyData&) { return 0; });
    ASSERT_TRUE(client);
    tav::ProcessOptions options = Options();
    options.environment->push_back("TAV_EXAM_RESTART_LIMIT=1");
    tav::ChildProcess guard;
    ASSERT_TRUE(guard.Start(options));
    ASSERT_TRUE(WaitUntil([] {
        return WindowAlive(kModeOss) && WindowAlive(kModeScore) && WindowAlive(kModeEvalLog);
    }));
    std::vector<pid_t> workers;
    for (int mode = kModeOss; mode <= kModeEvalLog; ++mode) workers.push_back(WindowPid(mode));
    const char* runtime = std::getenv("TAV_RUNTIME_DIR");
    ASSERT_TRUE(runtime);
    for (const auto& entry : fs::directory_iterator(runtime)) fs::remove_all(entry.path());
    const bool ended = guard.Wait(30000ms);
    for (pid_t pid : workers)
        if (pid > 0) ::kill(pid, SIGKILL);
    ASSERT_TRUE(ended) << "the guard lives on without workers and client\n"
                       << home().read("exam_log.log");
    EXPECT_EQ(guard.ExitCode(), 0);
}

// Whichever companion process dies while the client runs comes back: the guard, started again
// by a worker, and then a worker, started again by that new guard.
TEST_F(ProgramTest, KilledGuardAndThenAKilledWorkerAreBothStartedAgain) {
    auto client = tav::LocalWindow::Create(kClientWindowClass, kClientWindowTitle,
                                           [](const tav::CopyData&) { return 0; });
    ASSERT_TRUE(client);
    tav::ChildProcess guard;
    ASSERT_TRUE(guard.Start(Options()));
    ASSERT_TRUE(WaitUntil([] {
        return WindowAlive(kModeGuard) && WindowAlive(kModeOss) && WindowAlive(kModeScore) &&
               WindowAlive(kModeEvalLog);
    }));
    const pid_t firstGuard = WindowPid(kModeGuard);
    guard.Kill(SIGKILL);
    EXPECT_TRUE(WaitUntil([firstGuard] {
        const pid_t now = WindowPid(kModeGuard);
        return now > 0 && now != firstGuard;
    })) << "the guard was not started again\n"
        << home().read("exam_log.log");

    for (int mode : {kModeOss, kModeScore}) {
        SCOPED_TRACE(mode);
        const pid_t first = WindowPid(mode);
        ASSERT_GT(first, 0);
        ASSERT_EQ(::kill(first, SIGKILL), 0);
        EXPECT_TRUE(WaitUntil([mode, first] {
            const pid_t now = WindowPid(mode);
            return now > 0 && now != first;
        })) << "the worker was not started again";
    }

    client.reset();
    SendToOss(tav::kCopyDataClientClosed, "");
    EXPECT_TRUE(WaitUntil([] { return !WindowAlive(kModeGuard); }, 30s))
        << "the new guard lives on";
}

// The companion ends within moments of its client's process, not at its next idle pass: with
// every interval of the companion set to ten minutes, only the client's end itself can end it
// in time.
TEST_F(ProgramTest, GuardEndsWithItsClientsProcess) {
    home().write("log_config.ini", "[examprotect]\nenable=1\n");
    tav::ChildProcess client;
    ASSERT_TRUE(StartFakeClient(client));

    tav::ProcessOptions options = Options();
    auto& env = *options.environment;
    for (const std::string name : {"TAV_EXAM_WATCH_MS=", "TAV_EXAM_DETECT_WAIT_MS=",
                                   "TAV_EXAM_UPLOAD_IDLE_MS=", "TAV_EXAM_SCORE_IDLE_MS="}) {
        std::erase_if(env, [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(name + "600000");
    }
    tav::ChildProcess guard;
    ASSERT_TRUE(guard.Start(options));
    // Each worker's first look, with the client there, follows its set-up.
    ASSERT_TRUE(WaitUntil([this] { return AllWorkersSetUp(); }));

    client.Kill(SIGKILL);
    ASSERT_TRUE(guard.Wait(60000ms)) << "the guard outlives its client\n"
                                     << home().read("exam_log.log");
    EXPECT_EQ(guard.ExitCode(), 0);
    EXPECT_TRUE(WaitUntil([] {
        return !WindowAlive(kModeOss) && !WindowAlive(kModeScore) && !WindowAlive(kModeEvalLog);
    }));
}

// What the start has to say is said once, by the guard: its three workers run on the same
// settings and say nothing of them (each of the four processes used to repeat it).
TEST_F(ProgramTest, TheStartsNoticesAreSaidOnceForAllFourProcesses) {
    home().write("log_config.ini", "[examprotect]\nenable=1\n");
    tav::ChildProcess client;
    ASSERT_TRUE(StartFakeClient(client));
    tav::ProcessOptions options = Options();
    auto& env = *options.environment;
    std::erase_if(env, [](const std::string& e) {
        return e.rfind("TAV_DES_KEY=", 0) == 0 || e.rfind("TAV_EXAM_API_URL=", 0) == 0;
    });
    env.push_back("TAV_EXAM_NO_SUCH_SETTING=1");
    tav::ChildProcess guard;
    ASSERT_TRUE(guard.Start(options));
    ASSERT_TRUE(WaitUntil([this] { return AllWorkersSetUp(); }));
    client.Kill(SIGKILL);
    ASSERT_TRUE(guard.Wait(60000ms)) << home().read("exam_log.log");
    ASSERT_TRUE(WaitUntil([] {
        return !WindowAlive(kModeOss) && !WindowAlive(kModeScore) && !WindowAlive(kModeEvalLog);
    }));
    const std::string log = home().read("exam_log.log");
    auto count = [&log](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    for (const char* notice : {"no server is configured (exam_api_url", "no DES key is configured",
                               "TAV_EXAM_NO_SUCH_SETTING"})
        EXPECT_EQ(count(notice), 1u) << notice << "\n" << log;
}

}  // namespace
}  // namespace examprotect
