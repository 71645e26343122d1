// The upload list on its own: the rebuild from the user's rows, the hand-out and finish of each
// file, the guard of test scores against the server's answer (its clock recorded), the batch
// progress with the process's flags, and the checks of the task recordings' saver.
#include "tavurin/runner/upload_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "common/string_util.h"
#include "fake_runner_host.h"
#include "fake_session_backend.h"
#include "tavurin/runner/runner_session.h"
#include "tavurin/runner/runner_settings.h"
#include "tests/support/db_rows.h"

namespace {

using tavtest::Exec;
using tavtest::QueryOne;

constexpr int64_t kNow = 1740877507;

class UploadListTest : public runnertest::HostTest {
  protected:
    UploadListTest()
        : session_([] { return kNow; }),
          list_(host_, settings_, session_, [this] { return backend_; }) {}

    // A ready, uploadable result row.
    void AddResult(const std::string& uuid, int objId, int type, const std::string& sendData) {
        Exec(user(),
             "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
             "fraction, taskTime, isLocalOnly, isReady, sendData, state, fileNo, isUploaded, "
             "isUploadedWav) values ('" +
                 uuid + "', " + std::to_string(objId) + ", 1, " + std::to_string(type) +
                 ", 0, 1, '', 0, 1, '" + sendData + "', 0, 0, 0, 1)");
    }
    // The recording of a stem, where the saver leaves it.
    void Record(const std::string& stem) {
        home().write("task_wav_up/" + stem.substr(0, stem.find('@')) + "/" + stem + ".mp3", "m");
    }
    // Every stem the list hands out, each finished in turn (a list that hands out more than a
    // hundred is one that never empties).
    std::string Drain() {
        std::string stems;
        int handedOut = 0;
        for (std::string stem = list_.NextUploadResultWav(0, "", false); !stem.empty();) {
            if (++handedOut > 100) {
                ADD_FAILURE() << "the list never empties: " << stem;
                break;
            }
            stems += (stems.empty() ? "" : " ") + stem;
            stem = list_.NextUploadResultWav(0, stem, false);
        }
        return stems;
    }

