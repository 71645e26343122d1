// The contest training home page (resource groups by grade, event activities by the grade
// list of the activity configuration) and the stage list of an event activity.
#include "tests/pages_contest/contest_page_test.h"

namespace {

using contesttest::ActivityRow;
using contesttest::StageInfoRow;
using pagetest::Gbk;

// Renders the contest training home page and the inner holiday page, with their input taken from
// two places. For an ordinary stage the groups come from the stage row in the database and are
// filtered by the pupil's grade. For an activity whose address holds the event prefix, the
// activity configuration set on the runner decides instead. Rows and configuration must be in
// place before Render, and since the runner keeps its state between renders in one test, the order
// of the steps inside a test matters.
class TrainingKydsTest : public contesttest::ContestPageTest {
  protected:
    TrainingKydsTest() {
        WriteDumpTemplate("main_trainingKyds.tpl");
        WriteDumpTemplate("main_trainingKydsHoliday_ifm.tpl");
    }
    // The prefix is asked from the runner and placed after an "x", so the page has to find it
    // inside the address and not just at its start.
    static std::string EventUrl() { return "x" + TavRunner::ActivityEventPagePrefix() + "E1"; }
};

TEST_F(TrainingKydsTest, OrdinaryStageListsTheGroupsOfThePupilsGrade) {
    AddActivity({.stageId = 3,
                 .activityId = 2,
                 .name = "Cup",
                 .startTime = Millis(2019, 1, 1),
                 .endTime = Millis(2019, 1, 31),
                 .organizer = "Org"});
    // The fixture's default pupil matches g10, which is in the first and third groups. The third
    // group has no id, which is what the RESGROUP_ID check below relies on.
    AddStageInfo(
        {.stageId = 3,
         .resGroupList =
             R"([{"id":11,"gradeIds":"g1,g10"},{"id":12,"gradeIds":"g11"},{"gradeIds":"g10"}])",
         .trainingType = 0});
    Exec("UPDATE tav_activitystageinfo SET areaTips = ?", {"Tip"});
    const tavtest::RenderedPage page = Render("main_trainingKyds.tpl", "activityId=2&stageId=3");
    // The month is padded to two digits but the day is not, so 1 January reads 2019.01.1.
    EXPECT_EQ(page.text("STAGE_TIPSEX"),
              "Cup" + Gbk(" 主办单位：") + "Org" + Gbk(" 大赛时间：") + "2019.01.1-2019.01.31");
    ASSERT_EQ(page.rows("STAGE_RESGROUP").size(), 2u);
    EXPECT_EQ(page.cell("STAGE_RESGROUP", 0, "URL_IFM"),
              "main_trainingKyds_ifm.tpl?activityId=2&stageId=3&groupId=11");
    // This row is the third group of the list, as the g11 group was passed over; its missing id is
    // shown as 0.
    EXPECT_EQ(page.cell("STAGE_RESGROUP", 1, "RESGROUP_ID"), "0");
    EXPECT_EQ(page.text("HAS_TRAINING"), "1");
    EXPECT_EQ(page.text("HAS_TRAININGEX"), "1");
    EXPECT_EQ(page.text("HAS_USER_RESGROUP"), "1");
    EXPECT_EQ(page.text("STAGE_TIPS"), "Tip");
    EXPECT_EQ(page.text("CUR_STAGE_ID"), "3");

    // Dubbing stages point to the dubbing inner page; a g11 pupil sees only group 12.
    Exec("UPDATE tav_activitystageinfo SET trainingType = 1");
    runner().SetCurUserGradeName(Gbk("高二"));
    const tavtest::RenderedPage dub = Render("main_trainingKyds.tpl", "activityId=2&stageId=3");
    ASSERT_EQ(dub.rows("STAGE_RESGROUP").size(), 1u);
    EXPECT_EQ(dub.cell("STAGE_RESGROUP", 0, "URL_IFM"),
              "main_trainingKydsDub_ifm.tpl?activityId=2&stageId=3&groupId=12");

    // No qualifying group: an empty list and no group for the pupil.
    runner().SetCurUserGradeName(Gbk("一年级") + "x");
    const tavtest::RenderedPage none = Render("main_trainingKyds.tpl", "activityId=2&stageId=3");
    // The marker is present with no rows. That differs from a closed stage, where the marker
    // itself is missing, so both checks are needed.
    EXPECT_TRUE(none.has("STAGE_RESGROUP"));
    EXPECT_TRUE(none.rows("STAGE_RESGROUP").empty());
    EXPECT_EQ(none.text("HAS_TRAINING"), "0");
    EXPECT_EQ(none.text("HAS_USER_RESGROUP"), "0");

    // Debug mode lists every group whatever the grade.
    runner().SetDebugMode(true);
    // The pupil's grade still matches no group at this point, so the three rows, including the one
    // without an id, come from debug mode alone.
    EXPECT_EQ(
        Render("main_trainingKyds.tpl", "activityId=2&stageId=3").rows("STAGE_RESGROUP").size(),
        3u);
}

TEST_F(TrainingKydsTest, ClosedStagesAndMissingRowsListNothing) {
    // The group would suit the default pupil, so it is the activity's status 2 that keeps the list
    // away.
    AddActivity({.stageId = 3, .activityId = 2, .status = 2});
    AddStageInfo({.stageId = 3, .resGroupList = R"([{"id":11,"gradeIds":"g10"}])"});
    // The queries stand for a closed activity, ids without rows, and no ids at all; the three must
    // give the same markers.
    for (const char* query : {"activityId=2&stageId=3", "activityId=9&stageId=9", ""}) {
        SCOPED_TRACE(query);
        const tavtest::RenderedPage page = Render("main_trainingKyds.tpl", query);
        EXPECT_FALSE(page.has("STAGE_RESGROUP"));
        EXPECT_EQ(page.text("HAS_TRAINING"), "0");
        // Here the last two flags stay 1. A pupil without a fitting group, as in the test above,
        // gets 0 for HAS_USER_RESGROUP instead.
        EXPECT_EQ(page.text("HAS_TRAININGEX"), "1");
        EXPECT_EQ(page.text("HAS_USER_RESGROUP"), "1");
    }
    // A negative activity id yields no page at all, not a page with an empty list.
    EXPECT_EQ(Render("main_trainingKyds.tpl", "activityId=-1&stageId=3").html, "");
    // Comes last because the renders above need the database. Without it HAS_TRAININGEX is not
    // written, while CUR_STAGE_ID still comes from the query.
    runner().CloseUserDatabase(0);
    const tavtest::RenderedPage closed = Render("main_trainingKyds.tpl", "stageId=4");
    EXPECT_FALSE(closed.has("HAS_TRAININGEX"));
    EXPECT_EQ(closed.text("HAS_USER_RESGROUP"), "1");
    EXPECT_EQ(closed.text("CUR_STAGE_ID"), "4");
}

TEST_F(TrainingKydsTest, EventStageFollowsTheActivityConfiguration) {
    AddActivity({.stageId = 5, .activityId = 4, .url = EventUrl()});
    const std::string notTaking = Gbk("本次活动你所在年级未参与下次参加吧！");
    // In every case below trainingEx is the opposite of training and userGroup equals training;
    // listed tells whether the group marker exists at all.
    struct Case {
        std::string info;
        const char* training;
        const char* trainingEx;
        const char* userGroup;
        std::string tips;
        bool listed;
    };
    // The default pupil is in grade 10, so [9,10] lists and [9] or an empty list does not. A
    // message is shown, HTML-escaped, when success is false; with success true it is ignored and
    // the missing grade list counts as not taking part. An empty or unreadable configuration lists
    // nothing and gives no tips.
    const Case cases[] = {
        {R"({"gradeList":[9,10]})", "1", "0", "1", "", true},
        {R"({"gradeList":[9]})", "0", "1", "0", notTaking, false},
        {R"({"gradeList":[]})", "0", "1", "0", notTaking, false},
        {R"({"success":false,"msg":"closed <now>"})", "0", "1", "0", "closed &lt;now&gt;", false},
        {R"({"success":true,"msg":"x"})", "0", "1", "0", notTaking, false},
        {"", "0", "1", "0", "", false},
        {"not json", "0", "1", "0", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        runner().SetActivityInfo(c.info);
        const tavtest::RenderedPage page =
            Render("main_trainingKyds.tpl", "activityId=4&stageId=5");
        EXPECT_EQ(page.text("HAS_TRAINING"), c.training);
        EXPECT_EQ(page.text("HAS_TRAININGEX"), c.trainingEx);
        EXPECT_EQ(page.text("HAS_USER_RESGROUP"), c.userGroup);
        EXPECT_EQ(page.text("STAGE_TIPS"), c.tips);
        EXPECT_EQ(page.has("STAGE_RESGROUP"), c.listed);
        if (c.listed) {
            // An event stage has no groups of its own in the database, so its row points to the
            // holiday page with group 0.
            EXPECT_EQ(page.cell("STAGE_RESGROUP", 0, "URL_IFM"),
                      "main_trainingKydsHoliday_ifm.tpl?activityId=4&stageId=5&groupId=0");
        }
    }
}

TEST_F(TrainingKydsTest, HolidayStagesLockStateScoresAndServiceAddresses) {
    // The stages differ in times: 3, 1, 0, missing and 2. The last one has a count although the
    // stage before it has none, which tests the order rule of the lock.
    runner().SetActivityInfo(
        R"({"api":{"resURL":"https://a.example/res","resultURL":"https://a.example/r",
        "resultUpdateURL":"https://a.example/u","stageCacheQueryURL":"https://a.example/q","stageCacheURL":"https://a.example/c"},
        "stageList":[{"id":1,"eventId":7,"num":1,"times":3,"userScore":100,"score":100},
                     {"id":2,"eventId":7,"num":2,"times":1,"userScore":60,"score":100},
                     {"id":3,"eventId":7,"num":3,"times":0,"userScore":61.5,"score":100},
                     {"id":4,"eventId":7,"num":4,"userScore":45,"score":50},
                     {"id":5,"num":5,"times":2,"userScore":0,"score":0}]})");
    const tavtest::RenderedPage page =
        Render("main_trainingKydsHoliday_ifm.tpl", "activityId=4&stageId=5&groupId=0");
    ASSERT_EQ(page.rows("UNIT_INFO").size(), 5u);
    // A stage is open when those before it are trained. Stages 1 and 2 are done, so stage 3 is
    // open though untrained. Stage 4 stays locked, and so does stage 5 in spite of its 2 times,
    // since the run of trained stages broke at stage 3.
    const char* lock[] = {"1", "1", "1", "0", "0"};
    const char* done[] = {"1", "1", "0", "0", "0"};
    // 100 and 0 are written without decimals and the other scores with one, so 60 becomes 60.0.
    const char* user[] = {"100", "60.0", "61.5", "45.0", "0"};
    // The class follows the share of the full score, not the points: 45 of 50 is 90% and green,
    // while 60 of 100 is red and 61.5 of 100 yellow. A full score of 0 gives no share, and the
    // cell is left unset.
    const char* cls[] = {"fmt_green", "fmt_red", "fmt_yellow", "fmt_green", "<unset>"};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.cell("UNIT_INFO", i, "UNIT_LOCKTYPE"), lock[i]);
        EXPECT_EQ(page.cell("UNIT_INFO", i, "UNIT_HAVEDONE"), done[i]);
        EXPECT_EQ(page.cell("UNIT_INFO", i, "UNIT_USER_ALLSCORE"), user[i]);
        EXPECT_EQ(page.cell("UNIT_INFO", i, "UNIT_ALLSCORE_TYPE"), cls[i]);
        EXPECT_EQ(page.cell("UNIT_INFO", i, "UNIT_CURRENTINDEX"), std::to_string(i));
    }
    EXPECT_EQ(page.cell("UNIT_INFO", 3, "UNIT_ALLSCORE"), "50.0");
    EXPECT_EQ(page.cell("UNIT_INFO", 4, "UNIT_EVENTID"), "0");
    // The scores are strings in the same form as in the cells, while num stays a number.
    EXPECT_EQ(
        page.text("JSON_STR"),
        R"([{"allscore":"100","userScore":"100","num":1},{"allscore":"100","userScore":"60.0","num":2},)"
        R"({"allscore":"100","userScore":"61.5","num":3},{"allscore":"50.0","userScore":"45.0","num":4},)"
        R"({"allscore":"0","userScore":"0","num":5}])");
    EXPECT_EQ(page.text("GROUP_NORESULT"), "noresult");
    EXPECT_EQ(page.text("STAGE_ID"), "5");
    EXPECT_EQ(page.text("USER_ID"), "1001");
    // Rendering the page is what stores the addresses of the api part on the runner, so these
    // checks must follow the render.
    EXPECT_EQ(runner().GetActivityResUrl(), "https://a.example/res");
    EXPECT_EQ(runner().GetActivityStageCacheQueryUrl(), "https://a.example/q");
    EXPECT_EQ(runner().GetActivityStageCacheUrl(), "https://a.example/c");

    // All trained: every stage done; an empty configuration keeps the stored addresses.
    runner().SetActivityInfo(R"({"stageList":[{"times":1},{"times":2}]})");
    const tavtest::RenderedPage all = Render("main_trainingKydsHoliday_ifm.tpl");
    EXPECT_EQ(all.cell("UNIT_INFO", 1, "UNIT_HAVEDONE"), "1");
    runner().SetActivityInfo("");
    const tavtest::RenderedPage empty = Render("main_trainingKydsHoliday_ifm.tpl");
    EXPECT_FALSE(empty.has("UNIT_INFO"));
    EXPECT_EQ(empty.text("JSON_STR"), "[]");
    // The last two configurations had no api part, so this address still dates from the first
    // render of the test.
    EXPECT_EQ(runner().GetActivityResUrl(), "https://a.example/res");
}

}  // namespace
