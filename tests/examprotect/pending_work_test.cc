// The real program with work left over from earlier sessions, of each kind (scores, points
// records, recordings, evaluation logs), with a server that takes it, refuses it, does not
// answer or is not configured, and with an examination.db it cannot use: while its client runs
// the companion waits without spinning, and once the client has gone every one of its
// processes ends within its idle interval, whatever is left (the next start takes it up).
// Two sessions that share a runtime folder each have their own companion, which serves only
// its own data folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "common/des_cipher.h"
#include "companion_test_util.h"
#include "database/sql.h"
#include "database/stores/companion_store.h"
#include "examprotect/exam_protect.h"
#include "examprotect/oss_manager.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_object_store.h"
#include "tests/support/lock_churn.h"
#include "tests/support/proc_stat.h"
#include "tests/support/read_file.h"

extern char** environ;

namespace examprotect {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The companion's idle interval in these runs, and how long after it a loaded machine may take
// to end the processes.
constexpr int kIdleMs = 2000;
constexpr auto kEndLimit = std::chrono::milliseconds(kIdleMs) + 20s;
// CPU time (clock ticks of /proc/<pid>/stat, 1/100 s) that the four processes together may use
// in three seconds while the client runs, and after the client has gone: a few ticks are used,
// a worker that spins uses a tenth of a core or more on its own (40 ticks in three seconds).
// Sanitized builds run their code several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kSlowdown = 8;
#else
constexpr long kSlowdown = 1;
#endif
constexpr long kRunTicks = 15 * kSlowdown;
constexpr long kEndTicks = 40 * kSlowdown;

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The user and system time of a process in clock ticks, -1 when it has ended (a zombie too).
long CpuTicks(pid_t pid) {
    const tavtest::ProcStat stat = tavtest::ReadProcStat(pid);
    return stat.Ended() ? -1 : stat.cpu_ticks;
}

enum class Work { kScores, kPoints, kRecordings, kEvalLogs, kUnusableDatabase, kRefusedWrites };
enum class Server { kNone, kRefusing, kDown, kAccepting };

struct PendingCase {
    const char* name;
    Work work;
    Server server;
};

class CompanionRun : public companiontest::CompanionTest {
  protected:
    CompanionRun() {
        store_.AddAccount("id", "key");
        store_.AddBucket("bucket");
    }
    ~CompanionRun() override { EndAll(); }

    void Answer(const std::string& json) {
        for (const char* path :
             {"/tavInterface/action/addEvaluationDebugData.do",
              "/tavInterface/action/addEvaluationLog.do", "/tavGate/api/data/test/submitTestResult",
              "/tavGate/api/web/h5/store/sendIntegration"})
            api_.reply(path, 200, json);
    }
    std::string ApiUrl(Server server) const {
        switch (server) {
            case Server::kNone:
                return "";
            case Server::kDown:
                return "http://127.0.0.1:9/";
            default:
                return api_.base_url();
        }
    }