    RunnerSettings settings_;
    RunnerSession session_;
    SessionBackend* backend_ = nullptr;
    UploadList list_;
};

TEST_F(UploadListTest, TheRebuildQueuesTheUsersRowsAndEachFinishMovesOn) {
    AddResult("u2", 5, 1, "a@2@x@1@y;b@2@x@2@y");
    AddResult("u1", 5, 1, "a@1@x@1@y");
    AddResult("u3", 0, 1, "a@3@x@1@y");  // no task and not a test score: stays
    home().write("task_wav_up/u1/u1@12@a@1@x@1@y.mp3", "12345");
    // The first call on an empty list fills it and hands out nothing yet.
    EXPECT_EQ(list_.NextUploadResultWav(0, "", false), "");
    EXPECT_EQ(QueryOne(user(),
                       "select group_concat(resultUuid || ':' || uploadTotal, ' ') from "
                       "(select * from tav_uploadrecord order by _ID)"),
              "u2:0 u2:0 u1:5");
    Record("u2@12@a@2@x@1@y");
    Record("u2@12@b@2@x@2@y");
    EXPECT_TRUE(list_.HasUploadJobs());
    EXPECT_EQ(Drain(), "u1@12@a@1@x@1@y u2@12@a@2@x@1@y u2@12@b@2@x@2@y");
    EXPECT_EQ(QueryOne(user(),
                       "select group_concat(isUploadedWav || '|' || sendData, ' ') "
                       "from tav_resultlist where resultUuid in ('u1', 'u2')"),
              "3| 3|");
    EXPECT_FALSE(std::filesystem::exists(home().path() / "task_wav_up" / "u1"));

    // Cleared (shut-down): the next first call rebuilds from what the rows still hold.
    AddResult("u4", 5, 1, "c@4@x@1@y");
    Record("u4@12@c@4@x@1@y");
    EXPECT_TRUE(list_.LoadResultWavList());
    list_.Clear();
    EXPECT_EQ(list_.NextUploadResultWav(0, "", false), "");
    EXPECT_EQ(Drain(), "u4@12@c@4@x@1@y");
}

TEST_F(UploadListTest, TestScoresWaitWhileTheServerAnswersAndItsClockIsKept) {
    AddResult("u1", 5, 1, "a@1@x@1@y");
    AddResult("u2", 0, 92, "a@2@x@1@y");
    AddResult("u3", 5, 1, "a@3@x@1@y");
    runnertest::FakeSessionBackend backend;
    backend.online = true;
    backend.pingServerTime = kNow + 3600;
    struct Case {
        bool withBackend, online, testScoresDelivered;
        const char* queued;
    } cases[] = {
        {false, false, false, "u1 u2 u3"},  // no backend: nothing to ask, nothing waits
        {true, true, false, "u1"},          // the server answers: the scan stops at u2
        {true, false, false, "u1 u2 u3"},   // the server is silent
        {true, true, true, "u1 u2 u3"},     // the test scores are already delivered
    };
    for (const Case& c : cases) {
        backend_ = c.withBackend ? &backend : nullptr;
        backend.online = c.online;
        settings_.Set(RunnerSettings::Flag::kHasUploadTestScore, c.testScoresDelivered);
        for (const char* stem : {"u1@12@a@1@x@1@y", "u2@12@a@2@x@1@y", "u3@12@a@3@x@1@y"})
            Record(stem);
        list_.LoadResultWavList();
        std::string queued;
        for (const std::string& stem : StringUtil::Split(Drain(), " ", false))
            queued += (queued.empty() ? "" : " ") + stem.substr(0, stem.find('@'));
        // The finishes are undone for the next case.
        Exec(user(),
             "update tav_resultlist set sendData = 'a@' || substr(resultUuid, 2) || '@x@1@y', "
             "isUploadedWav = 0");
        EXPECT_EQ(queued, c.queued) << c.withBackend << c.online << c.testScoresDelivered;
    }
    EXPECT_EQ(backend.lastWebBase, host_.webBaseUrl);
    EXPECT_EQ(session_.GetServerTime(), kNow + 3600);
}

// A rebuild that waits for the server's answer on a guarded row holds up none of the calls
// that report or hand out uploads, and its list replaces the old one only once it is built.
TEST_F(UploadListTest, ARebuildWaitingForTheServerHoldsUpNoOtherCall) {
    AddResult("u1", 5, 1, "a@1@x@1@y");
    Record("u1@12@a@1@x@1@y");
    list_.LoadResultWavList();
    AddResult("u2", 0, 91, "a@2@x@1@y");  // a test score: the rebuild asks the server
    AddResult("u3", 5, 1, "a@3@x@1@y");
    class HeldPing : public runnertest::FakeSessionBackend {
      public:
        bool Ping(const std::string& webBase, int64_t& serverTime) override {
            entered.set_value();
            release.get_future().wait();
            return runnertest::FakeSessionBackend::Ping(webBase, serverTime);
        }
        std::promise<void> entered, release;
    } held;
    backend_ = &held;
    std::future<void> entered = held.entered.get_future();
    std::thread rebuild([this] { list_.LoadResultWavList(); });
    entered.wait();
    // While the server does not answer, the old list still reports and hands out its file.
    auto report = std::async(std::launch::async, [this] {
        std::string progress;
        return list_.HasUploadJobsJson(progress);
    });
    const bool answered = report.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the report waited for the server";
    auto next =
        std::async(std::launch::async, [this] { return list_.NextUploadResultWav(0, "", false); });
    const bool handedOut = next.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(handedOut) << "the hand-out waited for the server";
    held.release.set_value();
    rebuild.join();
    if (answered) {
        EXPECT_TRUE(report.get());
    }
    if (handedOut) {
        EXPECT_EQ(next.get(), "u1@12@a@1@x@1@y");
    }
    // The rebuilt list: the server answered, so the scan stopped at the test score.
    EXPECT_EQ(list_.NextUploadResultWav(0, "", false), "u1@12@a@1@x@1@y");
}

// A ping that the server holds until the test lets it answer; only the first ping is held.
class HeldPing : public runnertest::FakeSessionBackend {
  public:
    bool Ping(const std::string& webBase, int64_t& serverTime) override {
        if (++calls == 1) {
            entered.set_value();
            release.get_future().wait();
        }
        return runnertest::FakeSessionBackend::Ping(webBase, serverTime);
    }
    std::atomic<int> calls{0};
    std::promise<void> entered, release;
};

// The page finishes a file while a rebuild waits for the server on a test score: the rebuild
// read that file's row before the finish, and its list must not bring the file back. Here the
// recording is a .webm, which the finish of the JSON road keeps on the disk: handed out again,
// it would be uploaded twice. The page's loop, which asks with an empty stem until nothing
// is left, ends.
TEST_F(UploadListTest, AFileFinishedWhileARebuildWaitsForTheServerIsNeverHandedOutAgain) {
    const std::string first = "u1@12@a@1@x@1@y";
    AddResult("u1", 5, 1, "a@1@x@1@y");
    home().write("task_wav_up/u1/" + first + ".webm", "w");
    list_.LoadResultWavList();
    AddResult("u2", 0, 91, "a@2@x@1@y");  // a test score: the rebuild asks the server
    home().write("task_wav_up/u2/u2@12@a@2@x@1@y.mp3", "m");
    HeldPing held;
    held.online = true;  // answered: the scan stops at the test score
    backend_ = &held;
    std::future<void> entered = held.entered.get_future();
    std::thread rebuild([this] { list_.LoadResultWavList(); });
    const bool waiting = entered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ASSERT_TRUE(waiting);
    const std::string handedOut = list_.NextUploadResultWav(0, "", true);
    EXPECT_EQ(handedOut, "{\"uploadid\":1,\"nextresultwav\":\"" + first + "\" }");
    EXPECT_EQ(list_.NextUploadResultWav(1, first, true),
              "{\"uploadid\":0,\"nextresultwav\":\"\" }");
    // The page's next ask finds the list empty: it leaves the refill to the rebuild under way
    // instead of waiting for the server behind it.
    auto ask =
        std::async(std::launch::async, [this] { return list_.NextUploadResultWav(0, "", true); });
    const bool answered = ask.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the hand-out waited for the rebuild's server";
    held.release.set_value();
    if (answered) {
        EXPECT_EQ(ask.get(), "{\"uploadid\":0,\"nextresultwav\":\"\" }");
    }
    rebuild.join();

    // The page asks again and again (bounded here) with an empty stem, as after a failure.
    std::vector<std::string> stems;
    for (int round = 0; round < 6; ++round) {
        const std::string stem = list_.NextUploadResultWav(0, "", false);
        if (!stem.empty()) stems.push_back(stem);
    }
    EXPECT_TRUE(stems.empty()) << ::testing::PrintToString(stems);
    EXPECT_EQ(QueryOne(user(),
                       "select isUploadedWav || '|' || sendData from tav_resultlist where "
                       "resultUuid = 'u1'"),
              "3|");
    EXPECT_EQ(QueryOne(user(), "select uploadStatus from tav_uploadrecord where resultUuid = 'u1'"),
              "3");
}

// A queued item whose recording is gone (deleted on the disk) is never handed out: it is
// finished as its upload would have been (there is nothing to send), on both roads, and the
// page that asks again with an empty stem gets the file that is there.
TEST_F(UploadListTest, AHandOutNeverNamesAMissingRecording) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "stem");
        Exec(user(), "delete from tav_resultlist");
        Exec(user(), "delete from tav_uploadrecord");
        AddResult("u1", 5, 1, "a@1@x@1@y;b@1@x@2@y");  // the recording of a is gone
        AddResult("u2", 5, 1, "a@2@x@1@y");
        AddResult("u0", 5, 1, "four@fields@x@y");  // names no file that could be there
        home().write("task_wav_up/u1/u1@12@b@1@x@2@y.mp3", "m");
        home().write("task_wav_up/u2/u2@12@a@2@x@1@y.mp3", "m");
        list_.LoadResultWavList();
        const std::string expected =
            json ? "{\"uploadid\":2,\"nextresultwav\":\"u1@12@b@1@x@2@y\" }" : "u1@12@b@1@x@2@y";
        EXPECT_EQ(list_.NextUploadResultWav(0, "", json), expected);
        EXPECT_EQ(list_.NextUploadResultWav(0, "", json), expected);
        EXPECT_EQ(QueryOne(user(),
                           "select group_concat(resultUuid || ':' || isUploadedWav || '|' || "
                           "sendData, ' ') from tav_resultlist where resultUuid in ('u0', 'u1')"),
                  "u1:2|b@1@x@2@y u0:3|");
        // On the road of the upload records, the missing file's record is done as well.
        EXPECT_EQ(QueryOne(user(),
                           "select group_concat(wavItem || ':' || uploadStatus, ' ') "
                           "from tav_uploadrecord where resultUuid = 'u1'"),
                  json ? "a@1@x@1@y:3 b@1@x@2@y:0" : "a@1@x@1@y:0 b@1@x@2@y:0");
        EXPECT_EQ(Drain(), "u1@12@b@1@x@2@y u2@12@a@2@x@1@y");
    }
}

