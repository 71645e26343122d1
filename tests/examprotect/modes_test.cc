// The three worker modes and their detectors, driven in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "companion_test_util.h"
#include "database/sql.h"
#include "database/stores/companion_store.h"
#include "database/table_definitions.h"
#include "examprotect/companion_settings.h"
#include "examprotect/companion_util.h"
#include "examprotect/exam_protect_evallog.h"
#include "examprotect/exam_protect_oss.h"
#include "examprotect/exam_protect_score.h"
#include "platform/ipc/local_window.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_object_store.h"

namespace examprotect {
namespace {

namespace fs = std::filesystem;
using companiontest::CompanionTest;

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int CountRows(sql::Database& db, const char* table, const std::string& where = "") {
    sql::RecordSet rs(db.handle());
    rs.query(std::string("select count(*) from ") + table +
             (where.empty() ? "" : " where " + where));
    return static_cast<int>(rs.firstValue() ? rs.firstValue()->asInteger() : -1);
}

class OssModeTest : public CompanionTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(mode_.InitDB());
        mode_.detector().Prepare(homeDir());
    }
    std::string Login(const std::string& workDir) {
        return R"({"userId":7,"userName":"pupil","loginTime":"t0","timestamp":"ts","workDir":")" +
               workDir +
               R"(","accessId":"id","accessKey":"key","host":"http://127.0.0.1:9","bucketName":"b","tavAccessToken":"tok"})";
    }
    COSSManager manager_;
    CExamProtectOSS mode_{&manager_};
};

TEST_F(OssModeTest, LoginStoresTheAccountEncrypted) {
    EXPECT_EQ(mode_.OnLogin(Login(homeDir())), 1);
    EXPECT_EQ(mode_.OnLogin(Login("/no/such/folder")), 1);
    EXPECT_EQ(mode_.workDir(), homeDir());  // fell back to the program folder
    const std::vector<tavstore::CompanionLogin> logins =
        tavstore::CompanionStore(mode_.GetDatabase()).Logins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].accessKey, DesCipher::EncryptToHex("key"));
    EXPECT_EQ(logins[0].timestamp, "ts");
    EXPECT_TRUE(mode_.LoadOSSInfo());
    EXPECT_EQ(mode_.OnLogin("not json"), 0);
}

