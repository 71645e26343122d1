// Outer pages of the contest pop-ups (query keys handed on, texts kept inert, the signed-in
// user in place of a query's) and the sample pages with fixed draws.
#include <deque>

#include "pages/contest/contest_support.h"
#include "tests/pages_contest/contest_page_test.h"

namespace {

using pagetest::Gbk;

// Renders the outer pages of the contest pop-ups and the sample pages, and compares their markers.
// The sample pages take their figures from a random source that can be replaced for the current
// thread. FixDraws puts a queue of chosen numbers there, so a test has to call it before Render
// and list the numbers in the order in which the page draws them. The constructor writes the dump
// templates of all the pages used here.
class ContestPopupTest : public contesttest::ContestPageTest {
  protected:
    ContestPopupTest() {
        for (const char* name :
             {"pop_kydsreading.tpl", "kydsreading.tpl", "pop_kydsreading_level2.tpl",
              "kydsreading_level2.tpl", "pop_kydsdubbing.tpl", "pop_kydsdubbingoldExt.tpl",
              "pop_kydstaotiEx.tpl", "pop_kydstest_answer.tpl", "main_kydsleaderboard_list.tpl",
              "main_kydspromotion_list.tpl", "main_kydsrecord_list.tpl"}) {
            WriteDumpTemplate(name);
        }
    }
    // Clears the replaced source, which is set for the thread and not for the fixture, so that it
    // does not outlive the test.
    ~ContestPopupTest() override { tavcontest::SetThreadSampleRandom({}); }