TEST_F(UploadListTest, TheProgressReportsTheBatchAndConsumesTheProcessFlags) {
    Exec(user(),
         "insert into tav_uploadrecord (resultUuid, wavItem, uploadTotal, uploadNow, "
         "uploadSpeed, uploadStatus, isDel, type) values ('k', 'i', 10, 4, 7, 1, 0, 1), "
         "('k', 'j', 20, 20, 0, 3, 0, 92)");
    settings_.SetResultListChanged(1);
    settings_.Set(RunnerSettings::Flag::kHasUploadTestScore, true);
    std::string progress;
    EXPECT_TRUE(list_.HasUploadJobsJson(progress));
    EXPECT_EQ(progress,
              "{\"totalupload\":2,\"uploaded\":1,\"totaluploadSize\":30,\"uploadedSize\":24,"
              "\"uploadid\":1,\"speed\":7,\"showMsg\":1}");
    EXPECT_EQ(settings_.ResultListChanged(), 0);
    EXPECT_TRUE(settings_.Is(RunnerSettings::Flag::kHasUploadTestScore));  // batch not done

    Exec(user(), "update tav_uploadrecord set uploadStatus = 3, uploadNow = uploadTotal");
    EXPECT_FALSE(list_.HasUploadJobsJson(progress));
    EXPECT_EQ(progress,
              "{\"totalupload\":2,\"uploaded\":2,\"totaluploadSize\":30,\"uploadedSize\":30,"
              "\"uploadid\":0,\"speed\":0,\"showMsg\":0}");
    // A complete batch ending in a test score: the scores are delivered.
    EXPECT_FALSE(settings_.Is(RunnerSettings::Flag::kHasUploadTestScore));
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_uploadrecord where isDel = 0"), "0");
}