TEST_F(OssModeTest, RecordingsAreBackedUpConvertedAndHeldUntilTheExamEnds) {
    mode_.OnLogin(Login(homeDir()));
    mode_.OnExaminationBegin(R"({"testId":3,"testType":2,"testItemCount":5})");
    const std::string uuid = mode_.examUuid();
    ASSERT_TRUE(IsUuid(uuid));
    fs::create_directories(home().path() / "temp/sub");
    companiontest::WriteWav(home().dir() + "temp/sub/rec1.wav");
    companiontest::WriteWav(home().dir() + "temp/rec2.wav");
    tavtest::TempDir outside;
    companiontest::WriteWav(outside.dir() + "evil.wav");
    struct Case {
        std::string json;
        int result;
    } cases[] = {
        {R"({"testId":3,"itemId":"i1","filePath":"sub/rec1.wav"})", 1},
        {R"({"testId":4,"itemId":"i2","filePath":")" + home().dir() + R"(temp/rec2.wav"})", 1},
        {R"({"testId":3,"itemId":"i3","filePath":"../../etc/passwd"})", 0},
        {R"({"testId":3,"itemId":"i4","filePath":")" + outside.dir() + R"(evil.wav"})", 0},
        {R"({"testId":3,"itemId":"../x","filePath":"rec2.wav"})", 0},
        {R"({"testId":3,"itemId":"i5","filePath":""})", 0},
        {R"({"testId":3,"itemId":"i6","filePath":"missing.wav"})", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(mode_.OnRecordingInfo(c.json), c.result) << c.json;
    const std::string backup = homeDir() + "/exam_backup/notevaluate/3/7/" + uuid + "/";
    EXPECT_TRUE(FileUtil::FileExists(backup + "rec1.wav"));
    EXPECT_GT(FileUtil::GetFileSize(backup + "7@3@2@i1@rec1.wav.mp3"), 0u);
    EXPECT_TRUE(
        FileUtil::FileExists(backup + "7@3@2@i2@rec2.wav.mp3"));  // stored under the current exam
    EXPECT_EQ(mode_.recordingCount(), 2u);
    sql::Database& db = mode_.GetDatabase();
    EXPECT_EQ(CountRows(db, "exam_notevaluate", "isUploaded = 0"), 2);
    // Exam finish releases the held-back rows for upload.
    mode_.OnExaminationFinish(R"({"testId":3})");
    EXPECT_EQ(CountRows(db, "exam_notevaluate", "isUploaded = 1"), 2);
    EXPECT_EQ(mode_.detector().PendingCount(), 2u);
}

TEST_F(OssModeTest, LogoutDuringAnExamReleasesItsRecordings) {
    mode_.OnLogin(Login(homeDir()));
    mode_.OnExaminationBegin(R"({"testId":3,"testType":2,"testItemCount":5})");
    fs::create_directories(home().path() / "temp");
    companiontest::WriteWav(home().dir() + "temp/r.wav");
    ASSERT_EQ(mode_.OnRecordingInfo(R"({"testId":3,"itemId":"i1","filePath":"r.wav"})"), 1);
    mode_.OnLogout(R"({"userId":7})");
    EXPECT_EQ(CountRows(mode_.GetDatabase(), "exam_notevaluate", "isUploaded = 1"), 1);
    EXPECT_EQ(mode_.userId(), 0);
    EXPECT_TRUE(mode_.examUuid().empty());
}

TEST_F(OssModeTest, ResultFolderIsCopiedAndRecordedOnlyForAUuid) {
    mode_.OnLogin(Login(homeDir()));
    mode_.OnExaminationBegin(R"({"testId":3,"testType":2,"testItemCount":5})");
    EXPECT_EQ(mode_.OnUploadFiles(R"({"testId":3,"testResultUUID":"../../etc"})"), 1);
    EXPECT_EQ(CountRows(mode_.GetDatabase(), "exam_evaluate"), 0);
    const std::string result = NewUuid();
    home().write("task_wav_up/" + result + "/1.mp3", "a");
    home().write("task_wav_up/" + result + "/part/2.MP3", "b");
    EXPECT_EQ(mode_.OnUploadFiles(R"({"testId":3,"testResultUUID":")" + result + R"("})"), 1);
    EXPECT_EQ(CountRows(mode_.GetDatabase(), "exam_evaluate", "isUploaded = 1"), 2);
    EXPECT_TRUE(
        FileUtil::FileExists(homeDir() + "/exam_backup/evaluate/3/7/" + result + "/part/2.MP3"));
    // The originals in task_wav_up are known through their copies: not recorded as found.
    EXPECT_EQ(CountRows(mode_.GetDatabase(), "exam_found"), 0);
}

TEST_F(OssModeTest, FoundFilesAreMatchedByExactPath) {
    sql::Database& db = mode_.GetDatabase();
    CDetectUpload& detector = mode_.detector();
    ASSERT_TRUE(detector.FirstDetect());
    home().write("task_wav_up/r1/1.mp3", "a");
    detector.FirstScan();  // first start with this database: recorded but held back
    EXPECT_EQ(CountRows(db, "exam_found", "isUploaded = 0"), 1);
    // A file whose name is only the tail of a known name is a new file.
    sql::RecordSet insert(db.handle());
    ASSERT_TRUE(insert.query(
        "insert into exam_evaluate (userId, testId, filePath, fileUploadDir, isUploaded) values "
        "(7, 3, ?, 'r9', 2)",
        sql::Values{homeDir() + "/exam_backup/evaluate/3/7/r9/11.mp3"}));
    home().write("task_wav_up/r2/1.mp3", "b");
    home().write("task_wav_up/r2/1%.mp3", "c");
    detector.DetectUploadFiles(homeDir() + "/task_wav_up", ".mp3");
    EXPECT_EQ(CountRows(db, "exam_found", "isUploaded = 1"), 2);
    EXPECT_EQ(CountRows(db, "exam_found"), 3);
}

TEST_F(OssModeTest, FailedPutsBackOffAndAreTriedWithoutLimit) {
    tavtest::FakeObjectStore store;
    store.AddAccount("id", "key");
    store.AddBucket("bucket");
    int64_t now = 1000000;
    CDetectUpload& detector = mode_.detector();
    detector.SetClock([&now] { return now; });
    const std::string file = home().write("task_wav_up/r1/a.mp3", "a").string();
    detector.FirstScan();
    // Two rows of one path: both are marked once the upload succeeds.
    sql::Database& db = mode_.GetDatabase();
    ASSERT_TRUE(sql::RecordSet(db.handle()).query("update exam_found set isUploaded = 1"));
    ASSERT_TRUE(sql::RecordSet(db.handle())
                    .query("insert into exam_found (filePath, isUploaded) select filePath, 1 from "
                           "exam_found"));
    detector.SetOSSInfo({"id", "wrong", store.endpoint(), "bucket"});
    auto putCount = [&store] {
        size_t n = 0;
        for (const auto& r : store.requests())
            n += r.target.find("a.mp3") != std::string::npos ? 1 : 0;
        return n;
    };
    auto settle = [&] { return WaitUntil([&] { return detector.UploadingCount() == 0; }); };
    EXPECT_FALSE(detector.RunPass().done);
    ASSERT_TRUE(settle());
    EXPECT_EQ(detector.PendingCount(), 1u);
    // Each failure doubles the pause (1 s, 2 s, 4 s, ...), and there is no last try: long after
    // the eighth failure the file is still tried, once per pause.
    int64_t pause = 1000;
    for (int failure = 1; failure <= 10; ++failure) {
        SCOPED_TRACE(failure);
        const size_t tries = store.requests().size();
        now += pause - 1;
        EXPECT_FALSE(detector.RunPass().done);  // still pausing: nothing is handed over
        EXPECT_EQ(store.requests().size(), tries);
        now += 1;
        EXPECT_FALSE(detector.RunPass().done);
        ASSERT_TRUE(settle());
        EXPECT_EQ(store.requests().size(), tries + 1);  // the folder call failed again
        EXPECT_EQ(detector.PendingCount(), 1u);
        pause = std::min<int64_t>(pause * 2, 8000);  // the test's longest pause
    }
    EXPECT_EQ(CountRows(db, "exam_found", "isUploaded = 1"), 2);
    EXPECT_EQ(putCount(), 0u);

    // A fresh detector (the next start) succeeds and marks every row of the path.
    mode_.detector().Stop();
    CDetectUpload next(&mode_, &manager_);
    next.Prepare(homeDir());
    next.SetOSSInfo({"id", "key", store.endpoint(), "bucket"});
    next.RunPass();  // the upload it hands over may be over before it returns
    ASSERT_TRUE(WaitUntil([&] {
        return CountRows(db, "exam_found", "isUploaded = 2") == 2 && next.UploadingCount() == 0;
    }));
    EXPECT_TRUE(store.Get("bucket", "exam_found/task_wav_up/r1/a.mp3").has_value());
    EXPECT_TRUE(next.RunPass().done);
    (void)file;
}

TEST_F(OssModeTest, PassesRunningBesideFinishingUploadsPutEachFileOnce) {
    // Passes load the waiting rows again and again while uploads finish: a file whose upload
    // just ended must not be seen as waiting and put a second time, and no pass may find the
    // work done while a file is still on its way.
    tavtest::FakeObjectStore store;
    store.AddAccount("id", "key");
    store.AddBucket("bucket");
    CDetectUpload& detector = mode_.detector();
    constexpr int kFiles = 60;
    for (int i = 0; i < kFiles; ++i)
        home().write("task_wav_up/r" + std::to_string(i) + "/a.mp3", "a");
    detector.FirstScan();
    sql::Database& db = mode_.GetDatabase();
    ASSERT_TRUE(sql::RecordSet(db.handle()).query("update exam_found set isUploaded = 1"));
    detector.SetOSSInfo({"id", "key", store.endpoint(), "bucket"});
    int donePasses = 0;  // passes that found the work done too early
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (CountRows(db, "exam_found", "isUploaded = 2") < kFiles &&
           std::chrono::steady_clock::now() < deadline) {
        // A pass may find the work done only once every row is marked uploaded.
        if (detector.RunPass().done && CountRows(db, "exam_found", "isUploaded = 2") < kFiles)
            ++donePasses;
    }
    ASSERT_EQ(CountRows(db, "exam_found", "isUploaded = 2"), kFiles);
    ASSERT_TRUE(WaitUntil([&] { return detector.UploadingCount() == 0; }));
    EXPECT_EQ(donePasses, 0);
    std::map<std::string, int> puts;
    for (const auto& r : store.requests())
        if (r.method == "PUT" && r.target.find("a.mp3") != std::string::npos) ++puts[r.target];
    EXPECT_EQ(puts.size(), static_cast<size_t>(kFiles));
    for (const auto& [target, n] : puts) EXPECT_EQ(n, 1) << target;
}

class ScoreModeTest : public CompanionTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(mode_.InitDB());
        mode_.detector().Prepare(homeDir());
    }
    void RecordLogin(int userId) {
        ASSERT_TRUE(tavstore::CompanionStore(mode_.GetDatabase())
                        .AddLogin({.userId = userId, .userName = "p", .timestamp = "ts"}));
    }
    CExamProtectScore mode_;
};