    // The sample pages draw these values in turn (then 0).
    void FixDraws(std::deque<int> draws) {
        // The lambda is kept after this function returns, and copies of it must go on drawing from
        // one queue, hence the shared pointer. It also lets a lambda that is not mutable pop
        // values.
        auto queue = std::make_shared<std::deque<int>>(std::move(draws));
        tavcontest::SetThreadSampleRandom([queue] {
            if (queue->empty()) return 0;
            const int v = queue->front();
            queue->pop_front();
            return v;
        });
    }
};

TEST_F(ContestPopupTest, QueryKeysReachTheirMarkersByType) {
    struct Case {
        const char* page;
        const char* marker;
        const char* query;
        const char* expected;
    };
    // Where a page takes a key as text, 007 stays 007 and a missing key gives an empty marker.
    // Where it takes a number, 007 becomes 7, 1x becomes 1, and x1 or a missing key becomes 0.
    // userId=999 is ignored in favour of the logged-in user 1001.
    const Case cases[] = {
        {"pop_kydsreading.tpl", "STAGE_ID", "stageId=007", "007"},
        {"kydsreading.tpl", "UPLOAD_AUDIO", "uploadAudio=1x", "1"},
        {"pop_kydsreading.tpl", "SHOW_SCORE", "showScore=x1", "0"},
        {"pop_kydsreading.tpl", "RESGROUP_ID", "", ""},
        {"pop_kydsreading_level2.tpl", "STAGE_ID", "stageId=007", "007"},
        {"kydsreading_level2.tpl", "CLAUSE_ID", "cId=3", "3"},
        {"pop_kydsdubbing.tpl", "STAGE_ID", "stageId=007", "7"},
        {"pop_kydsdubbingoldExt.tpl", "RES_GROUP_ID", "resGroupId=12", "12"},
        {"pop_kydsdubbing.tpl", "PARAM_DATA", R"(paramData={"a":1})", "{%22a%22:1}"},
        {"pop_kydstest_answer.tpl", "STAGE_ID", "stageId=007", "7"},
        {"pop_kydstest_answer.tpl", "RES_ID", "", "0"},
        {"pop_kydstest_answer.tpl", "RESULT", "result=ok", "ok"},
        {"pop_kydstaotiEx.tpl", "STAGESCORE", "score=88.5", "88.5"},
        {"pop_kydstaotiEx.tpl", "USER_ID", "userId=999", "1001"},
        // A caller value cannot end an attribute or a script string of the page.
        {"pop_kydsreading.tpl", "_CALLER_", "caller=a\"><script>", "a%22%3E%3Cscript%3E"},
        {"pop_kydstaotiEx.tpl", "_CALLER_", "caller=x'y", "x%27y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.query);
        const tavtest::RenderedPage page = Render(c.page, c.query);
        ASSERT_TRUE(page.served);
        EXPECT_EQ(page.text(c.marker), c.expected);
    }
    // The user name is escaped for HTML, unlike the caller values above, which are
    // percent-encoded.
    runner().SetCurUserName("Tom<b>");
    EXPECT_EQ(Render("pop_kydsdubbing.tpl").text("USER_NAME"), "Tom&lt;b&gt;");
}

TEST_F(ContestPopupTest, ReadingPageListsStoredPlaylists) {
    EXPECT_FALSE(Render("pop_kydsreading.tpl").has("PLAYLIST_INFO"));
    for (const char* id : {"p3", "p1", "p2"})
        Exec("INSERT INTO tav_playlist (playListId, playListName) VALUES (?, ?)",
             {id, std::string("N") + id});
    const tavtest::RenderedPage page = Render("pop_kydsreading.tpl");
    ASSERT_EQ(page.rows("PLAYLIST_INFO").size(), 3u);
    // Rows keep the order of insertion, p3, p1, p2; sorting by id would put p1 first.
    EXPECT_EQ(page.cell("PLAYLIST_INFO", 0, "PLAYLIST_ID"), "p3");
    EXPECT_EQ(page.cell("PLAYLIST_INFO", 2, "PLAYLIST_NAME"), "Np2");
}

TEST_F(ContestPopupTest, LeaderboardWithFixedDraws) {
    // The queue holds 182 numbers: one for the school mode, one for each of the 180 rows, and one
    // for the pupil's own standing. A last draw of 3 comes out as joined with rank 4, while the 0
    // of the second render gives not joined and "/".
    std::deque<int> draws{1};  // several schools
    for (int i = 0; i < 180; ++i) draws.push_back(i);
    draws.push_back(3);  // joined
    FixDraws(draws);
    runner().SetCurUserName("Ann");
    const tavtest::RenderedPage page = Render("main_kydsleaderboard_list.tpl");
    EXPECT_EQ(page.text("IS_SAMPLE"), "1");
    EXPECT_EQ(page.text("LB_IS_MULTISCHOOL"), "1");
    const tmpl::loop& rows = page.rows("LEADERBORAD_INFO");
    ASSERT_EQ(rows.size(), 180u);
    EXPECT_EQ(tavtest::Cell(rows[0], "LB_ID"), "01");
    EXPECT_EQ(tavtest::Cell(rows[9], "LB_ID"), "10");
    EXPECT_EQ(tavtest::Cell(rows[179], "LB_ID"), "180");
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(tavtest::Cell(rows[i], "LB_TEXTCOLOR"), i == 1 ? "leaderborad_text_color" : "");
        // The expected text is what Cell gives for a marker missing from the row. With several
        // schools the class is left out; with one school, further down, the class is filled and
        // the area is left out.
        EXPECT_EQ(tavtest::Cell(rows[i], "LB_CLASS"), "<unset>");
    }
    // Row 4 drew 3: the fourth sample pupil.
    EXPECT_EQ(tavtest::Cell(rows[3], "LB_TRAINNUM"), "201");
    EXPECT_EQ(tavtest::Cell(rows[3], "LB_GRADE"), Gbk("四年级"));
    EXPECT_EQ(page.rows("LEADERBORADAREA_INFO").size(), 5u);
    EXPECT_EQ(page.rows("LEADERBORADGRADE_INFO").size(), 6u);
    EXPECT_EQ(page.cell("LEADERBORADCLASS_INFO", 0, "LB_SELECTCLASSTEXTCOLOR"), "textcolor");
    EXPECT_EQ(page.cell("LEADERBORADCLASS_INFO", 1, "LB_SELECTCLASSTEXTCOLOR"), "");
    EXPECT_EQ(page.text("LB_IS_JOINED"), "1");
    EXPECT_EQ(page.text("LB_RANKING"), "4");
    EXPECT_EQ(page.text("LB_CURUSERNAME"), "Ann");

    FixDraws({0});  // one school, every row sample 0, not joined
    const tavtest::RenderedPage one = Render("main_kydsleaderboard_list.tpl");
    EXPECT_EQ(one.cell("LEADERBORAD_INFO", 7, "LB_CLASS"), Gbk("一班"));
    EXPECT_EQ(one.cell("LEADERBORAD_INFO", 7, "LB_AREA"), "<unset>");
    EXPECT_EQ(one.text("LB_IS_JOINED"), "0");
    EXPECT_EQ(one.text("LB_RANKING"), "/");
    EXPECT_EQ(one.text("LB_SHOWSTUNUM"), "");
}

TEST_F(ContestPopupTest, PromotionTipsFollowTheDraws) {
    // Each render takes one number, so a single queue set before the loop serves the four tips in
    // turn: 4 not promoted, 5 not entered, 6 promoted, 7 no tip.
    FixDraws({4, 5, 6, 7});
    const char* tips[] = {"(未晋级，下次加油哦!)", "(未参赛，下次记得来参加哦!)",
                          "(你已晋级，好棒!)", ""};
    for (const char* tip : tips) {
        const tavtest::RenderedPage page = Render("main_kydspromotion_list.tpl");
        EXPECT_EQ(page.text("LB_TIP"), Gbk(tip));
        EXPECT_EQ(page.text("IS_SAMPLE"), "1");
        EXPECT_EQ(page.text("LB_PROMOTIONURL"), "");  // no address nobody configured
        EXPECT_EQ(page.text("LB_CURUSERNAME"), "");
    }
    // Set only after the loop, whose rounds expect an empty address. The first queue is used up by
    // then, so a new one follows.
    tavtest::ScopedEnv promotion(
        "TAV_PROMOTION_URL", "https://res.example/res/154831963712169/index.html?tdsourcetag=a");
    FixDraws({4});
    EXPECT_EQ(Render("main_kydspromotion_list.tpl").text("LB_PROMOTIONURL"),
              "https://res.example/res/154831963712169/index.html?tdsourcetag=a");
}

TEST_F(ContestPopupTest, RecordListScoresAndColours) {
    // level 1: 15/30 red, 16/30 yellow, 0/40 red; sum 31 yellow
    // level 2: 24/30 yellow, 25/30 green, 1/40 red; sum 50 yellow
    // level 3: 29/30 green, 22/30 yellow (from 52), 0/40; sum 51 green
    FixDraws({15, 16, 0, 24, 25, 1, 29, 52, 0});
    SetNow(2019, 4, 2, 8, 5, 9);
    const tavtest::RenderedPage page = Render("main_kydsrecord_list.tpl", "anything=1");
    const tmpl::loop& levels = page.rows("KYDSRECORD_INFO");
    // Twenty levels of three parts take 60 numbers. Nine are given, so from level 4 on each part
    // draws 0.
    ASSERT_EQ(levels.size(), 20u);
    EXPECT_EQ(tavtest::Cell(levels[0], "HW_CONTENT"), Gbk("第 1 关"));
    EXPECT_EQ(tavtest::Cell(levels[19], "HW_ID"), "20");
    // The fixed clock stands at 08:05:09; the seconds are left out.
    EXPECT_EQ(tavtest::Cell(levels[0], "HW_TIME"), "2019-04-02 08:05");
    struct Expect {
        const char* sum;
        const char* sumClass;
        const char* classes[3];
    };
    // A part of 30 is red at 15, yellow at 16 and 24, and green at 25. The sum has a scale of its
    // own: 50 of 100 is still yellow and 51 is already green.
    const Expect expect[] = {{"31", "fmt_yellow", {"fmt_red", "fmt_yellow", "fmt_red"}},
                             {"50", "fmt_yellow", {"fmt_yellow", "fmt_green", "fmt_red"}},
                             {"51", "fmt_green", {"fmt_green", "fmt_yellow", "fmt_red"}},
                             {"0", "fmt_red", {"fmt_red", "fmt_red", "fmt_red"}}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tavtest::Cell(levels[i], "HW_UNIT_SCORE"), expect[i].sum);
        EXPECT_EQ(tavtest::Cell(levels[i], "HW_UNIT_ALLSCORE"), "100");
        EXPECT_EQ(tavtest::Cell(levels[i], "HW_SCORE_TYPE"), expect[i].sumClass);
        const tmpl::loop* parts = levels[i].at("KYDSRECORD_SUB_INFO").nested_loop();
        ASSERT_TRUE(parts && parts->size() == 3u);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(tavtest::Cell((*parts)[k], "HW_SUB_SCORE_TYPE"), expect[i].classes[k]);
        EXPECT_EQ(tavtest::Cell((*parts)[2], "HW_SUB_CONTENT"), Gbk("看图说话/模仿朗读"));
        EXPECT_EQ(tavtest::Cell((*parts)[0], "HW_SUB_REWORDTYPE"), "1");
        EXPECT_EQ(tavtest::Cell((*parts)[1], "HW_SUB_REWORDTYPE"), "0");
        EXPECT_EQ(tavtest::Cell((*parts)[2], "HW_SUB_UNIT_ALLSCORE"), "40");
        // Searching backwards from position 0 can only match at the start, so a result of 0 means
        // that the address begins with this prefix. The rest of it is not compared.
        EXPECT_EQ(
            tavtest::Cell((*parts)[0], "HW_SUB_UNIT_MP4").rfind("http://webapps/film_wav_dl/", 0),
            0u);
    }
}

}  // namespace