TEST_F(UploadListTest, RecordingsAreSavedOnlyForAnExistingRowOfARealUuid) {
    const std::string uuid = "0b0e7a4c-1111-4a4a-9a9a-0123456789ab";
    home().write("task_wav_up/" + uuid + "/keep.mp3", "keep");
    EXPECT_FALSE(list_.SaveTaskWavs(uuid, 1, "a@m@x@1@y", false));  // no row
    EXPECT_EQ(home().read("task_wav_up/" + uuid + "/keep.mp3"), "keep");
    AddResult(uuid, 5, 1, "");
    Exec(user(), "update tav_resultlist set isLocalOnly = 1");
    EXPECT_FALSE(list_.SaveTaskWavs(uuid, 0, "a@m@x@1@y", false));  // flag 0
    EXPECT_FALSE(list_.SaveTaskWavs("..", 1, "a@m@x@1@y", false));
    EXPECT_TRUE(list_.SaveTaskWavs(uuid, 1, "", false));
    EXPECT_EQ(QueryOne(user(), "select isLocalOnly || isUploadedWav from tav_resultlist"), "10");
    EXPECT_TRUE(list_.SaveTaskWavs(uuid, 1, "", true));
    EXPECT_EQ(QueryOne(user(), "select isLocalOnly || isUploadedWav from tav_resultlist"), "00");
    EXPECT_EQ(list_.GetTaskUploadStatus(5), "[{\"id\":1,\"isUploaded\":0,\"isUploadedWav\":0}]");
    EXPECT_EQ(list_.GetTaskUploadStatus(6), "[]");
}

