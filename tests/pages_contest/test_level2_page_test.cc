// The contest test level-2 page: the unit's node tree, recording slots, section scores and
// evaluation texts from list.xml; the stored result, the joined flag and the evaluation switch.
#include <rapidjson/document.h>

#include "pages/template_page_factory.h"
#include "tests/pages_contest/contest_page_test.h"

namespace {

// Renders the level-2 test page from its dumped template and compares the markers it fills with
// expected text. A test first prepares what the page reads, a list.xml in the package folder,
// database rows or a runner switch, and then calls Page(), because a page that is already rendered
// does not change. One test covers a unit with a package, another a unit without one whose result
// and joined flag come from the database. The last test renders nothing and asks the page factory
// about a list of template names.
class TestLevel2Test : public contesttest::ContestPageTest {
  protected:
    TestLevel2Test() { WriteDumpTemplate("pop_kydstest_level2.tpl"); }
    // The extra text is appended directly to the fixed query, so it must begin with "&". The fixed
    // fileId t1 names the package folder, and activityId 12 comes back in TEST_ID_MARK.
    tavtest::RenderedPage Page(const std::string& extra = "") {
        return Render("pop_kydstest_level2.tpl",
                      "stageId=7&activityId=12&resGroupId=2&resId=5&fileId=t1" + extra);
    }
};

// Section A1 has one time in three parts and one in two, and one of its items carries a recording.
// The last item of B has no score. The line break inside the requirement belongs to the string,
// and the REQUIREMENT check below depends on it.
constexpr char kList[] =
    R"(<xml><videoUrl>v 1.mp4</videoUrl><overlayUrl></overlayUrl><answerUrl>ans.html</answerUrl>
<reportUrl></reportUrl><unitName>Unit</unitName><playBeep>true</playBeep>
<sections>
 <section><secId>A1</secId><secName>One</secName><stime>0:01:30</stime><etime>1:30</etime><items>
  <item><itemId>3</itemId><itemName>I3</itemName><itemScore>2.5</itemScore><stime>0:00:01</stime><etime>0:00:02</etime>
   <mp3Recs><mp3Rec><recId>2</recId><stime>0:00:01</stime><etime>0:00:05</etime><evalType>read</evalType></mp3Rec></mp3Recs></item>
  <item><itemId>4</itemId><itemName>I4</itemName><itemScore>1.5</itemScore></item></items></section>
 <section><secId>B</secId><secName>Two</secName><items>
  <item><itemId>1</itemId><itemScore>4</itemScore></item><item><itemId>2</itemId></item></items></section>
</sections>
<evaluation><requirement>Say "it"
now</requirement><item><level>good</level><proposals><proposal>a "b"</proposal></proposals></item></evaluation></xml>)";

TEST_F(TestLevel2Test, UnitStructureFromThePackage) {
    WriteFile("unit_zip_dl/AcitivityRes/t1/list.xml", kList);
    const tavtest::RenderedPage page = Page();
    // The mark is the activity id added to a fixed base: 1073741824 + 12 = 1073741836.
    EXPECT_EQ(page.text("TEST_ID_MARK"), std::to_string(1073741824 + 12));
    EXPECT_EQ(page.text("PLAY_BEEP"), "1");
    EXPECT_EQ(page.text("VIDEO_URL"), "tavapp://webapps/unit_zip_dl/AcitivityRes/t1/v 1.mp4");
    // An empty overlay address stays empty and does not turn into the bare folder address. An
    // empty report address, checked below, leaves its marker out altogether.
    EXPECT_EQ(page.text("OVERLAY_URL"), "");
    EXPECT_EQ(page.text("ANSWER_URL"), "../unit_zip_dl/AcitivityRes/t1/ans.html");
    EXPECT_FALSE(page.has("REPORT_URL"));
    // A1 gives 2.5 + 1.5 = 4 and B gives 4 plus nothing for its item without a score, so the total
    // is 8.
    EXPECT_EQ(page.text("TOTAL_SCORE"), "8");
    EXPECT_EQ(
        page.text("JSON_SECTION"),
        R"([{"secId":"A1","secName":"One","secScore":4.0},{"secId":"B","secName":"Two","secScore":4.0}])");
    // The record id joins section, item and recording numbers: A1, 3 and 2 become A1.3.2. Times
    // become whole seconds, so 0:00:05 is 5.
    EXPECT_EQ(page.text("JSON_MP3RECS"),
              R"([{"recId":"A1.3.2","stime":1,"etime":5,"evalType":"read","mp3":""}])");
    rapidjson::Document nodes;
    const std::string text = page.text("JSON_ZNODES");
    nodes.Parse(text.c_str());
    ASSERT_TRUE(nodes.IsArray());
    ASSERT_EQ(nodes.Size(), 7u);
    const int ids[] = {1, 2, 3, 4, 5, 6, 7};
    // Nodes are numbered depth first from the root, whose parent is 0. Node 2 is section A1 with
    // items 3 and 4, and node 5 is section B with items 6 and 7.
    const int parents[] = {0, 1, 2, 2, 1, 5, 5};
    for (rapidjson::SizeType i = 0; i < 7; ++i) {
        EXPECT_EQ(nodes[i]["id"].GetInt(), ids[i]);
        EXPECT_EQ(nodes[i]["pId"].GetInt(), parents[i]);
    }
    // The three-part time 0:01:30 is 60 + 30 = 90 seconds, while the two-part 1:30 is not read as
    // a time and gives -1.
    EXPECT_EQ(nodes[1]["stime"].GetInt(), 90);
    EXPECT_EQ(nodes[1]["etime"].GetInt(), -1);
    EXPECT_EQ(std::string(nodes[2]["itemId"].GetString()), "A1.3");
    // The two texts are escaped differently: the requirement loses its line break and gets
    // backslashes before its quotes, while the proposal gets HTML entities.
    EXPECT_EQ(page.text("REQUIREMENT").find('\n'), std::string::npos);
    EXPECT_NE(page.text("REQUIREMENT").find(R"(\")"), std::string::npos);
    EXPECT_NE(page.text("PROPOSAL").find("&quot;"), std::string::npos);
}

