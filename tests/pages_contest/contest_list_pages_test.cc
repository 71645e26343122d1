// The current and past contest lists: order by city, eligibility of the pupil's grade, the
// stage address handed on encrypted, the year window of past stages and stage pictures.
#include "common/des_cipher.h"
#include "tests/pages_contest/contest_page_test.h"

namespace {

using contesttest::ActivityRow;
using contesttest::StageInfoRow;
using pagetest::Gbk;

// Fills the current or past activity table, renders the matching list template and compares the
// STAGE_INFO rows cell by cell. Row order matters: the pupil's own city comes first, and within
// that the higher _ID, so tests either give ids or rely on the order of insertion. CUR_STAGE_ID
// has to name the first row, or be -1 when there is none. The pupil, with city c1 and a grade, is
// set up by the base fixture's constructor.
class ContestListTest : public contesttest::ContestPageTest {
  protected:
    ContestListTest() {
        WriteDumpTemplate("content_contestlist.tpl");
        WriteDumpTemplate("content_contestlist_history.tpl");
    }
};

TEST_F(ContestListTest, OwnCityFirstNewestFirstWithinTheCategory) {
    // The ids are neither in insertion order nor grouped by city. City c1 gives 9 and then 5, the
    // c2 row follows although its id 12 is higher, and id 20 is missing because its belongType is
    // 2, not the default 0.
    AddActivity({.id = 5, .stageId = 50, .activityId = 1});
    AddActivity({.id = 12, .stageId = 120, .activityId = 3, .cityId = "c2"});
    AddActivity({.id = 9, .stageId = 90, .activityId = 2});
    AddActivity({.id = 20, .stageId = 200, .activityId = 4, .belongType = 2});

    const tavtest::RenderedPage page = Render("content_contestlist.tpl");
    ASSERT_EQ(page.rows("STAGE_INFO").size(), 3u);
    const char* stages[] = {"90", "50", "120"};
    const char* loaded[] = {"1", "1", "0"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(page.cell("STAGE_INFO", i, "STAGE_ID"), stages[i]);
        EXPECT_EQ(page.cell("STAGE_INFO", i, "IS_LOADED"), loaded[i]);
    }
    EXPECT_EQ(page.text("CUR_STAGE_ID"), "90");
    EXPECT_EQ(page.text("BELONG_TYPE"), "0");

    const tavtest::RenderedPage other = Render("content_contestlist.tpl", "belongType=2");
    ASSERT_EQ(other.rows("STAGE_INFO").size(), 1u);
    EXPECT_EQ(other.text("CUR_STAGE_ID"), "200");

    const tavtest::RenderedPage none = Render("content_contestlist.tpl", "belongType=7");
    // An empty category still sets the marker, only without rows. The marker is left out
    // altogether when there is no pupil, as a later test checks.
    EXPECT_TRUE(none.has("STAGE_INFO"));
    EXPECT_TRUE(none.rows("STAGE_INFO").empty());
    EXPECT_EQ(none.text("CUR_STAGE_ID"), "-1");
}

TEST_F(ContestListTest, RowMarkersAndTheEncryptedStageAddress) {
    // The word before the prefix checks that a stage counts as an event one even when the address
    // is not at the start of the text.
    const std::string eventUrl = "see " + TavRunner::ActivityEventPagePrefix() + "E1";
    AddActivity({.stageId = 1,
                 .activityId = 1,
                 .name = "A<b>",
                 .startTime = Millis(2019, 1, 1),
                 .endTime = Millis(2019, 1, 31),
                 .isHot = true,
                 .url = eventUrl});
    AddActivity({.stageId = 2, .activityId = 1, .url = "https://example.org/x"});
    const tavtest::RenderedPage page = Render("content_contestlist.tpl");
    ASSERT_EQ(page.rows("STAGE_INFO").size(), 2u);
    // newest first: stage 2, then stage 1
    EXPECT_EQ(page.cell("STAGE_INFO", 1, "STAGE_IS_NEWKYDS"), "1");
    EXPECT_EQ(page.cell("STAGE_INFO", 0, "STAGE_IS_NEWKYDS"), "0");
    // Months are padded to two digits and days are not, hence 01.1.
    EXPECT_EQ(page.cell("STAGE_INFO", 1, "STAGE_TIMELINE"), "2019.01.1-2019.01.31");
    EXPECT_EQ(page.cell("STAGE_INFO", 1, "STAGE_NAME"), "A&lt;b&gt;");
    EXPECT_EQ(page.cell("STAGE_INFO", 1, "STAGE_IS_HOT"), "1");
    const std::string hex = page.cell("STAGE_INFO", 1, "STAGE_URL");
    EXPECT_EQ(hex.find("http"), std::string::npos);
    EXPECT_EQ(DesCipher::DecryptFromHex(hex), eventUrl);
    EXPECT_EQ(page.cell("STAGE_INFO", 0, "STAGE_HAS_PIC"), "0");
    EXPECT_EQ(page.cell("STAGE_INFO", 0, "STAGE_IMG_LOCAL"), "");
}

// Which stages are event ones follows the configured activity root; with none configured no
// stage is one, and an ordinary stage of the detail page keeps its own action links.
TEST_F(ContestListTest, EventMarkerFollowsTheConfiguredActivityRoot) {
    // Needed for the detail render at the end of each round, as the fixture's constructor writes
    // the list templates only.
    WriteDumpTemplate("content_contestdetailEx.tpl");
    AddActivity({.stageId = 1, .activityId = 1, .url = "https://act.example/a"});
    AddActivity({.stageId = 2,
                 .activityId = 1,
                 .url = "https://event.example.test/tavGate/event/?eventCode=E1"});
    AddActivity(
        {.stageId = 3, .activityId = 1, .url = "http://127.0.0.1:9/tavGate/event/?eventCode=E2"});
    AddActivity({.stageId = 4, .activityId = 2, .activityType = 1, .url = "https://act.example/b"});
    AddStageInfo({.stageId = 4, .actionOneTitle = "Go", .actionOneUrl = "go.html"});
    struct Case {
        const char* host;
        const char* root;
        const char* marks;  // STAGE_IS_NEWKYDS of stages 4, 3, 2, 1 (newest first)
    };
    // Marks read stage 4 first: "0010" marks stage 2, whose address is on the host, and "0100"
    // marks stage 3, on the local root. When both variables are set the root wins, and its
    // trailing slash makes no difference.
    const Case cases[] = {
        {"", "", "0000"},
        {"event.example.test", "", "0010"},
        {"", "http://127.0.0.1:9/", "0100"},
        {"", "http://127.0.0.1:9", "0100"},
        {"event.example.test", "http://127.0.0.1:9/", "0100"},  // the address the client uses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.root);
        // Declared inside the loop so that each round has its own pair. This also overrides the
        // host set by the base fixture, which the cases with an empty host depend on.
        tavtest::ScopedEnv host("TAV_ACTIVITY_HOST", c.host), root("TAV_ACTIVITY_URL", c.root);
        const tavtest::RenderedPage page = Render("content_contestlist.tpl");
        ASSERT_EQ(page.rows("STAGE_INFO").size(), 4u);
        std::string marks;
        for (size_t i = 0; i < 4; ++i) marks += page.cell("STAGE_INFO", i, "STAGE_IS_NEWKYDS");
        EXPECT_EQ(marks, c.marks);
        // eventPage starts as true, so the false expected after the call has to come from
        // HasActivityEx.
        bool sameCity = false, eventPage = true;
        std::string url;
        ASSERT_TRUE(runner().HasActivityEx(1, 1, sameCity, eventPage, url));
        EXPECT_FALSE(eventPage);
        const tavtest::RenderedPage detail =
            Render("content_contestdetailEx.tpl", "activityId=2&stageId=4");
        EXPECT_EQ(detail.text("ACTION_ONE_URL"), "https://act.example/b");
    }
}

TEST_F(ContestListTest, JoiningDependsOnGradeTypeStatusAndWhetherJoined) {
    struct Case {
        const char* grade;
        const char* groups;
        int activityType;
        int status;
        bool joined;
        const char* couldJoin;
        const char* isJoined;
    };
    // Joining needs type 0, status 1, no earlier joining, and the pupil's grade code as a whole
    // item of gradeIds. 一年级 is g1: it matches "g10,g1" but not "g10,g11", where g1 is only the
    // start of other codes. Entries with no gradeIds, or with a number there, are passed over. In
    // the last row the empty items of "g10,," must not match a pupil who has no code.
    const Case cases[] = {
        {"高一", R"([{"gradeIds":"g1,g10"}])", 0, 1, false, "1", "0"},
        {"一年级", R"([{"gradeIds":"g10,g1"}])", 0, 1, false, "1", "0"},
        {"一年级", R"([{"gradeIds":"g10,g11"}])", 0, 1, false, "0", "0"},
        {"一年级", R"([{"x":1},{"gradeIds":5},{"gradeIds":",g1,"}])", 0, 1, false, "1", "0"},
        {"高一", R"([{"gradeIds":"g10"}])", 1, 1, false, "0", "0"},  // event type
        {"高一", R"([{"gradeIds":"g10"}])", 0, 2, false, "0", "0"},  // not running
        {"高一", R"([{"gradeIds":"g10"}])", 0, 1, true, "0", "1"},   // joined already
        {"高一", R"({"gradeIds":"g10"})", 0, 1, false, "0", "0"},    // no array
        {"高一", "", 0, 1, false, "0", "0"},
        {"大学", R"([{"gradeIds":"g10,,"}])", 0, 1, false, "0", "0"},  // no grade code
    };
    // Each round gets fresh ids, activity 101 and stage 1 in the first, so a stage marked as
    // joined in one case cannot affect a later one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        ++n;
        Exec("DELETE FROM tav_activitylist");
        Exec("DELETE FROM tav_activitystageinfo");
        runner().SetCurUserGradeName(Gbk(c.grade));
        AddActivity({.stageId = n,
                     .activityId = 100 + n,
                     .activityType = c.activityType,
                     .status = c.status});
        AddStageInfo({.stageId = n, .resGroupList = c.groups});
        if (c.joined) runner().SetUserJoined(100 + n, n);
        const tavtest::RenderedPage page = Render("content_contestlist.tpl");
        ASSERT_EQ(page.rows("STAGE_INFO").size(), 1u);
        EXPECT_EQ(page.cell("STAGE_INFO", 0, "STAGE_COULD_JOIN"), c.couldJoin);
        EXPECT_EQ(page.cell("STAGE_INFO", 0, "STAGE_IS_JOINED"), c.isJoined);
    }
}