    // The guard started as the client starts it, in the data folder `home` (without its "/"),
    // with the given server and the run's short idle interval; nothing else of the test's own
    // settings.
    tav::ProcessOptions GuardOptions(const std::string& home, const std::string& apiUrl,
                                     int idleMs = kIdleMs) {
        homes_.push_back(home);
        tav::ProcessOptions options;
        options.argv = {TAV_EXAM_PROTECT_BINARY};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("TAV_EXAM_", 0) != 0 && entry.rfind("TAV_HOME=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("TAV_HOME=" + home + "/");
        env.push_back("TAV_EXAM_UPLOAD_IDLE_MS=" + std::to_string(idleMs));
        env.push_back("TAV_EXAM_SCORE_IDLE_MS=" + std::to_string(idleMs));
        if (!apiUrl.empty()) env.push_back("TAV_EXAM_API_URL=" + apiUrl);
        options.environment = env;
        options.workingDir = home;
        return options;
    }

    // A stand-in client on the data folder `home`: its window, and the folder's lock held.
    bool StartClient(tav::ChildProcess& client, const std::string& home) {
        tav::ProcessOptions options;
        options.argv = {TAV_FAKE_CLIENT_BINARY, kClientWindowClass, kClientWindowTitle,
                        home + "/" + kClientLockFile};
        return client.Start(options) && WaitUntil([&] { return ClientWindowExists(home); });
    }

    // The companion's processes started for the data folder `home`: the program with that
    // folder in its environment.
    static std::vector<pid_t> CompanionPids(const std::string& home) {
        std::vector<pid_t> pids;
        // A path that cannot be resolved is compared as it is given (canonical answers an
        // empty path then, which no process has).
        std::error_code ec;
        fs::path program = fs::canonical(TAV_EXAM_PROTECT_BINARY, ec);
        if (ec) program = TAV_EXAM_PROTECT_BINARY;
        const std::string entry = std::string(1, '\0') + "TAV_HOME=" + home + "/" + '\0';
        for (const auto& dir : fs::directory_iterator("/proc", ec)) {
            const std::string name = dir.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code e;
            if (fs::read_symlink(dir.path() / "exe", e) != program || e) continue;
            const std::string environment = '\0' + tavtest::ReadFile(dir.path() / "environ");
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            if (environment.find(entry) != std::string::npos && CpuTicks(pid) >= 0)
                pids.push_back(pid);
        }
        return pids;
    }
    // The guard and its three workers run, each set up.
    bool AllUp(const std::string& home) {
        const std::string log = tavtest::ReadFile(home + "/exam_log.log");
        for (const char* mode : {"CExamProtectOSS::Initialize", "CExamProtectScore::Initialize",
                                 "CExamProtectEvalLog::Initialize"})
            if (log.find(mode) == std::string::npos) return false;
        return CompanionPids(home).size() == 4;
    }
    void Remember(const std::vector<pid_t>& pids) {
        for (pid_t pid : pids)
            if (pid > 0) started_.push_back(pid);
    }
    // Ends whatever still runs of the processes this test started, each by its id.
    void EndAll() {
        for (const std::string& home : homes_)
            for (pid_t pid : CompanionPids(home)) started_.push_back(pid);
        for (pid_t pid : started_)
            if (CpuTicks(pid) >= 0) ::kill(pid, SIGKILL);
    }

    // The login of pupil 5 as the recording-upload worker stores it, with the storage account.
    static void RecordLogin(sql::Database& db, const OSSAccountInfo& account) {
        tavstore::CompanionLogin login;
        login.userId = 5;
        login.userName = "p";
        login.timestamp = "ts";
        login.accessId = DesCipher::EncryptToHex(account.accessId);
        login.accessKey = DesCipher::EncryptToHex(account.accessKey);
        login.host = DesCipher::EncryptToHex(account.host);
        login.bucketName = DesCipher::EncryptToHex(account.bucketName);
        ASSERT_TRUE(tavstore::CompanionStore(db).AddLogin(login));
    }

    tavtest::FakeObjectStore store_;
    tavtest::FakeHttpServer api_;
    std::vector<pid_t> started_;
    std::vector<std::string> homes_;  // the data folders of the companions started
};

class PendingWorkTest : public CompanionRun, public ::testing::WithParamInterface<PendingCase> {
  protected:
    // The work the case leaves in the data folder, as sessions before left it.
    void Seed(const PendingCase& c) {
        const std::string records = homeDir() + "/examination.db";
        const std::string pupil = homeDir() + "/5.db";
        if (c.work == Work::kUnusableDatabase) {
            fs::create_directories(records);  // examination.db is a folder
            companiontest::MakeUserDatabase(pupil, 8, 77.5, "20240101");
            return;
        }
        sql::Database db;
        tavstore::CompanionStore::Open(db, records);
        OSSAccountInfo account{"id", "key", store_.endpoint(), "bucket"};
        if (c.server == Server::kNone) account.host.clear();  // no storage either
        if (c.server == Server::kRefusing) account.accessKey = "wrong";
        if (c.server == Server::kDown) account.host = "http://127.0.0.1:9";
        RecordLogin(db, account);
        auto exec = [&db](const std::string& statement, const sql::Values& values = {}) {
            ASSERT_TRUE(sql::RecordSet(db.handle()).query(statement, values)) << statement;
        };
        exec("insert into exam_keyvalue (key, value) values ('isFirstDetectOSS', 'true')");
        switch (c.work) {
            case Work::kScores:
            case Work::kPoints:
                companiontest::MakeUserDatabase(pupil, 8, 77.5, "20240101");
                {
                    sql::Database user;
                    user.open(pupil);
                    ASSERT_TRUE(sql::RecordSet(user.handle())
                                    .query(c.work == Work::kScores
                                               ? "delete from tav_integalRecord"
                                               : "delete from tav_evaluationScore"));
                }
                break;
            case Work::kRecordings:
                exec("insert into exam_found (filePath, isUploaded) values (?, 1)",
                     sql::Values{home().write("task_wav_up/r1/a.mp3", "a").string()});
                break;
            case Work::kEvalLogs:
            case Work::kRefusedWrites:
                exec(
                    "insert into exam_evaluationlog (userId, wavFileName, datFileName, score, "
                    "evalType, spendTime, wavOSSStatus, datOSSStatus, wavdatStatus, evalStatus, "
                    "createTime, isDel) values (5, ?, '', 80, 1, 3, 0, 1, 0, 0, "
                    "'20240101000000', 0)",
                    sql::Values{home().write("exam_backup/evaluationlog/a.mp3", "a").string()});
                if (c.work == Work::kRefusedWrites) {
                    companiontest::MakeUserDatabase(pupil, 8, 77.5, "20240101");
                    // The file takes no change any more (as a read-only one, or one of a newer
                    // schema whose writes fail): what is sent cannot be marked.
                    for (const char* table :
                         {"exam_evaluationlog", "exam_evaluationscore", "exam_found",
                          "exam_evaluate", "exam_notevaluate", "exam_system", "exam_keyvalue"})
                        for (const char* change : {"insert", "update"})
                            exec(std::string("create trigger refuse_") + change + "_" + table +
                                 " before " + change + " on " + table +
                                 " begin select raise(abort, 'no change taken'); end");
                }
                break;
            case Work::kUnusableDatabase:
                break;
        }
    }
};

TEST_P(PendingWorkTest, CompanionWaitsWithoutSpinningAndEndsWithinItsIdleIntervalOfTheClient) {
    const PendingCase& c = GetParam();
    Answer(c.server == Server::kAccepting ? R"({"code":0,"result":true})"
                                          : R"({"code":1,"msg":"refused"})");
    home().write("log_config.ini", "[examprotect]\nenable=1\n");
    ASSERT_NO_FATAL_FAILURE(Seed(c));
    tav::ChildProcess client;
    ASSERT_TRUE(StartClient(client, homeDir()));
    tav::ChildProcess guard;
    ASSERT_TRUE(guard.Start(GuardOptions(homeDir(), ApiUrl(c.server))));
    const bool up = WaitUntil([this] { return AllUp(homeDir()); }, 30s);
    // Whatever of them runs now is ended by the test, should it end early.
    const std::vector<pid_t> pids = CompanionPids(homeDir());
    Remember(pids);
    ASSERT_TRUE(up) << home().read("exam_log.log");

    // While the client runs: the first passes are over after a second; then three seconds.
    std::this_thread::sleep_for(1s);
    std::map<pid_t, long> before;
    for (pid_t pid : pids) before[pid] = CpuTicks(pid);
    std::this_thread::sleep_for(3s);
    long running = 0;
    for (pid_t pid : pids) {
        const long now = CpuTicks(pid);
        ASSERT_GE(now, 0) << "a companion process ended while its client runs\n"
                          << home().read("exam_log.log");
        running += now - before[pid];
    }
    EXPECT_LE(running, kRunTicks) << home().read("exam_log.log");
    std::printf("[ measure  ] %s: %ld ticks in 3 s while the client runs\n", c.name, running);

    // The client goes; every companion process ends within the idle interval, what it uses
    // meanwhile counted until it has gone.
    std::map<pid_t, long> last;
    for (pid_t pid : pids) last[pid] = CpuTicks(pid);
    const std::map<pid_t, long> atEnd = last;
    client.Kill(SIGKILL);
    client.Wait(5000ms);
    const bool ended = WaitUntil(
        [&] {
            bool any = false;
            for (pid_t pid : pids) {
                const long now = CpuTicks(pid);
                if (now >= 0) {
                    last[pid] = now;
                    any = true;
                }
            }
            return !any;
        },
        kEndLimit);
    guard.Wait(5000ms);
    long after = 0;
    for (pid_t pid : pids) after += last[pid] - atEnd.at(pid);
    EXPECT_TRUE(ended) << "companion processes outlive their client\n"
                       << home().read("exam_log.log");
    EXPECT_LE(after, kEndTicks) << home().read("exam_log.log");
    std::printf("[ measure  ] %s: %ld ticks after the client went\n", c.name, after);
    if (c.server == Server::kAccepting && c.work != Work::kRefusedWrites) {
        EXPECT_EQ(home().read("exam_log.log").find("left for the next start"), std::string::npos)
            << home().read("exam_log.log");
    }
}

// While locks of other programs come and go around the client's, the companion goes on serving
// its running client: all four processes stay (each worker asks whether its client still holds
// the data folder's lock at every pass, and one that finds it gone with nothing left to do ends).
TEST_F(CompanionRun, StaysWithItsClientWhileLocksOfOtherProgramsComeAndGo) {
    home().write("log_config.ini", "[examprotect]\nenable=1\n");
    {
        sql::Database db;
        tavstore::CompanionStore::Open(db, homeDir() + "/examination.db");
    }
    tavtest::TempDir churnDir;
    tav::ChildProcess client;
    ASSERT_TRUE(StartClient(client, homeDir()));
    tavtest::LockChurn churn(churnDir.path().string(), 6, 400);
    ASSERT_EQ(churn.size(), 6u);
    tav::ChildProcess guard;
    ASSERT_TRUE(guard.Start(GuardOptions(homeDir(), "")));
    const bool up = WaitUntil([this] { return AllUp(homeDir()); }, 30s);
    const std::vector<pid_t> pids = CompanionPids(homeDir());
    Remember(pids);
    ASSERT_TRUE(up) << home().read("exam_log.log");
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        for (pid_t pid : pids)
            ASSERT_GE(CpuTicks(pid), 0) << "a companion process ended while its client runs\n"
                                        << home().read("exam_log.log");
        std::this_thread::sleep_for(200ms);
    }
    client.Kill(SIGKILL);
    client.Wait(5000ms);
    EXPECT_TRUE(WaitUntil([this] { return CompanionPids(homeDir()).empty(); }, kEndLimit))
        << home().read("exam_log.log");
    guard.Wait(5000ms);
}

// Two sessions on one runtime folder, one after the other (another HOME, the same
// XDG_RUNTIME_DIR): the first one's evaluation-log worker still has work its server refuses when
// the second session starts. The second session gets a companion of its own, all four
// processes; its login and evaluation reach its own data folder only; and the first companion,
// whose client has gone, ends within its idle interval although a client (of the other data
// folder) runs.
TEST_F(CompanionRun, EachSessionOnARuntimeFolderHasACompanionOfItsOwn) {
    const std::string first = homeDir();
    tavtest::TempDir secondDir;
    std::string second = secondDir.dir();
    second.pop_back();
    for (const std::string& home : {first, second}) {
        std::ofstream(home + "/log_config.ini") << "[examprotect]\nenable=1\n";
        sql::Database db;
        tavstore::CompanionStore::Open(db, home + "/examination.db");
    }
    auto rows = [](const std::string& home) {
        sql::Database db;
        db.open(home + "/examination.db");
        sql::RecordSet rs(db.handle());
        rs.query("select count(*) from exam_evaluationlog");
        return rs.firstValue() ? rs.firstValue()->asInteger() : -1;
    };
    auto log = [](const std::string& home) { return tavtest::ReadFile(home + "/exam_log.log"); };
    {
        sql::Database db;
        db.open(first + "/examination.db");
        ASSERT_TRUE(sql::RecordSet(db.handle())
                        .query("insert into exam_evaluationlog (userId, wavFileName, datFileName, "
                               "score, evalType, spendTime, wavOSSStatus, datOSSStatus, "
                               "wavdatStatus, evalStatus, createTime, isDel) values (5, '', '', "
                               "80, 1, 3, 1, 1, 0, 0, '20240101000000', 0)"));
    }
    Answer(R"({"code":1,"msg":"refused"})");
    constexpr int kFirstIdleMs = 8000;

    tav::ChildProcess firstClient, secondClient, firstGuard, secondGuard;
    ASSERT_TRUE(StartClient(firstClient, first));
    ASSERT_TRUE(firstGuard.Start(GuardOptions(first, api_.base_url(), kFirstIdleMs)));
    ASSERT_TRUE(WaitUntil([&] { return AllUp(first); }, 30s)) << log(first);
    const std::vector<pid_t> firstPids = CompanionPids(first);
    firstClient.Kill(SIGKILL);
    firstClient.Wait(5000ms);
    const auto firstGone = std::chrono::steady_clock::now();

    // The second session, while the first one's worker lingers.
    ASSERT_TRUE(StartClient(secondClient, second));
    ASSERT_TRUE(secondGuard.Start(GuardOptions(second, "http://127.0.0.1:9/")));
    EXPECT_TRUE(WaitUntil([&] { return AllUp(second); }, 30s))
        << "the second session has no companion of its own\n"
        << log(second);
    size_t lingering = 0;
    for (pid_t pid : firstPids) lingering += CpuTicks(pid) >= 0 ? 1 : 0;
    EXPECT_GT(lingering, 0u) << "the first session's companion did not linger: nothing shown";

    // The client of the second session logs in and reports an evaluation, to its companion.
    const std::string scope = tav::DataFolderKey(second);
    auto send = [&](int32_t code, const std::string& json) {
        return tav::SendCopyDataTo(kWindowClass, ModeLookupName(kModeOss),
                                   tav::kCopyDataExamMessage, tav::WriteExamMessage(0, code, json),
                                   5s, scope)
            .ok();
    };
    ASSERT_TRUE(send(1, R"({"userId":77,"userName":"second","loginTime":"t","timestamp":"ts",)"
                        R"("workDir":")" +
                            second + R"("})"));
    ASSERT_TRUE(send(110, R"({"userId":77,"unitType":"u","unitId":"1","senId":"s",)"
                          R"("wavFileName":"","datFileName":"","score":90,"evalType":1,)"
                          R"("spendTime":3})"));
    EXPECT_TRUE(WaitUntil([&] { return rows(second) == 1; })) << log(second);
    EXPECT_EQ(rows(first), 1);
    EXPECT_NE(log(second).find("用户登录 id 77"), std::string::npos) << log(second);
    EXPECT_EQ(log(first).find("用户登录 id 77"), std::string::npos) << log(first);