// A file finished while the user's database is closed (the pupil logged out during its upload)
// cannot be recorded as finished: its recording stays for the item its row still queues.
TEST_F(UploadListTest, AFinishWithoutTheUsersDatabaseKeepsTheRecording) {
    AddResult("u1", 5, 1, "a@1@x@1@y");
    home().write("task_wav_up/u1/u1@12@a@1@x@1@y.mp3", "m");
    list_.LoadResultWavList();
    ASSERT_EQ(list_.NextUploadResultWav(0, "", true),
              "{\"uploadid\":1,\"nextresultwav\":\"u1@12@a@1@x@1@y\" }");
    host_.SetUser(0);
    EXPECT_EQ(list_.NextUploadResultWav(1, "u1@12@a@1@x@1@y", true),
              "{\"uploadid\":0,\"nextresultwav\":\"\" }");
    EXPECT_EQ(home().read("task_wav_up/u1/u1@12@a@1@x@1@y.mp3"), "m");

    // Back again, the item is queued and finished with its recording.
    host_.SetUser(12);
    EXPECT_EQ(QueryOne(user(), "select isUploadedWav || '|' || sendData from tav_resultlist"),
              "1|a@1@x@1@y");
    EXPECT_EQ(list_.NextUploadResultWav(0, "", false), "");
    EXPECT_EQ(Drain(), "u1@12@a@1@x@1@y");
    EXPECT_EQ(QueryOne(user(), "select isUploadedWav || '|' || sendData from tav_resultlist"),
              "3|");
    EXPECT_FALSE(std::filesystem::exists(home().path() / "task_wav_up" / "u1"));
}

// The list belongs to the user whose rows filled it: after a change of pupil (a shared school
// computer) it hands out nothing of the former one, and a file of the former pupil finished
// meanwhile is neither recorded in the new pupil's database nor deleted.
TEST_F(UploadListTest, AnotherPupilNeitherGetsNorFinishesTheFormerPupilsFiles) {
    AddResult("u1", 5, 1, "a@1@x@1@y");
    AddResult("u2", 5, 1, "a@2@x@1@y");
    home().write("task_wav_up/u1/u1@12@a@1@x@1@y.mp3", "m");
    Record("u2@12@a@2@x@1@y");
    list_.LoadResultWavList();
    ASSERT_EQ(list_.NextUploadResultWav(0, "", false), "u1@12@a@1@x@1@y");

    host_.SetUser(13);
    AddResult("u1", 5, 1, "a@1@x@1@y");  // the same key in the new pupil's rows
    Record("u1@13@a@1@x@1@y");
    EXPECT_EQ(list_.NextUploadResultWav(0, "u1@12@a@1@x@1@y", false), "");
    EXPECT_EQ(home().read("task_wav_up/u1/u1@12@a@1@x@1@y.mp3"), "m");
    EXPECT_EQ(QueryOne(user(), "select isUploadedWav || '|' || sendData from tav_resultlist"),
              "1|a@1@x@1@y");
    EXPECT_EQ(list_.NextUploadResultWav(0, "", false), "");
    EXPECT_EQ(Drain(), "u1@13@a@1@x@1@y");  // rebuilt from the new pupil's rows only

    host_.SetUser(12);
    EXPECT_FALSE(list_.HasUploadJobs());  // the new pupil's list is not this one's
    EXPECT_EQ(list_.NextUploadResultWav(0, "", false), "");
    EXPECT_EQ(Drain(), "u1@12@a@1@x@1@y u2@12@a@2@x@1@y");
    EXPECT_FALSE(std::filesystem::exists(home().path() / "task_wav_up" / "u1"));
}

TEST_F(UploadListTest, WithoutAUserNothingIsQueuedOrSaved) {
    host_.SetUser(0);
    EXPECT_TRUE(list_.LoadResultWavList());
    EXPECT_FALSE(list_.HasUploadJobs());
    EXPECT_EQ(list_.NextUploadResultWav(0, "", true), "{\"uploadid\":0,\"nextresultwav\":\"\" }");
    std::string progress;
    EXPECT_FALSE(list_.HasUploadJobsJson(progress));
    EXPECT_EQ(list_.GetTaskUploadStatus(5), "[]");
}

}  // namespace