TEST_F(ScoreModeTest, ScoresAreCopiedOnceAndSent) {
    tavtest::FakeHttpServer api;
    api.reply(std::string("/tavGate/api/data/test/submitTestResult"), 200, R"({"code":0})");
    CompanionSettings settings = companiontest::FastSettings(api.base_url());
    CompanionSettings::Override(settings);
    companiontest::MakeUserDatabase(homeDir() + "/5.db", 8, 77.5, "20240101");
    companiontest::MakeUserDatabase(homeDir() + "/6x.db", 9, 60, "20240102");
    CDetectScore& detector = mode_.detector();
    ASSERT_TRUE(detector.DetectTestScore(homeDir(), ".db"));
    ASSERT_TRUE(detector.DetectTestScore(homeDir(), ".db"));
    sql::Database& db = mode_.GetDatabase();
    EXPECT_EQ(CountRows(db, "exam_evaluationscore", "isUploaded = 0"), 2);
    // No login of either pupil was recorded: nothing sent, nothing pending.
    EXPECT_EQ(detector.SendWaitingScores(), 0);
    EXPECT_EQ(api.request_count(), 0u);
    RecordLogin(5);
    EXPECT_EQ(detector.SendWaitingScores(), 0);
    ASSERT_EQ(api.request_count(), 1u);
    EXPECT_EQ(api.requests()[0].form_value("paperScore"), "77.5");
    EXPECT_EQ(api.requests()[0].form_value("resultContent"), "r&c=1");
    EXPECT_EQ(CountRows(db, "exam_evaluationscore", "isUploaded = 2 and userId = 5"), 1);
    // The client sent user 6's score itself meanwhile: marked without a request.
    sql::Database user;
    user.open(homeDir() + "/6x.db");
    ASSERT_TRUE(
        sql::RecordSet(user.handle()).query("update tav_evaluationScore set isUploaded = 1"));
    RecordLogin(6);
    EXPECT_EQ(detector.SendWaitingScores(), 0);
    EXPECT_EQ(api.request_count(), 1u);
    EXPECT_EQ(CountRows(db, "exam_evaluationscore", "isUploaded = 2"), 2);
}

