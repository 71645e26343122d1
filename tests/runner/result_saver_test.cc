// ResultSaver and the points manager it is handed, built over a fake host without a runner:
// the rows take the host's time, user and database, a task handed in is rewarded once with the
// host's session identity, and the daily login point follows the manager's own clock.
#include "tavurin/runner/result_saver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_runner_host.h"
#include "tavurin/runner/integral_manager.h"
#include "tests/support/read_refusal.h"

namespace {

using tavtest::Exec;
using tavtest::QueryOne;

class ResultSaverAloneTest : public runnertest::HostTest {
  protected:
    std::string Column(const std::string& uuid, const std::string& column) {
        return QueryOne(
            user(), "select " + column + " from tav_resultlist where resultUuid = '" + uuid + "'");
    }

    int64_t now_ = 1740877507;  // 2025-03-02 09:05:07 in China Standard Time
    IntegralManager points_{host_, [this] { return now_; }};
    ResultSaver saver_{host_, points_};
};

TEST_F(ResultSaverAloneTest, RowsTakeTheHostsTimeUserAndDatabase) {
    host_.SetTimeText("20240101120000");
    const std::string uuid = saver_.SaveEvalScore("", 0, 7, 1, 3, 88.5, 0, 1);
    ASSERT_EQ(uuid.size(), 36u) << uuid;
    EXPECT_EQ(Column(uuid, "taskTime || ' ' || fraction || ' ' || isReady"),
              "20240101120000 88.5 1");
    // The same UUID names the same row again, with the time of the later save.
    host_.SetTimeText("20240101130000");
    EXPECT_EQ(saver_.SaveEvalScore(uuid, 0, 7, 1, 3, 90, 0, 1), uuid);
    EXPECT_EQ(Column(uuid, "taskTime || ' ' || fraction"), "20240101130000 90.0");
    EXPECT_EQ(Count("tav_resultlist"), "1");

    // The exam result's recordings are named by the host's user and found in its program
    // folder; a missing recording is replaced by the filler.
    host_.SetUser(31);
    home().write("blank.mp3", "FILLER-MP3");
    const std::string exam = saver_.SaveQytkScore("", 0, 9, 31, 1, 77, 0, 2, "a@r1@x@1@y");
    ASSERT_EQ(exam.size(), 36u) << exam;
    EXPECT_EQ(home().read("task_wav_up/" + exam + "/" + exam + "@31@a@r1@x@1@y.mp3"), "FILLER-MP3");
}

TEST_F(ResultSaverAloneTest, WithoutAnOpenDatabaseNothingIsWrittenAnywhere) {
    runnertest::FakeRunnerHost nobody;  // nobody logged in: the per-user database stays closed
    nobody.appDir = home().dir();
    nobody.SetUser(0);
    IntegralManager points(nobody, [] { return int64_t{0}; });
    ResultSaver saver(nobody, points);
    home().write("blank.mp3", "FILLER-MP3");
    EXPECT_EQ(saver.SaveEvalScore("", 0, 1, 1, 1, 1, 0, 1), "");
    EXPECT_EQ(saver.SaveZhuanxiangTestScore("given", 5, 1, "r", 1, "a", 3), "");
    EXPECT_EQ(saver.SaveQytkScore("", 0, 9, 31, 1, 77, 0, 2, "a@r1@x@1@y"), "");
    EXPECT_FALSE(saver.SubmitTask(42));
    EXPECT_FALSE(saver.SubmitActivityTask(12, 3, 7));
    // No recordings were prepared for a result that cannot be stored.
    EXPECT_FALSE(std::filesystem::exists(home().path() / "task_wav_up"));
}

// A result whose row could not be looked up was stored as a second row of the same result, and
// a store error became "" without a word. Now the save fails, nothing is added, and standard
// error tells of it once however often the pupil tries again.
TEST_F(ResultSaverAloneTest, AResultThatCannotBeStoredIsToldOnceAndNotAddedAgain) {
    const std::string uuid = saver_.SaveEvalScore("", 0, 7, 1, 3, 88.5, 0, 1);
    ASSERT_EQ(uuid.size(), 36u) << uuid;
    ::testing::internal::CaptureStderr();
    {
        tavtest::ReadRefusal refusal(user(), "tav_resultlist");
        for (int attempt = 0; attempt < 3; ++attempt)
            EXPECT_EQ(saver_.SaveEvalScore(uuid, 0, 7, 1, 3, 90, 0, 1), "");
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const std::string told = "the result is not stored: select from tav_resultlist";
    const size_t first = errors.find(told);
    ASSERT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find(told, first + 1), std::string::npos) << errors;
    EXPECT_EQ(Count("tav_resultlist"), "1");
    EXPECT_EQ(Column(uuid, "fraction"), "88.5");
    // Readable again, the save lands on the one row.
    EXPECT_EQ(saver_.SaveEvalScore(uuid, 0, 7, 1, 3, 90, 0, 1), uuid);
    EXPECT_EQ(Count("tav_resultlist"), "1");
}

TEST_F(ResultSaverAloneTest, AHandedInTaskIsRewardedOnceWithTheSessionsIdentity) {
    Exec(user(),
         "insert into tav_tasklist (taskId, ftime, etime, isSubmit, taskType) "
         "values (42, '', '', 0, 1)");
    saver_.SaveEvalScore("", 42, 1, 1, 1, 80, 0, 1);
    saver_.SaveEvalScore("", 43, 1, 1, 1, 80, 0, 1);
    EXPECT_FALSE(saver_.SubmitTask(41));
    EXPECT_TRUE(saver_.SubmitTask(42));
    EXPECT_TRUE(saver_.SubmitTask(42));
    EXPECT_EQ(Count("tav_resultlist", "isReady = 1"), "1");
    EXPECT_EQ(QueryOne(user(),
                       "select count(*) || ' ' || type || ' ' || integral || ' ' || createTime || "
                       "' ' || uuid || ' ' || tavAccessToken from tav_integalRecord"),
              "1 3 5.0 20250302090507 login-uuid tav-token");
}

TEST_F(ResultSaverAloneTest, TheDailyLoginPointFollowsTheManagersClock) {
    EXPECT_TRUE(points_.OnLogin());
    now_ += 3600;  // later the same day
    EXPECT_TRUE(points_.OnLogin());
    EXPECT_EQ(Count("tav_integalRecord", "type = 1"), "1");
    now_ += 86400;  // the next day, whatever the host's time text says
    EXPECT_TRUE(points_.OnLogin());
    EXPECT_EQ(Count("tav_integalRecord", "type = 1"), "2");
}

}  // namespace
