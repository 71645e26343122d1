// The upload road of recordings: task recordings saved, the queue rebuilt, files handed out
// and finished, the progress batch closed; guarded test-score rows, dubbings and the checks
// of names that the page hands in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "result_test_util.h"

namespace {

using runnertest::Exec;
using runnertest::QueryOne;

class FakePing : public SessionBackend {
  public:
    bool answers = true;
    int pings = 0;
    bool Ping(const std::string&, int64_t&) override {
        ++pings;
        return answers;
    }
    std::optional<httpclient::LoginSession> Login(const std::string&,
                                                  const LoginCredentials&) override {
        return std::nullopt;
    }
};

class UploadTest : public runnertest::ResultsTest {
  protected:
    void SetUp() override {
        ResultsTest::SetUp();
        runner().SetSessionBackend(&ping_);
        Exec(user(),
             "insert into tav_tasklist (taskId, ftime, etime, isSubmit, taskType) "
             "values (42, '', '', 0, 1)");
    }
    void TearDown() override { runner().SetSessionBackend(nullptr); }

    std::string Progress(bool* pending = nullptr) {
        std::string json;
        const bool answer = runner().HasUploadJobsJson(json);
        if (pending) *pending = answer;
        return json;
    }
    std::filesystem::path Folder(const std::string& uuid) {
        return home().path() / "task_wav_up" / uuid;
    }
    // A published dubbing row with its file.
    void AddDubbing(const std::string& uuid, const std::string& item, int unitType) {
        Exec(user(),
             "insert into tav_filmsharedtrack (unitId, userId, publicName, publicType, "
             "fraction, taskTime, isPublished, isReady, sendData, unitType, resultUuid) "
             "values (1, 12, 'n', 0, 90, '', 1, 1, '" +
                 item + "', " + std::to_string(unitType) + ", '" + uuid + "')");
    }
    // Queues one task recording and finishes it while `block` keeps the finish from being
    // written (`unblock` ends that), then finishes it again.
    void FinishBlockedThenFree(const std::function<void()>& block,
                               const std::function<void()>& unblock) {
        WriteWav("w1");
        const std::string uuid = runner().SaveEvalScore("", 42, 5, 1, 1, 90, 0, 1);
        ASSERT_TRUE(runner().TaskWavSaveEx(uuid, 1, "a@w1@x@1@y"));
        ASSERT_TRUE(runner().SubmitTask(42));
        runner().GetNextUploadResultWavJson(0, "");
        const std::string id = QueryOne(user(), "select _ID from tav_uploadrecord");
        const std::string stem = uuid + "@12@a@w1@x@1@y";
        const std::string next = "{\"uploadid\":" + id + ",\"nextresultwav\":\"" + stem + "\" }";
        const std::string none = "{\"uploadid\":0,\"nextresultwav\":\"\" }";
        ASSERT_EQ(runner().GetNextUploadResultWavJson(0, ""), next);

        block();
        EXPECT_EQ(runner().GetNextUploadResultWavJson(std::stoi(id), stem), none);
        unblock();
        EXPECT_TRUE(std::filesystem::exists(Folder(uuid) / (stem + ".mp3")));
        EXPECT_EQ(Column(uuid, "isUploadedWav || '|' || sendData"), "1|a@w1@x@1@y");
        EXPECT_EQ(QueryOne(user(), "select uploadStatus from tav_uploadrecord"), "0");

        EXPECT_EQ(runner().GetNextUploadResultWavJson(0, ""), none);  // the queue is filled again
        EXPECT_EQ(runner().GetNextUploadResultWavJson(0, ""), next);
        EXPECT_EQ(runner().GetNextUploadResultWavJson(std::stoi(id), stem), none);
        EXPECT_EQ(Column(uuid, "isUploadedWav || '|' || sendData"), "3|");
        EXPECT_EQ(QueryOne(user(), "select uploadStatus from tav_uploadrecord"), "3");
        EXPECT_FALSE(std::filesystem::exists(Folder(uuid)));
    }
    FakePing ping_;
};

TEST_F(UploadTest, TaskRecordingsTravelTheWholeRoad) {
    WriteWav("w1");
    WriteWav("w2");
    const std::string uuid = runner().SaveEvalScore("", 42, 5, 1, 1, 90, 0, 1);
    const std::string items = "a@w1@x@1@y;b@w2@x@2@y";
    EXPECT_TRUE(runner().TaskWavSaveEx(uuid, 1, items));
    EXPECT_EQ(Column(uuid, "isLocalOnly || isUploadedWav || '|' || sendData"), "01|" + items);
    EXPECT_FALSE(runner().HasUploadJobs());  // not ready before the task is submitted
    ASSERT_TRUE(runner().SubmitTask(42));

    // First call on an empty queue: rebuilt, nothing handed out yet.
    EXPECT_EQ(runner().GetNextUploadResultWavJson(0, ""),
              "{\"uploadid\":0,\"nextresultwav\":\"\" }");
    EXPECT_TRUE(runner().HasUploadJobs());
    bool pending = false;
    const std::string size1 =
        std::to_string(std::filesystem::file_size(Folder(uuid) / (uuid + "@12@a@w1@x@1@y.mp3")));
    const std::string size2 =
        std::to_string(std::filesystem::file_size(Folder(uuid) / (uuid + "@12@b@w2@x@2@y.mp3")));
    runner().SetResultListChanged(1);
    EXPECT_EQ(Progress(&pending),
              "{\"totalupload\":2,\"uploaded\":0,\"totaluploadSize\":" +
                  std::to_string(std::stoll(size1) + std::stoll(size2)) +
                  ",\"uploadedSize\":0,\"uploadid\":0,\"speed\":0,\"showMsg\":1}");
    EXPECT_TRUE(pending);

    const std::string id1 =
        QueryOne(user(), "select _ID from tav_uploadrecord where wavItem = 'a@w1@x@1@y'");
    const std::string id2 =
        QueryOne(user(), "select _ID from tav_uploadrecord where wavItem = 'b@w2@x@2@y'");
    const std::string stem1 = uuid + "@12@a@w1@x@1@y";
    const std::string stem2 = uuid + "@12@b@w2@x@2@y";
    EXPECT_EQ(runner().GetNextUploadResultWavJson(0, ""),
              "{\"uploadid\":" + id1 + ",\"nextresultwav\":\"" + stem1 + "\" }");
    // Finishing the first file: its MP3 goes, the row keeps the other item.
    EXPECT_EQ(runner().GetNextUploadResultWavJson(std::stoi(id1), stem1),
              "{\"uploadid\":" + id2 + ",\"nextresultwav\":\"" + stem2 + "\" }");
    EXPECT_FALSE(std::filesystem::exists(Folder(uuid) / (stem1 + ".mp3")));
    EXPECT_EQ(Column(uuid, "isUploadedWav || '|' || sendData"), "2|b@w2@x@2@y");
    EXPECT_NE(Progress().find("\"uploaded\":1,"), std::string::npos);

    EXPECT_EQ(runner().GetNextUploadResultWavJson(std::stoi(id2), stem2),
              "{\"uploadid\":0,\"nextresultwav\":\"\" }");
    EXPECT_EQ(Column(uuid, "isUploadedWav || '|' || sendData"), "3|");
    EXPECT_FALSE(std::filesystem::exists(Folder(uuid)));  // removed once empty

    // The report that finds the batch complete closes it; the next one is empty.
    EXPECT_NE(Progress(&pending).find("\"totalupload\":2,\"uploaded\":2,"), std::string::npos);
    EXPECT_FALSE(pending);
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_uploadrecord where isDel = 0"), "0");
    EXPECT_EQ(Progress(&pending),
              "{\"totalupload\":0,\"uploaded\":0,\"totaluploadSize\":0,\"uploadedSize\":0,"
              "\"uploadid\":0,\"speed\":0,\"showMsg\":0}");
    EXPECT_FALSE(runner().HasUploadJobs());
    EXPECT_TRUE(runner().LoadResultWavList());
    EXPECT_EQ(runner().GetNextUploadResultWav(""), "");  // nothing left to queue
}

TEST_F(UploadTest, TaskWavSaveChecksNamesAndRowsBeforeTouchingFiles) {
    WriteFiller();
    const std::string uuid = runner().SaveEvalScore("", 42, 5, 1, 1, 90, 0, 1);
    std::filesystem::create_directories(Folder(uuid) / "sub");
    home().write("task_wav_up/" + uuid + "/old.mp3", "old");
    const std::string unknown = "0b0e7a4c-1111-4a4a-9a9a-0123456789ab";
    home().write("task_wav_up/" + unknown + "/keep.mp3", "keep");
    home().write("task_wav_up/keep.mp3", "keep");
    struct Case {
        std::string uuid;
        int flag;
        bool result;
    } cases[] = {
        {uuid, 0, false},  // flag 0
        {"..", 1, false},  // not a UUID
        {"../task_wav_up", 1, false},
        {unknown, 1, false},  // no row: its folder stays as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(runner().TaskWavSave(c.uuid, c.flag, "a@m@x@1@y"), c.result) << c.uuid;
    EXPECT_EQ(home().read("task_wav_up/" + unknown + "/keep.mp3"), "keep");
    EXPECT_EQ(home().read("task_wav_up/keep.mp3"), "keep");
    EXPECT_EQ(home().read("task_wav_up/" + uuid + "/old.mp3"), "old");

    // An item whose recording name leads elsewhere gets no file but stays in the list.
    EXPECT_TRUE(runner().TaskWavSave(uuid, 1, "a@m@x@1@y;b@../../blank@x@1@y"));
    EXPECT_FALSE(std::filesystem::exists(Folder(uuid) / "old.mp3"));
    EXPECT_TRUE(std::filesystem::is_directory(Folder(uuid) / "sub"));
    EXPECT_EQ(home().read("task_wav_up/" + uuid + "/" + uuid + "@12@a@m@x@1@y.mp3"), "FILLER-MP3");
    EXPECT_EQ(Column(uuid, "isLocalOnly || isUploadedWav || '|' || sendData"),
              "11|a@m@x@1@y;b@../../blank@x@1@y");
    EXPECT_TRUE(runner().TaskWavSave(uuid, 1, ""));
    EXPECT_EQ(Column(uuid, "isUploadedWav || '|' || sendData"), "0|");
}

// A task's recording that cannot be written (a full disk; here one the encoder cannot read)
// does not keep the others from the upload: they are listed and queued, the page is told that
// the save is not complete, and the one left out stays in temp/ to save again.
TEST_F(UploadTest, TaskRecordingsThatCannotBeWrittenLeaveTheOthersQueued) {
    WriteWav("w1");
    home().write("temp/w2.wav", "not a recording");
    const std::string uuid = runner().SaveEvalScore("", 42, 5, 1, 1, 90, 0, 1);
    EXPECT_FALSE(runner().TaskWavSaveEx(uuid, 1, "a@w1@x@1@y;b@w2@x@2@y"));
    EXPECT_EQ(Column(uuid, "isLocalOnly || isUploadedWav || '|' || sendData"), "01|a@w1@x@1@y");
    EXPECT_TRUE(std::filesystem::exists(home().path() / "temp" / "w2.wav"));
    ASSERT_TRUE(runner().SubmitTask(42));
    runner().GetNextUploadResultWavJson(0, "");
    EXPECT_NE(runner().GetNextUploadResultWav("").find(uuid + "@12@a@w1@x@1@y"), std::string::npos);

    // Saved again once the recording can be encoded: both are listed.
    WriteWav("w2");
    EXPECT_TRUE(runner().TaskWavSaveEx(uuid, 1, "a@w1@x@1@y;b@w2@x@2@y"));
    EXPECT_EQ(Column(uuid, "isUploadedWav || '|' || sendData"), "1|a@w1@x@1@y;b@w2@x@2@y");
}

TEST_F(UploadTest, HandOutNeverDeletesOutsideTheUploadFolder) {
    home().write("victim.mp3", "v");
    home().write("task_wav_up/victim.mp3", "v");
    for (const std::string& stem : {std::string("..@12@a@b@victim@d@e"),
                                    std::string("x/..@12@a@b@c@d@e"), std::string("a@b")}) {
        EXPECT_EQ(runner().GetNextUploadResultWav(stem), "") << stem;
    }
    EXPECT_EQ(home().read("victim.mp3"), "v");
    EXPECT_EQ(home().read("task_wav_up/victim.mp3"), "v");
}

TEST_F(UploadTest, GuardedTestScoresWaitWhileTheServerAnswers) {
    // Two ready results in database order: an ordinary one, a guarded one, another ordinary.
    Exec(user(),
         "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
         "fraction, taskTime, isLocalOnly, isReady, sendData, state, fileNo, isUploaded) "
         "values ('u1', 5, 1, 1, 0, 1, '', 0, 1, 'a@1@x@1@y', 0, 0, 0), "
         "('u2', 0, 1, 92, 0, 1, '', 0, 1, 'a@2@x@1@y', 0, 0, 0), "
         "('u3', 5, 1, 1, 0, 1, '', 0, 1, 'a@3@x@1@y', 0, 0, 0), "
         "('u4', 5, 1, 10, 0, 1, '', 0, 1, 'a@4@x@1@y', 0, 0, 0), "
         "('u5', -5, 1, 10, 0, 1, '', 0, 1, 'a@5@x@1@y', 0, 0, 0)");
    AddDubbing("d1", "a@d1@x@1@y", 1);
    AddDubbing("", "a@k2@x@1@y", 5);  // guarded dubbing, keyed by its second field
    struct Case {
        bool answers, hasTestScore;
        const char* queued;
    } cases[] = {
        {true, false, "u1"},  // each scan stops at its first guarded row (newest dubbing first)
        {false, false, "d1 k2 u1 u2 u3 u5"},  // server silent: guarded rows go too
        {true, true, "d1 k2 u1 u2 u3 u5"},    // test scores delivered: no ping needed
    };
    for (const Case& c : cases) {
        ping_.answers = c.answers;
        ping_.pings = 0;
        runner().SetHasUploadTestScore(c.hasTestScore);
        // The recordings of every row that may be queued (a finish deletes them).
        for (const std::string stem : {"u1@12@a@1@x@1@y", "u2@12@a@2@x@1@y", "u3@12@a@3@x@1@y",
                                       "u5@12@a@5@x@1@y", "d1@12@a@d1@x@1@y", "k2@12@a@k2@x@1@y"})
            home().write("task_wav_up/" + stem.substr(0, 2) + "/" + stem + ".mp3", "m");
        runner().LoadResultWavList();
        std::string queued;
        for (std::string stem = runner().GetNextUploadResultWav(""); !stem.empty();) {
            const std::string key = stem.substr(0, stem.find('@'));
            queued += (queued.empty() ? "" : " ") + key;
            // Finish it in the map only: the stem of a different user id finishes nothing
            // on disk or in rows the rebuild reads.
            stem = runner().GetNextUploadResultWav(stem);
        }
        EXPECT_EQ(queued, c.queued) << c.answers << c.hasTestScore;
        EXPECT_EQ(ping_.pings > 0, !c.hasTestScore);
        // Undo the finishing for the next case.
        Exec(user(),
             "update tav_resultlist set sendData = 'a@' || substr(resultUuid, 2) || '@x@1@y', "
             "isUploadedWav = 0");
        Exec(user(),
             "update tav_filmsharedtrack set sendData = CASE resultUuid WHEN 'd1' THEN "
             "'a@d1@x@1@y' ELSE 'a@k2@x@1@y' END");
    }
    // Upload records: one per queued item and batch.
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_uploadrecord where resultUuid = 'u1'"),
              "1");
    EXPECT_EQ(QueryOne(user(), "select type from tav_uploadrecord where resultUuid = 'k2'"), "5");
}

TEST_F(UploadTest, PendingWorkWithoutAQueue) {
    Exec(user(),
         "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
         "fraction, taskTime, isLocalOnly, isReady, state, fileNo, isUploaded) values "
         "('n', -4, 1, 3, 0, 1, '', 1, 1, 0, 0, 0)");
    EXPECT_FALSE(runner().HasUploadJobs());
    Exec(user(), "update tav_resultlist set objId = 0, type = 91");
    EXPECT_TRUE(runner().HasUploadJobs());
    Exec(user(), "delete from tav_resultlist");
    AddDubbing("d", "a@d@x@1@y", 1);
    Exec(user(), "update tav_filmsharedtrack set isPublished = 0");
    EXPECT_TRUE(runner().HasUploadJobs());

    // A half-finished batch is pending even with an empty queue; a complete guarded batch
    // clears the test-score flag.
    Exec(user(),
         "insert into tav_uploadrecord (resultUuid, wavItem, uploadTotal, uploadNow, "
         "uploadSpeed, uploadStatus, isDel, type) values ('k', 'i', 10, 4, 7, 1, 0, 1), "
         "('k', 'j', 20, 20, 0, 3, 0, 92)");
    bool pending = false;
    EXPECT_EQ(Progress(&pending),
              "{\"totalupload\":2,\"uploaded\":1,\"totaluploadSize\":30,\"uploadedSize\":24,"
              "\"uploadid\":1,\"speed\":7,\"showMsg\":0}");
    EXPECT_TRUE(pending);
    runner().SetHasUploadTestScore(true);
    Exec(user(), "update tav_uploadrecord set uploadStatus = 3");
    Progress(&pending);
    EXPECT_FALSE(pending);
    EXPECT_FALSE(runner().HasUploadTestScore());
}

TEST_F(UploadTest, DubbingFinishEmptiesItsRow) {
    AddDubbing("", "a@k9@x@99@y", 1);
    home().write("task_wav_up/k9/k9@12@a@k9@x@99@y.webm", "w");
    home().write("task_wav_up/k9/k9@12@a@k9@x@99@y.mp3", "m");
    runner().LoadResultWavList();
    const std::string id = QueryOne(user(), "select _ID from tav_uploadrecord");
    EXPECT_EQ(QueryOne(user(), "select uploadTotal from tav_uploadrecord"), "1");
    EXPECT_EQ(runner().GetNextUploadResultWavJson(0, ""),
              "{\"uploadid\":" + id + ",\"nextresultwav\":\"k9@12@a@k9@x@99@y\" }");
    // A wrong upload id marks nothing.
    runner().GetNextUploadResultWavJson(std::stoi(id) + 1, "k9@12@a@k9@x@99@y");
    EXPECT_EQ(QueryOne(user(), "select uploadStatus from tav_uploadrecord"), "0");
    EXPECT_EQ(QueryOne(user(), "select ifnull(sendData, 'null') from tav_filmsharedtrack"), "");
    EXPECT_EQ(home().read("task_wav_up/k9/k9@12@a@k9@x@99@y.webm"), "w");  // the webm stays
    EXPECT_EQ(home().read("task_wav_up/k9/k9@12@a@k9@x@99@y.mp3"), "");
}

// A finish that cannot be written deletes nothing: the recording and its item stay queued, and
// the next attempt finishes both.
TEST_F(UploadTest, AFinishThatCannotBeRecordedKeepsTheRecording) {
    // Another program holds the database.
    sql::Database other;
    FinishBlockedThenFree(
        [&] {
            ASSERT_TRUE(other.open((home().path() / "12.db").string()));
            Exec(other, "BEGIN EXCLUSIVE");
            user().setBusyTimeout(50);
        },
        [&] {
            Exec(other, "ROLLBACK");
            other.close();
            user().setBusyTimeout(sql::Database::kDefaultBusyTimeoutMs);
        });
}

// The result row and the upload record are finished together: when the row alone cannot be
// written, the record is not marked uploaded either.
TEST_F(UploadTest, AFinishWhoseRowCannotBeWrittenKeepsTheRecording) {
    FinishBlockedThenFree(
        [&] {
            Exec(user(),
                 "create trigger refuse_result before update on tav_resultlist "
                 "begin select raise(abort, 'refused'); end");
        },
        [&] { Exec(user(), "drop trigger refuse_result"); });
}

// When the upload record alone cannot be marked done, the result row keeps the item and the
// recording stays: a recording deleted with its record still queued would hold the batch open
// for good.
TEST_F(UploadTest, AFinishWhoseUploadRecordCannotBeWrittenKeepsTheRecording) {
    FinishBlockedThenFree(
        [&] {
            Exec(user(),
                 "create trigger refuse_record before update on tav_uploadrecord "
                 "begin select raise(abort, 'refused'); end");
        },
        [&] { Exec(user(), "drop trigger refuse_record"); });
}

// A dubbing's finish whose row cannot be written marks nothing and keeps its recording.
TEST_F(UploadTest, ADubbingFinishWhoseRowCannotBeWrittenKeepsTheRecording) {
    AddDubbing("", "a@k9@x@99@y", 1);
    home().write("task_wav_up/k9/k9@12@a@k9@x@99@y.mp3", "m");
    runner().LoadResultWavList();
    const std::string id = QueryOne(user(), "select _ID from tav_uploadrecord");
    ASSERT_EQ(runner().GetNextUploadResultWavJson(0, ""),
              "{\"uploadid\":" + id + ",\"nextresultwav\":\"k9@12@a@k9@x@99@y\" }");
    Exec(user(),
         "create trigger refuse_dubbing before update on tav_filmsharedtrack "
         "begin select raise(abort, 'refused'); end");
    runner().GetNextUploadResultWavJson(std::stoi(id), "k9@12@a@k9@x@99@y");
    Exec(user(), "drop trigger refuse_dubbing");
    EXPECT_EQ(QueryOne(user(), "select uploadStatus from tav_uploadrecord"), "0");
    EXPECT_EQ(QueryOne(user(), "select sendData from tav_filmsharedtrack"), "a@k9@x@99@y");
    EXPECT_EQ(home().read("task_wav_up/k9/k9@12@a@k9@x@99@y.mp3"), "m");
}

}  // namespace