TEST_F(TestLevel2Test, StoredResultJoinedFlagAndSwitch) {
    // The row's keys line up with the fixed query of Page(): objId is the negated stage id 7,
    // unitId the activity id 12, type the group 2 and actionType the resource 5.
    Exec(
        "INSERT INTO tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
        "taskTime, isLocalOnly,"
        " isReady, state, fileNo, isUploaded) VALUES ('u-1', -7, 12, 2, 5, 77.5, '20190101000000', "
        "0, 1, 0, 0, 0)");
    contesttest::ActivityRow row{.stageId = 7, .activityId = 12};
    AddActivity(row);
    // The statement has no condition and changes the rows already there, so it must come after
    // AddActivity.
    Exec("UPDATE tav_activitylist SET isJoined = 1");
    // Rendered before the switch is set, to show that the marker is 0 until then.
    EXPECT_EQ(Page().text("IFLY_ACTIVITY_ENABLE"), "0");
    runner().SetXfSpeechEvaluationForActivityEnable(true);
    const tavtest::RenderedPage page = Page("&caller=x\"y");
    EXPECT_EQ(page.text("IFLY_ACTIVITY_ENABLE"), "1");
    EXPECT_EQ(page.text("RESULT_SCORE"), "77.5");
    EXPECT_EQ(page.text("RESULT_UUID"), "u-1");
    EXPECT_EQ(page.text("IS_JOINED"), "1");
    EXPECT_EQ(page.text("_CALLER_"), "x%22y");
    // No package: empty lists and none of the package markers.
    EXPECT_EQ(page.text("JSON_ZNODES"), "[]");
    EXPECT_EQ(page.text("JSON_MP3RECS"), "[]");
    EXPECT_FALSE(page.has("PLAY_BEEP"));
    // This query carries no activityId, so the mark is the bare base with nothing added.
    const tavtest::RenderedPage foreign = Render("pop_kydstest_level2.tpl", "fileId=..");
    EXPECT_EQ(foreign.text("JSON_ZNODES"), "[]");
    EXPECT_EQ(foreign.text("TEST_ID_MARK"), "1073741824");
}

// Asks just whether the factory knows a name; no template is written or rendered here. The name is
// streamed into the check so that a failure tells which one is not served.
TEST_F(TestLevel2Test, EveryContestTemplateNameIsServed) {
    for (const char* name : {"content_contestlist.tpl",
                             "content_contestdetail.tpl",
                             "content_contestdetailEx.tpl",
                             "content_contestlist_history.tpl",
                             "content_contestdetail_history.tpl",
                             "main_trainingKyds.tpl",
                             "main_trainingKyds_ifm.tpl",
                             "main_trainingKydsDub_ifm.tpl",
                             "pop_kydstest_level2.tpl",
                             "pop_kydstest_answer.tpl",
                             "pop_kydsdubbing.tpl",
                             "pop_kydsdubbingoldExt.tpl",
                             "pop_kydsdubbing_ifm.tpl",
                             "pop_kydsreading.tpl",
                             "kydsreading.tpl",
                             "pop_kydsreading_ifm.tpl",
                             "kydsreading_ifm.tpl",
                             "pop_kydsreading_level2.tpl",
                             "kydsreading_level2.tpl",
                             "pop_kydsreading_level2_ifm.tpl",
                             "kydsreading_level2_ifm.tpl",
                             "main_trainingKydsHoliday_ifm.tpl",
                             "main_kydsrecord_list.tpl",
                             "main_kydsleaderboard_list.tpl",
                             "main_kydspromotion_list.tpl",
                             "main_trainingKydsHoliday_level2.tpl",
                             "pop_kydstaotiEx.tpl"}) {
        EXPECT_TRUE(TemplatePageFactory::HasPageClass(name)) << name;
    }
}

}  // namespace
