// The outer dubbing pages and the play page of a finished dubbing.
#include "pages/dubbing/dubbing_frame_pages.h"

#include "tavurin/runner/tav_runner.h"
#include "tests/pages_dubbing/dubbing_page_test.h"

namespace {

using pagetest::Gbk;

// Renders the dubbing frame templates and the play templates with hand-written queries and
// compares the marker values that come out. Both page tests first write a dump template for each
// name, so one query can be checked against several templates that must agree. Single values are
// read with text(), option rows with cell(). The fixture adds nothing to its base, which logs the
// pupil in. The last test calls the score colour function directly, with no page around it.
class DubbingFramePagesTest : public dubtest::DubbingPageTest {};

TEST_F(DubbingFramePagesTest, OuterPageHandsTheExerciseOn) {
    const char* names[] = {"pop_dubbing.tpl",          "dub_detail.tpl",
                           "pop_zydubbing.tpl",        "pop_zykatonganswer.tpl",
                           "dub_album_detial_ifm.tpl", "pop_nkydsdubbing.tpl",
                           "pop_kydsdubbingEx.tpl",    "pop_dubbingExt.tpl",
                           "pop_zydubbingExt.tpl",     "pop_kydsdubbingnewExt.tpl"};
    for (const char* name : names) WriteDumpTemplate(name);
    runner().SetCartoonFilters({{"1", Gbk("男声")}}, {}, {{"2", "hard"}});
    struct Case {
        bool realTime;
        std::string query;
        const char* unitId;
        const char* unitType;
        const char* evalState;
        const char* objId;
    };
    // In the first row readUsetype=1 takes the unit from cartoonId (12), fixes the type at 131 and
    // yields 0 for evalState and objId although the query sends 2 and 5. The value 01 does not
    // count as 1, so unitId 7 and type 41 stand. With no evalState, the second row (order type 0)
    // yields 1 and the third (order type 1) yields 0; an evalState that is no number yields 0.
    const Case cases[] = {
        {false, "readUsetype=1&cartoonId=12&unitType=41&evalState=2&objId=5", "12", "131", "0",
         "0"},
        {false, "readUsetype=01&cartoonId=12&unitId=7&unitType=41&objId=5", "7", "41", "1", "5"},
        {true, "readUsetype=true&unitId=7&unitType=41", "7", "41", "0", ""},
        {true, "unitId=7&evalState=2", "7", "", "2", ""},
        {false, "unitId=7&evalState=x", "7", "", "0", ""},
    };
    for (const Case& c : cases) {
        // Set for each case, also back to 0, because the runner is shared by the renders of this
        // test.
        runner().SetCurUserOrderType(c.realTime ? 1 : 0);
        for (const char* name : names) {
            const tavtest::RenderedPage page = Render(name, c.query);
            EXPECT_EQ(page.text("UNIT_ID"), c.unitId) << name << " " << c.query;
            EXPECT_EQ(page.text("UNIT_TYPE"), c.unitType) << c.query;
            EXPECT_EQ(page.text("EVAL_STATE"), c.evalState) << c.query;
            EXPECT_EQ(page.text("OBJ_ID"), c.objId) << c.query;
        }
    }
    const tavtest::RenderedPage page = Render(
        "pop_dubbing.tpl",
        "name=%3Cb%3ETom%20%26%20Jerry&caller=a\"b&aobjId=3&score=88&resGroupId=9&paramData=p%3D1");
    // The name is percent-decoded before it is escaped, so %3C ends as &lt; and %26 comes back as
    // %26.
    EXPECT_EQ(page.text("CHARTOON_NAME"), "&lt;b&gt;Tom %26 Jerry");
    EXPECT_EQ(page.text("_CALLER_"), "a%22b");
    EXPECT_EQ(page.text("AOBHID"), "3");
    EXPECT_EQ(page.text("STAGESCORE"), "88");
    EXPECT_EQ(page.text("RESGROUP_ID"), "9");
    // Unlike the name, paramData keeps its percent form and can be put into another address as it
    // is.
    EXPECT_EQ(page.text("PARAM_DATA"), "p%3D1");
    EXPECT_EQ(page.text("ATASKID"), "");
    EXPECT_EQ(page.cell("UNIT_VOICETYPE_PARAM", 0, "UNIT_VOICETYPE_NAME"),
              Gbk("男") + "&nbsp;&nbsp;&nbsp;" + Gbk("声"));
    // The empty film type list set above leaves the whole marker out, not a marker with zero rows.
    EXPECT_FALSE(page.has("UNIT_FILMTYPE_PARAM"));
    EXPECT_EQ(page.cell("UNIT_DIFFICULTY_PARAM", 0, "UNIT_DIFFICULTY_VALUE"), "2");
}

TEST_F(DubbingFramePagesTest, PlayPageChoosesTheAddressTitleAndScoreColour) {
    const char* names[] = {"pop_dubbing_watch.tpl", "dubshare_play.tpl", "dubmyupload_play.tpl",
                           "pop_nkydsdubbing_play.tpl", "pop_kydsshowrecord.tpl"};
    for (const char* name : names) WriteDumpTemplate(name);
    struct Case {
        const char* query;
        const char* playUrl;
    };
    // An @ separates alternative addresses and the first part that is not empty wins; mydubFilm=98
    // keeps the text whole.
    const Case cases[] = {
        {"mp4File=http://a/1.mp4@http://a/2.mp4&mydubFilm=1", "http://a/1.mp4"},
        {"mp4File=http://a/1.mp4@http://a/2.mp4&mydubFilm=98", "http://a/1.mp4@http://a/2.mp4"},
        {"mp4File=@http://a/2.mp4", "http://a/2.mp4"},
        {"mp4File=@@", ""},
        {"mp4File=x\"onload", "x%22onload"},
        {"mp4File=x\"onload=y", ""},  // three parts: no pair
    };
    for (const Case& c : cases) {
        for (const char* name : names)
            EXPECT_EQ(Render(name, c.query).text("PLAY_URL"), c.playUrl) << name << c.query;
    }
    const tavtest::RenderedPage page = Render(
        "dubshare_play.tpl",
        "title=PGI+VG9t&subScore=85&suballScore=100&subcontent=a%3Cb&unitMp4=m.mp4&subunitType=3");
    // The title travels as Base64: PGI+VG9t decodes to <b>Tom, so the plus sign must survive the
    // query parsing.
    EXPECT_EQ(page.text("UNIT_TITLE"), "&lt;b&gt;Tom");
    EXPECT_EQ(page.text("UNIT_USERSOCRE"), "85");
    EXPECT_EQ(page.text("UNIT_ALLSOCRE"), "100");
    EXPECT_EQ(page.text("UNIT_SCORETYPE"), "fmt_green");
    EXPECT_EQ(page.text("UNIT_SUBTITLE"), "a&lt;b");
    EXPECT_EQ(page.text("PLAYMP4_URL"), "m.mp4");
    // Missing padding is accepted. QU carries 12 bits: 8 make the A, the 4 left over are dropped.
    EXPECT_EQ(Render("dubshare_play.tpl", "title=QUI").text("UNIT_TITLE"), "AB");
    EXPECT_EQ(Render("dubshare_play.tpl", "title=QU").text("UNIT_TITLE"), "A");
    EXPECT_EQ(Render("dubshare_play.tpl").text("UNIT_TITLE"), "");
}

TEST(ScoreColour, RatioBands) {
    // A ratio from 0 to 0.3 is red, above that up to 0.5 yellow, and the rest green. A total of 0,
    // a negative score and empty texts are green too.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"30", "100", "fmt_red"},   {"30.5", "100", "fmt_yellow"}, {"50", "100", "fmt_yellow"},
        {"51", "100", "fmt_green"}, {"0", "0", "fmt_green"},       {"5", "0", "fmt_green"},
        {"-1", "100", "fmt_green"}, {"0", "100", "fmt_red"},       {"", "", "fmt_green"},
    };
    for (const auto& [score, total, colour] : cases) {
        EXPECT_STREQ(tavdub::ScoreColour(score, total), colour) << score << "/" << total;
    }
}

}  // namespace
