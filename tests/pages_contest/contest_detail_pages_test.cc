// The current and past contest detail pages: the event branch by the pupil's grade, the stage
// actions, the record link, and the stage address that comes back encrypted from the list.
#include "common/des_cipher.h"
#include "tests/pages_contest/contest_page_test.h"

namespace {

using contesttest::ActivityRow;
using contesttest::StageInfoRow;
using pagetest::Gbk;

// Renders the contest detail templates over rows placed in the activity tables and compares the
// markers that come out. The constructor writes one dump template per page, which has to happen
// before that page is rendered. A test then inserts activity and stage info rows that share a
// stageId, sets the runner's state, and renders with a query naming the activity and stage.
// Markers are read through text, or through has where an unset marker must be told from an empty
// one.
class ContestDetailTest : public contesttest::ContestPageTest {
  protected:
    ContestDetailTest() {
        WriteDumpTemplate("content_contestdetail.tpl");
        WriteDumpTemplate("content_contestdetailEx.tpl");
        WriteDumpTemplate("content_contestdetail_history.tpl");
    }
    static std::string EventUrl() { return TavRunner::ActivityEventPagePrefix() + "E7"; }
    // The address travels as hex text, so its own ? and & cannot be taken for query separators.
    // extra is appended as it stands and has to bring its leading &, as in "&banner=1".
    static std::string Query(int activityId, int stageId, const std::string& url,
                             const char* extra = "") {
        return "activityId=" + std::to_string(activityId) + "&stageId=" + std::to_string(stageId) +
               "&stageUrl=" + DesCipher::EncryptToHex(url) + extra;
    }
    void SetEventPages() {
        runner().SetActivityRankPage("https://event.example/rank");
        runner().SetActivityRulePage("https://event.example/rule");
        runner().SetActivityNoticePage("https://event.example/notice");
        runner().SetActivityScoreListPage("https://event.example/scores");
    }
};

TEST_F(ContestDetailTest, EventStageActionsFollowTheGradeListAndTheBanner) {
    AddActivity({.stageId = 4, .activityId = 2, .activityType = 1, .url = EventUrl()});
    AddStageInfo({.stageId = 4, .actionOneTitle = "One", .actionOneUrl = "one.html"});
    SetEventPages();
    struct Case {
        const char* grade;
        const char* info;
        // Chooses the leaderboard action of an eligible pupil: 2 gives the training title, 1 the
        // ranking title, 0 leaves the address marker unset, and 3 sets it with an empty title.
        int checkTrainInfo;
        const char* extra;
        const char* noNew;
        const char* rankTitle;  // nullptr: not set
    };
    // 高一 counts as grade 10, so both [7,8,9,10] and [10] admit it, while 高二 is not in the list. An
    // empty info and a gradeList that is a string instead of an array admit nobody. banner=1
    // switches the event branch off although the grade matches.
    const Case cases[] = {
        {"高一", R"({"gradeList":[7,8,9,10]})", 2, "", "0", "小伙伴训练情况"},
        {"高一", R"({"gradeList":[10]})", 1, "", "0", "活动排名"},
        {"高一", R"({"gradeList":[10]})", 0, "", "0", nullptr},
        {"高一", R"({"gradeList":[10]})", 3, "", "0", ""},
        {"高二", R"({"gradeList":[7,8,9,10]})", 2, "", "1", nullptr},
        {"高一", "", 2, "", "1", nullptr},
        {"高一", R"({"gradeList":"10"})", 2, "", "1", nullptr},
        {"高一", R"({"gradeList":[10]})", 2, "&banner=1", "1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.info) + c.extra + std::to_string(c.checkTrainInfo));
        runner().SetCurUserGradeName(Gbk(c.grade));
        runner().SetActivityInfo(c.info);
        runner().SetCheckTrainInfo(c.checkTrainInfo);
        const tavtest::RenderedPage page =
            Render("content_contestdetail.tpl", Query(2, 4, EventUrl(), c.extra));
        EXPECT_EQ(page.text("IS_NONEWKYDS"), c.noNew);
        EXPECT_EQ(page.text("STAGE_URL"), EventUrl());
        const bool eligible = std::string(c.noNew) == "0";
        // Presence is tested apart from the title, because an empty title can still go with a set
        // address, as it does for 3.
        EXPECT_EQ(page.has("ACTION_LEADERBORAD_URL"), c.rankTitle != nullptr);
        if (c.rankTitle) {
            EXPECT_EQ(page.text("ACTION_LEADERBORAD_TITLE"), Gbk(c.rankTitle));
        }
        EXPECT_EQ(page.text("ACTION_RULE_TITLE"), eligible ? Gbk("活动规则") : "");
        EXPECT_EQ(page.text("ACTION_PROMOTION_URL"),
                  eligible ? "https://event.example/notice" : "");
        EXPECT_EQ(page.text("ACTION_DUB_URL"), eligible ? "https://event.example/scores" : "");
        EXPECT_EQ(page.text("ACTION_DUB_TITLE"), eligible ? Gbk("活动记录") : "");
        // The stage actions only outside the event branch; type 1 keeps no second action.
        const bool banner = std::string(c.extra) == "&banner=1";
        // A pupil of the wrong grade gets neither set of actions: for 高二, IS_NONEWKYDS is 1 and
        // the first action is still empty, since only banner=1 brings back the stage's own one.
        EXPECT_EQ(page.text("ACTION_ONE_TITLE"), banner ? "One" : "");
        // An event address never replaces the first action's own address.
        EXPECT_EQ(page.text("ACTION_ONE_URL"), banner ? "one.html" : "");
    }
}

// Two stages of one activity carry the same four action texts and differ in activityType. Type 1
// takes the activity's address for the first action and drops the second; type 0 keeps both from
// the stage info row.
TEST_F(ContestDetailTest, StageActionsOfOrdinaryActivities) {
    AddActivity({.stageId = 1,
                 .activityId = 1,
                 .name = "Stage",
                 .description = "<i>d</i>",
                 .activityType = 1,
                 .status = 2,
                 .statusDesc = "On",
                 .isHot = true,
                 .url = "https://act.example/a?x=1&y=2",
                 .organizer = "Org",
                 .belongType = 3});
    AddStageInfo({.stageId = 1,
                  .actionOneTitle = "Go",
                  .actionOneUrl = "go.html",
                  .actionTwoTitle = "Two",
                  .actionTwoUrl = "two.html"});
    AddActivity({.stageId = 2, .activityId = 1, .activityType = 0});
    AddStageInfo({.stageId = 2,
                  .actionOneTitle = "Go",
                  .actionOneUrl = "go.html",
                  .actionTwoTitle = "Two",
                  .actionTwoUrl = "two.html",
                  .trainingType = 1,
                  .paramData = R"({"a":"b"})"});
    // Takes the activity id, then the stage id. Stage 1 of the same activity still has to report
    // 0, so joining counts per stage.
    runner().SetUserJoined(1, 2);

    const tavtest::RenderedPage typeOne =
        Render("content_contestdetailEx.tpl", "activityId=1&stageId=1");
    EXPECT_EQ(typeOne.text("IS_NONEWKYDS"), "1");
    EXPECT_EQ(typeOne.text("ACTION_ONE_URL"), "https://act.example/a?x=1&amp;y=2");
    EXPECT_EQ(typeOne.text("ACTION_ONE_TITLE"), "Go");
    EXPECT_EQ(typeOne.text("ACTION_TWO_URL"), "");
    EXPECT_EQ(typeOne.text("ACTION_TWO_TITLE"), "");
    EXPECT_EQ(typeOne.text("ACTION_DUB_URL"), "");
    EXPECT_EQ(typeOne.text("STAGE_NAME"), "Stage");
    EXPECT_EQ(typeOne.text("STAGE_STAGEDESC"), "&lt;i&gt;d&lt;/i&gt;");
    EXPECT_EQ(typeOne.text("STAGE_STATUS"), "2");
    EXPECT_EQ(typeOne.text("STAGE_STATUSDESC"), "On");
    EXPECT_EQ(typeOne.text("STAGE_IS_HOT"), "1");
    EXPECT_EQ(typeOne.text("STATE_BELONG_TYPE"), "3");
    EXPECT_EQ(typeOne.text("ACTIVITY_TYPE"), "1");
    EXPECT_EQ(typeOne.text("STAGE_IS_JOINED"), "0");
    EXPECT_EQ(typeOne.text("STAGE_ORGANIZER"), "Org");

    const tavtest::RenderedPage typeZero =
        Render("content_contestdetail.tpl", "activityId=1&stageId=2");
    EXPECT_EQ(typeZero.text("ACTION_ONE_URL"), "go.html");
    EXPECT_EQ(typeZero.text("ACTION_TWO_URL"), "two.html");
    EXPECT_EQ(typeZero.text("ACTION_TWO_TITLE"), "Two");
    EXPECT_EQ(typeZero.text("ACTION_DUB_TITLE"), Gbk("活动记录"));
    // The stored parameter is handed on with its quotes percent-encoded.
    EXPECT_EQ(typeZero.text("ACTION_DUB_URL"),
              "main_kydsdubmyupload_list.tpl?paramData={%22a%22:%22b%22}");
    EXPECT_EQ(typeZero.text("STAGE_IS_JOINED"), "1");
}

TEST_F(ContestDetailTest, MissingRowsNegativeIdsAndForeignAddresses) {
    // A negative id in either place gives an empty page. Zero is not rejected: the render without
    // a query further down works with stage 0.
    EXPECT_EQ(Render("content_contestdetail.tpl", "activityId=1&stageId=-1").html, "");
    EXPECT_EQ(Render("content_contestdetail.tpl", "activityId=-3&stageId=1").html, "");
    EXPECT_EQ(Render("content_contestdetail_history.tpl", "stageId=-1").html, "");

    // No activity row: type 1, so the (empty) activity address replaces the first action.
    AddStageInfo({.stageId = 0, .actionOneTitle = "T", .actionOneUrl = "one.html"});
    // With no query the stage id falls back to 0, which is why the stage info row has stageId 0.
    const tavtest::RenderedPage none = Render("content_contestdetail.tpl");
    EXPECT_FALSE(none.has("STAGE_NAME"));
    EXPECT_EQ(none.text("ACTION_ONE_URL"), "");
    EXPECT_EQ(none.text("ACTION_ONE_TITLE"), "T");
    EXPECT_EQ(none.text("STAGE_ID"), "0");
    EXPECT_EQ(none.text("STAGE_HAS_PIC"), "0");

    // An address that decrypts to another host is dropped: no event branch, no STAGE_URL.
    runner().SetActivityInfo(R"({"gradeList":[10]})");
    // Has the event path and, after the #, a complete genuine event address, so a plain search for
    // the prefix would accept it; the host has to decide. The grade list set above admits the
    // pupil, so the grade cannot be what keeps IS_NONEWKYDS at 1.
    const std::string foreign = "https://evil.example/tavGate/event/?eventCode=x#" + EventUrl();
    const tavtest::RenderedPage dropped = Render("content_contestdetail.tpl", Query(0, 0, foreign));
    EXPECT_EQ(dropped.text("STAGE_URL"), "");
    EXPECT_EQ(dropped.text("IS_NONEWKYDS"), "1");
    // XYZ is not hex and cannot be decrypted; the marker ends up empty just as for a foreign host.
    const tavtest::RenderedPage garbage = Render("content_contestdetail.tpl", "stageUrl=XYZ");
    EXPECT_EQ(garbage.text("STAGE_URL"), "");
}

// Past stages live in tables of their own, so both helpers get a table name here. The current
// tables stay empty, so the values can only come from the history ones. The type rule matches that
// of current stages: type 0 keeps both actions, type 1 puts the activity's address in the first
// and empties the second.
TEST_F(ContestDetailTest, PastStageShowsItsActions) {
    AddActivity(
        {.stageId = 5, .activityId = 2, .name = "Old", .activityType = 0, .statusDesc = "Done"},
        "tav_activityhistorylist");
    AddActivity({.stageId = 6, .activityId = 2, .activityType = 1, .url = "https://act.example/b"},
                "tav_activityhistorylist");
    AddStageInfo({.stageId = 5,
                  .actionOneTitle = "A",
                  .actionOneUrl = "a.html",
                  .actionTwoTitle = "B",
                  .actionTwoUrl = "b.html"},
                 "tav_activityhistorystageinfo");
    AddStageInfo({.stageId = 6,
                  .actionOneTitle = "A",
                  .actionOneUrl = "a.html",
                  .actionTwoTitle = "B",
                  .actionTwoUrl = "b.html"},
                 "tav_activityhistorystageinfo");
    const tavtest::RenderedPage zero =
        Render("content_contestdetail_history.tpl", "activityId=2&stageId=5");
    EXPECT_EQ(zero.text("STAGE_NAME"), "Old");
    EXPECT_EQ(zero.text("STAGE_STATUSDESC"), "Done");
    EXPECT_EQ(zero.text("ACTION_ONE_URL"), "a.html");
    EXPECT_EQ(zero.text("ACTION_TWO_URL"), "b.html");
    // The row does have a status, 1 by default, but the history page does not hand it on.
    EXPECT_FALSE(zero.has("STAGE_STATUS"));
    const tavtest::RenderedPage one =
        Render("content_contestdetail_history.tpl", "activityId=2&stageId=6");
    EXPECT_EQ(one.text("ACTION_ONE_URL"), "https://act.example/b");
    EXPECT_EQ(one.text("ACTION_ONE_TITLE"), "A");
    EXPECT_EQ(one.text("ACTION_TWO_URL"), "");
    EXPECT_EQ(one.text("ACTION_TWO_TITLE"), "");
}

}  // namespace