// After the client went, a score it had sent and then deleted, of a test left without a live
// score (the client went before it stored the score that was to take its place), is live again
// in the client's table; the companion keeps a sent copy and sends nothing. While the client
// runs, its deletions are its own.
TEST_F(ScoreModeTest, CrashPassRestoresTheClientsDeletedSentScore) {
    tavtest::FakeHttpServer api;
    api.reply("/tavGate/api/data/test/submitTestResult", 200, R"({"code":0})");
    CompanionSettings::Override(companiontest::FastSettings(api.base_url()));
    RecordLogin(5);
    companiontest::MakeUserDatabase(homeDir() + "/5.db", 8, 77.5, "20240101", 1, 1);
    sql::Database user;
    user.open(homeDir() + "/5.db");
    CDetectScore& detector = mode_.detector();
    {
        companiontest::FakeClient client(homeDir());
        ASSERT_TRUE(client.ok());
        detector.SetClientState(CDetectScore::kClientRunning);
        ASSERT_TRUE(detector.DetectTestScoreCrash(homeDir(), ".db"));
        EXPECT_EQ(CountRows(user, "tav_evaluationScore", "isDel = 1"), 1);
        EXPECT_EQ(CountRows(mode_.GetDatabase(), "exam_evaluationscore"), 0);
    }
    detector.SetClientState(CDetectScore::kClientCrashed);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(detector.DetectTestScoreCrash(homeDir(), ".db"));
        EXPECT_EQ(CountRows(user, "tav_evaluationScore", "isDel = 0 and isUploaded = 1"), 1);
        EXPECT_EQ(CountRows(mode_.GetDatabase(), "exam_evaluationscore", "isUploaded = 2"), 1);
        EXPECT_EQ(CountRows(mode_.GetDatabase(), "exam_evaluationscore"), 1);
    }
    EXPECT_EQ(detector.SendWaitingScores(), 0);
    EXPECT_EQ(api.request_count(), 0u);
    // A deleted score whose test has a live one stays deleted.
    ASSERT_TRUE(sql::RecordSet(user.handle())
                    .query("insert into tav_evaluationScore (paperId, paperScore, evalScore, "
                           "evalTime, isUploaded, isDel, testId) values (8, 100, 50, 'e2', 1, 1, "
                           "9)"));
    ASSERT_TRUE(detector.DetectTestScoreCrash(homeDir(), ".db"));
    EXPECT_EQ(CountRows(user, "tav_evaluationScore", "isDel = 1"), 1);
}