TEST_F(ContestListTest, StagePictureFromTheCacheOrTheWeb) {
    // The eight bytes are the PNG signature and the zeros are mere padding. fake.png has a
    // picture's name but not its content, so it tests that a picture is recognised by what it
    // holds.
    WriteFile("activity_img_dl/cached.png",
              std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0'));
    WriteFile("activity_img_dl/fake.png", "not a picture");
    AddActivity({.id = 3, .stageId = 3, .img = "http://pics.example/a/cached.png"});
    AddActivity({.id = 2, .stageId = 2, .img = "img/fake.png"});
    AddActivity({.id = 1, .stageId = 1, .img = "https://pics.example/missing.jpg"});
    const tavtest::RenderedPage page = Render("content_contestlist.tpl");
    ASSERT_EQ(page.rows("STAGE_INFO").size(), 3u);
    EXPECT_EQ(page.cell("STAGE_INFO", 0, "STAGE_HAS_PIC"), "1");
    EXPECT_EQ(page.cell("STAGE_INFO", 0, "STAGE_IMG_LOCAL"), "../activity_img_dl/cached.png");
    EXPECT_EQ(page.cell("STAGE_INFO", 0, "STAGE_IMG_WEB"), "");
    EXPECT_EQ(page.cell("STAGE_INFO", 1, "STAGE_HAS_PIC"), "0");
    // The local path is filled in even without a valid picture, and STAGE_HAS_PIC tells the two
    // apart. A relative address gets the server's base address in front; an absolute one stays as
    // it is.
    EXPECT_EQ(page.cell("STAGE_INFO", 1, "STAGE_IMG_LOCAL"), "../activity_img_dl/fake.png");
    EXPECT_EQ(page.cell("STAGE_INFO", 1, "STAGE_IMG_WEB"),
              runner().GetServerBaseUrl() + "img/fake.png");
    EXPECT_EQ(page.cell("STAGE_INFO", 2, "STAGE_IMG_WEB"), "https://pics.example/missing.jpg");
}

TEST_F(ContestListTest, WithoutAPupilTheListIsNotSet) {
    // Takes back the login made by the base constructor. The page is still served and hands the
    // category on, but STAGE_INFO is unset instead of empty.
    runner().CloseUserDatabase(0);
    const tavtest::RenderedPage page = Render("content_contestlist.tpl", "belongType=3");
    ASSERT_TRUE(page.served);
    EXPECT_FALSE(page.has("STAGE_INFO"));
    EXPECT_EQ(page.text("BELONG_TYPE"), "3");
    EXPECT_EQ(page.text("CUR_STAGE_ID"), "-1");
}

TEST_F(ContestListTest, PastStagesOfOneYearWindow) {
    SetNow(2020, 6, 1, 10, 0, 0);
    AddActivity({.stageId = 1, .endTime = Millis(2020, 3, 1)}, "tav_activityhistorylist");
    AddActivity({.stageId = 2, .endTime = Millis(2020, 12, 31, 23, 59, 59)},
                "tav_activityhistorylist");
    AddActivity({.stageId = 3, .endTime = Millis(2021, 1, 1)}, "tav_activityhistorylist");
    AddActivity({.stageId = 4, .cityId = "c9", .endTime = Millis(2020, 12, 1)},
                "tav_activityhistorylist");
    AddActivity({.stageId = 5, .endTime = Millis(2019, 5, 1)}, "tav_activityhistorylist");
    AddActivity({.stageId = 6, .endTime = Millis(2012, 5, 1)}, "tav_activityhistorylist");
    AddActivity({.stageId = 7, .endTime = Millis(2009, 12, 31)}, "tav_activityhistorylist");
    AddActivity({.stageId = 8, .endTime = Millis(2018, 12, 31, 23, 59, 59)},
                "tav_activityhistorylist");

    struct Case {
        const char* query;
        const char* year;
        std::vector<const char*> stages;
    };
    // The end time places a stage: all rows start in 2017 by default, yet 2017 lists none. With
    // 2020 as the current year, 2018 also takes in older stages, so stage 6 of 2012 appears there,
    // while stage 7, ending on the last day of 2009, is out. Stage 4 comes last in 2020 because it
    // belongs to another city.
    const Case cases[] = {
        {"", "2020", {"2", "1", "4"}},
        {"filterYear=2019", "2019", {"5"}},
        {"filterYear=2018", "2018", {"8", "6"}},  // two years back reaches to 2010
        {"filterYear=2017", "2017", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const tavtest::RenderedPage page = Render("content_contestlist_history.tpl", c.query);
        EXPECT_EQ(page.text("FILTER_YEAR"), c.year);
        ASSERT_EQ(page.rows("STAGE_INFO").size(), c.stages.size());
        for (size_t i = 0; i < c.stages.size(); ++i)
            EXPECT_EQ(page.cell("STAGE_INFO", i, "STAGE_ID"), c.stages[i]);
        EXPECT_EQ(page.text("CUR_STAGE_ID"), c.stages.empty() ? "-1" : c.stages[0]);
    }
}

}  // namespace