    // The first companion ends within its idle interval of its own client, while the second
    // client runs on.
    const bool firstEnded = WaitUntil(
        [&] {
            for (pid_t pid : firstPids)
                if (CpuTicks(pid) >= 0) return false;
            return true;
        },
        std::chrono::milliseconds(kFirstIdleMs) + 20s);
    EXPECT_TRUE(firstEnded) << "the first session's companion takes the second client for its own\n"
                            << log(first);
    EXPECT_LT(std::chrono::steady_clock::now() - firstGone,
              std::chrono::milliseconds(kFirstIdleMs) + 20s);
    EXPECT_EQ(CompanionPids(second).size(), 4u) << log(second);
    firstGuard.Wait(5000ms);

    secondClient.Kill(SIGKILL);
    secondClient.Wait(5000ms);
    EXPECT_TRUE(WaitUntil([&] { return CompanionPids(second).empty(); }, kEndLimit)) << log(second);
    secondGuard.Wait(5000ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingWorkTest,
    ::testing::Values(PendingCase{"ScoresNoServer", Work::kScores, Server::kNone},
                      PendingCase{"ScoresRefused", Work::kScores, Server::kRefusing},
                      PendingCase{"ScoresServerDown", Work::kScores, Server::kDown},
                      PendingCase{"ScoresTaken", Work::kScores, Server::kAccepting},
                      PendingCase{"PointsNoServer", Work::kPoints, Server::kNone},
                      PendingCase{"PointsRefused", Work::kPoints, Server::kRefusing},
                      PendingCase{"PointsServerDown", Work::kPoints, Server::kDown},
                      PendingCase{"RecordingsNoAccount", Work::kRecordings, Server::kNone},
                      PendingCase{"RecordingsRefused", Work::kRecordings, Server::kRefusing},
                      PendingCase{"RecordingsStoreDown", Work::kRecordings, Server::kDown},
                      PendingCase{"RecordingsTaken", Work::kRecordings, Server::kAccepting},
                      PendingCase{"EvalLogsNoServer", Work::kEvalLogs, Server::kNone},
                      PendingCase{"EvalLogsRefused", Work::kEvalLogs, Server::kRefusing},
                      PendingCase{"EvalLogsServerDown", Work::kEvalLogs, Server::kDown},
                      PendingCase{"EvalLogsTaken", Work::kEvalLogs, Server::kAccepting},
                      PendingCase{"DatabaseIsAFolder", Work::kUnusableDatabase, Server::kRefusing},
                      PendingCase{"DatabaseTakesNoChange", Work::kRefusedWrites,
                                  Server::kAccepting}),
    [](const ::testing::TestParamInfo<PendingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace examprotect