// A score or points record the server refuses is tried again after each pause, the pause
// doubling up to the longest, long after its eighth failure; it stays pending, and once the
// server takes it, it is sent.
TEST_F(ScoreModeTest, RefusedScoresAndPointsAreTriedAgainWithoutLimit) {
    tavtest::FakeHttpServer api;
    api.reply("/tavGate/api/data/test/submitTestResult", 200, R"({"code":1,"msg":"busy"})");
    api.reply("/tavGate/api/web/h5/store/sendIntegration", 200, R"({"code":1})");
    CompanionSettings::Override(companiontest::FastSettings(api.base_url()));
    RecordLogin(5);
    companiontest::MakeUserDatabase(homeDir() + "/5.db", 8, 77.5, "20240101");
    int64_t now = 1000000;
    CDetectScore& detector = mode_.detector();
    detector.SetClock([&now] { return now; });
    ASSERT_TRUE(detector.DetectTestScore(homeDir(), ".db"));
    auto scores = [&] { return api.requests("/tavGate/api/data/test/submitTestResult").size(); };
    auto points = [&] { return api.requests("/tavGate/api/web/h5/store/sendIntegration").size(); };
    bool failed = false;
    EXPECT_EQ(detector.SendWaitingScores(&failed), 1);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(detector.DetectIntegral(homeDir(), ".db"));  // no client: everyone's points
    ASSERT_EQ(scores(), 1u);
    ASSERT_EQ(points(), 1u);
    int64_t pause = 1000;
    for (size_t failure = 1; failure <= 12; ++failure) {
        SCOPED_TRACE(failure);
        now += pause - 1;  // still pausing: nothing is sent, the score is still pending
        EXPECT_EQ(detector.SendWaitingScores(), 1);
        EXPECT_TRUE(detector.DetectIntegral(homeDir(), ".db"));
        EXPECT_EQ(scores(), failure);
        EXPECT_EQ(points(), failure);
        EXPECT_GE(detector.NextRetryDueInMs(), 1);
        now += 1;
        EXPECT_EQ(detector.NextRetryDueInMs(), 0);
        EXPECT_EQ(detector.SendWaitingScores(), 1);
        EXPECT_FALSE(detector.DetectIntegral(homeDir(), ".db"));
        EXPECT_EQ(scores(), failure + 1);
        EXPECT_EQ(points(), failure + 1);
        pause = std::min<int64_t>(pause * 2, 8000);  // the test's longest pause
    }
    api.reply("/tavGate/api/data/test/submitTestResult", 200, R"({"code":0})");
    api.reply("/tavGate/api/web/h5/store/sendIntegration", 200, R"({"code":0,"result":true})");
    now += pause;
    EXPECT_EQ(detector.SendWaitingScores(), 0);
    EXPECT_TRUE(detector.DetectIntegral(homeDir(), ".db"));
    EXPECT_EQ(CountRows(mode_.GetDatabase(), "exam_evaluationscore", "isUploaded = 2"), 1);
    sql::Database user;
    user.open(homeDir() + "/5.db");
    EXPECT_EQ(CountRows(user, "tav_integalRecord", "isUploaded = 1"), 1);
    EXPECT_EQ(detector.NextRetryDueInMs(), -1);
}

