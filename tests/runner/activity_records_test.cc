// ActivityRecords on its own, over real databases of a test host and a session that holds
// the pupil's city: the activity lookups and the stages joined.
#include "tavurin/runner/activity_records.h"

#include <gtest/gtest.h>

#include "fake_runner_host.h"
#include "tavurin/runner/runner_session.h"

namespace {

using tavtest::Exec;
using tavtest::QueryOne;

class ActivityRecordsTest : public runnertest::RecordsTest {
  protected:
    RunnerSession session_{[] { return int64_t{0}; }};
    // Declared after session_ because members are built in declaration order and this one takes
    // the session in its constructor.
    ActivityRecords activities_{host_, session_};
};

TEST_F(ActivityRecordsTest, LookupsCompareThePupilsCity) {
    tavtest::ScopedEnv activityHost("TAV_ACTIVITY_HOST", "event.example.test");
    tavtest::ScopedEnv activityUrl("TAV_ACTIVITY_URL", "");
    const std::string event = ActivityRecords::ActivityEventPagePrefix();
    ASSERT_EQ(event, "https://event.example.test/tavGate/event/?eventCode=");
    // Closes a row after its url: the name, two empty times and four zeros, so a row in the insert
    // spells out only its ids, city and url.
    const std::string rest = ", 'n', '', '', 0, 0, 0, 0)";
    Exec(user(),
         "insert into tav_activitylist (activityId, stageId, cityId, url, name, startTime, "
         "endTime, activityType, status, isHome, isHot) values "
         "(1, 1, '3301', '" +
             event + "42'" + rest + ", (1, 2, '9999', 'plain'" + rest);
    session_.Set(RunnerSession::Text::kUserCityId, "3301");
    // Stage 3 has no row. Its expected values show what a miss does to the outputs: sameCity is
    // cleared, while eventPage and url keep what the caller put there.
    const struct {
        int activity, stage;
        bool found, sameCity, eventPage;
        std::string url;
    } cases[] = {
        {1, 1, true, true, true, event + "42"},
        {1, 2, true, false, false, "plain"},
        {1, 3, false, false, true, "untouched"},
    };
    for (const auto& c : cases) {
        // Set afresh for each case, so that a value left alone can be told from one that was
        // written.
        bool sameCity = true, eventPage = true;
        std::string url = "untouched";
        EXPECT_EQ(activities_.HasActivityEx(c.activity, c.stage, sameCity, eventPage, url), c.found)
            << c.stage;
        EXPECT_EQ(sameCity, c.sameCity) << c.stage;
        EXPECT_EQ(eventPage, c.eventPage) << c.stage;
        EXPECT_EQ(url, c.url) << c.stage;
    }
    // Another city: the same stage is found, not as the pupil's.
    session_.Set(RunnerSession::Text::kUserCityId, "9999");
    // Starts false, so the first lookup has to set it; the true it leaves behind then has to be
    // cleared by the second.
    bool sameCity = false;
    EXPECT_TRUE(activities_.HasActivity(1, 2, sameCity));
    EXPECT_TRUE(sameCity);
    EXPECT_TRUE(activities_.HasActivity(1, 1, sameCity));
    EXPECT_FALSE(sameCity);
}

TEST_F(ActivityRecordsTest, AStageIsJoinedOnce) {
    EXPECT_FALSE(activities_.IsUserJoined(7, 3));
    EXPECT_TRUE(activities_.SetUserJoined(7, 3));
    // Joining again still answers true, and the count of 1 below shows that it added no second
    // row.
    EXPECT_TRUE(activities_.SetUserJoined(7, 3));
    EXPECT_TRUE(activities_.IsUserJoined(7, 3));
    // "7,3" is not "73," nor "7,31".
    EXPECT_FALSE(activities_.IsUserJoined(73, 0));
    EXPECT_FALSE(activities_.IsUserJoined(7, 31));
    EXPECT_EQ(QueryOne(user(),
                       "select count(*) || ':' || initValue from tav_initializeInfo where "
                       "initItem = 'joinActivity7,3'"),
              "1:true");
}

TEST_F(ActivityRecordsTest, WithoutADatabaseNothingIsFound) {
    runnertest::FakeRunnerHost renderer(home().dir());
    renderer.SetUser(12);
    renderer.mayOpen = false;
    ActivityRecords activities(renderer, session_);
    // Inserted through user(), not through the renderer host, so the lookup below fails for want
    // of a database and not for want of a row.
    Exec(user(),
         "insert into tav_activitylist (activityId, stageId, cityId, url, name, startTime, "
         "endTime, activityType, status, isHome, isHot) values "
         "(1, 1, '', 'u', 'n', '', '', 0, 0, 0, 0)");
    // Starts true to show that a failed lookup still clears it.
    bool sameCity = true;
    EXPECT_FALSE(activities.HasActivity(1, 1, sameCity));
    EXPECT_FALSE(sameCity);
    EXPECT_FALSE(activities.SetUserJoined(1, 1));
    EXPECT_FALSE(activities.IsUserJoined(1, 1));
}

}  // namespace