TEST_F(ScoreModeTest, PointsFollowTheLoggedOutPupil) {
    tavtest::FakeHttpServer api;
    api.reply("/tavGate/api/web/h5/store/sendIntegration", 200, R"({"code":0,"result":true})");
    CompanionSettings::Override(companiontest::FastSettings(api.base_url()));
    for (int user : {5, 7}) {
        companiontest::MakeUserDatabase(homeDir() + "/" + std::to_string(user) + ".db", 1, 1, "e");
        RecordLogin(user);
    }
    auto client = tav::LocalWindow::Create(kClientWindowClass, kClientWindowTitle,
                                           [](const tav::CopyData&) { return 0; });
    ASSERT_TRUE(client);
    CDetectScore& detector = mode_.detector();
    // No logout since the start: nothing is sent while the client runs.
    EXPECT_TRUE(detector.DetectIntegral(homeDir(), ".db"));
    EXPECT_EQ(api.request_count(), 0u);
    mode_.OnLogin(R"({"userId":7})");
    mode_.OnLogout(R"({"userId":7})");
    mode_.OnLogin(R"({"userId":5})");
    EXPECT_TRUE(detector.DetectIntegral(homeDir(), ".db"));
    ASSERT_EQ(api.request_count(), 1u);  // only the pupil who logged out
    const std::string data = DesCipher::DecryptFromHex(api.requests()[0].query_value("data"));
    EXPECT_NE(data.find(R"("remark":"say \"hi\"")"), std::string::npos) << data;
    client.reset();
    EXPECT_TRUE(detector.DetectIntegral(homeDir(), ".db"));
    EXPECT_EQ(api.request_count(), 2u);  // client gone: everyone's, 7's already sent
}

class EvalLogModeTest : public CompanionTest {
  protected:
    void SetUp() override { ASSERT_TRUE(mode_.InitDB()); }
    COSSManager manager_;
    CExamProtectEvalLog mode_{&manager_};
};

// Separators in the texts of an evaluation log are cleaned out of the backup's file name; the
// row keeps its texts.
TEST_F(EvalLogModeTest, SeparatorsInTextsKeepTheRowAndTheBackupInItsFolder) {
    mode_.uploader().Prepare(homeDir());
    mode_.OnLogin(R"({"userId":5,"workDir":")" + homeDir() + R"("})");
    fs::create_directories(home().path() / "temp");
    companiontest::WriteWav(home().dir() + "temp/w1.wav");
    const std::string dat = home().write("eval/e.dat", "dat").string();
    const std::string log =
        R"({"userId":5,"unitType":"a/b","unitId":"..\\..\\x","senId":"../../up","score":80,"evalType":1,"spendTime":3,"wavFileName":"w1","datFileName":")" +
        dat + R"("})";
    EXPECT_EQ(mode_.OnEvalLog(log), 0);
    sql::Database& db = mode_.GetDatabase();
    ASSERT_EQ(CountRows(db, "exam_evaluationlog", "unitType = 'a/b' and unitId = '..\\..\\x'"), 1);
    const std::string backupDir = home().dir() + "exam_backup/evaluationlog";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backupDir))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        EXPECT_NE(name.find("a_b"), std::string::npos) << name;
        EXPECT_NE(name.find(".._.._x"), std::string::npos) << name;
    }
    EXPECT_EQ(CountRows(db, "exam_evaluationlog", "wavFileName like '%.._.._up%'"), 1);
    EXPECT_EQ(CountRows(db, "exam_evaluationlog", "wavOSSStatus = 0 and datOSSStatus = 0"), 1);
}

TEST_F(EvalLogModeTest, EvaluationsAreBackedUpRecordedAndUploaded) {
    tavtest::FakeObjectStore store;
    store.AddAccount("id", "key");
    store.AddBucket("bucket");
    tavtest::FakeHttpServer api;
    api.reply("/tavInterface/action/addEvaluationDebugData.do", 200, R"({"code":0})");
    api.reply("/tavInterface/action/addEvaluationLog.do", 200, R"({"code":0})");
    CompanionSettings::Override(companiontest::FastSettings(api.base_url()));
    mode_.uploader().Prepare(homeDir());
    mode_.OnLogin(R"({"userId":5,"workDir":")" + homeDir() +
                  R"(","accessId":"id","accessKey":"key","host":")" + store.endpoint() +
                  R"(","bucketName":"bucket"})");
    fs::create_directories(home().path() / "temp");
    companiontest::WriteWav(home().dir() + "temp/w1.wav");
    const std::string dat = home().write("eval/e.dat", "dat").string();
    const std::string base =
        R"("userId":5,"unitType":"u","unitId":"1","senId":"s","score":80,"evalType":1,"spendTime":3)";
    EXPECT_EQ(mode_.OnEvalLog("{" + base + R"(,"wavFileName":"w1","datFileName":")" + dat +
                              R"(","recordId":"r1"})"),
              0);
    EXPECT_EQ(mode_.OnEvalLog("{" + base + R"(,"wavFileName":"gone","datFileName":""})"), 0);
    EXPECT_EQ(mode_.OnEvalLog("{" + base + R"(,"wavFileName":"","datFileName":"/etc/passwd"})"), 0);
    sql::Database& db = mode_.GetDatabase();
    EXPECT_EQ(CountRows(db, "exam_evaluationlog"), 3);
    EXPECT_EQ(CountRows(db, "exam_evaluationlog", "wavOSSStatus = 0 and datOSSStatus = 0"), 1);
    // The missing recording keeps the built name and waits for a load that finds nothing.
    EXPECT_EQ(CountRows(db, "exam_evaluationlog", "wavOSSStatus = 0 and wavFileName like '%.mp3'"),
              2);

    CEvalLogUpload& uploader = mode_.uploader();
    uploader.RunPass();
    // A finished upload marks its row before it leaves the uploading files: both are waited for.
    ASSERT_TRUE(WaitUntil([&] {
        return CountRows(db, "exam_evaluationlog", "wavOSSStatus = 1 and datOSSStatus = 1") == 3 &&
               uploader.UploadingCount() == 0;
    }));
    EXPECT_EQ(CountRows(db, "exam_evaluationlog", "wavdatStatus = 1 and evalStatus = 1"), 3);
    const auto keys = store.List("bucket");
    size_t mp3 = 0, dats = 0;
    for (const auto& k : keys) {
        mp3 += k.rfind("debugData/", 0) == 0 && k.size() > 4 && k.substr(k.size() - 4) == ".mp3";
        dats +=
            k.rfind("debugData/", 0) == 0 && k.size() > 8 && k.substr(k.size() - 8) == ".dat.dat";
    }
    EXPECT_EQ(mp3, 1u);
    EXPECT_EQ(dats, 1u);
    bool emptyDat = false;
    for (const auto& r : api.requests("/tavInterface/action/addEvaluationDebugData.do"))
        emptyDat |= r.query_value("urlDat") == "debugData/";
    EXPECT_TRUE(emptyDat);
    EXPECT_TRUE(uploader.RunPass().done);  // nothing left and no client window
}

}  // namespace
}  // namespace examprotect
