// Oral-test catalogue and outer page, the level-2 pages of oral tests and test papers, and
// the test paper's testing, answer and report pages.
#include "tavurin/runner/tav_runner.h"
#include "tests/pages_exam/exam_page_test.h"

namespace {

using examtest::Json;
using pagetest::CatalogRow;
using pagetest::Gbk;

// Shared fixture for the page tests below. The constructor gives the listed pages a dump template,
// whose values the tests then read by name; tests that check literal markup replace it through
// WriteTemplate before rendering. pop_qytk_report.tpl is not in the list, so the test that renders
// it has to write it first.
class OralQytkPagesTest : public examtest::ExamPageTest {
  protected:
    OralQytkPagesTest() {
        for (const char* name : {"oraltest_list.tpl", "pop_oraltest.tpl", "pop_zytingshuo.tpl",
                                 "pop_oraltest_level2.tpl", "pop_qytk_level2.tpl",
                                 "pop_qytk_testing.tpl", "pop_qytk_answer.tpl"}) {
            WriteDumpTemplate(name);
        }
    }
    void AddUnit(const CatalogRow& r) {
        Exec(pagetest::kCatalogInsert, pagetest::CatalogValues(r));
    }
};

// The grade picks the unit type: 高二 gives 6, 八年级 gives 5, and 一年级 or an empty grade gives 4.
// Within a type the rows are narrowed by area, compared with content. Units 4 and 5 share stage
// and area with unit 2 and differ in isDel, so they show that only a live row is listed.
TEST_F(OralQytkPagesTest, OralListFollowsStageAndAreaWithSeniorFallback) {
    AddUnit({.unitId = 1, .unitName = "Senior", .unitType = 6, .content = "Elsewhere"});
    AddUnit({.unitId = 2, .unitName = "Junior here", .unitType = 5, .content = "Area 1"});
    AddUnit({.unitId = 3, .unitName = "Junior there", .unitType = 5, .content = "Area 2"});
    AddUnit({.unitId = 4, .unitName = "Gone", .unitType = 5, .content = "Area 1", .isDel = 1});
    AddUnit({.unitId = 5, .unitName = "Null", .unitType = 5, .content = "Area 1", .isDel = -1});
    AddUnit({.unitId = 6,
             .unitName = "<Primary>",
             .unitType = 4,
             .picurl = " ",
             .content = "Area 1",
             .isFilter = 0});
    runner().SetUnitZipFileReady(5, 2);
    // The blanks around the area are deliberate: the rows hold "Area 1", so the lookup matches
    // only if the page trims the user's value.
    runner().SetCurUserArea(" Area 1\t");
    struct Case {
        const char* grade;
        const char* ids;
        const char* type;
    };
    const Case cases[] = {
        {"高二", "1", "6"}, {"八年级", "2", "5"}, {"一年级", "6", "4"}, {"", "6", "4"}};
    for (const Case& c : cases) {
        runner().SetCurUserGradeName(Gbk(c.grade));
        const tavtest::RenderedPage page = Render("oraltest_list.tpl");
        // Joining the ids checks the row count and the choice at once. An extra junior row would
        // turn "2" into "23" or "24".
        std::string ids;
        for (const tmpl::row& r : page.rows("UNIT_INFO")) ids += tavtest::Cell(r, "UNIT_ID");
        EXPECT_EQ(ids, c.ids) << c.grade;
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_TYPE"), c.type) << c.grade;
    }
    runner().SetCurUserGradeName(Gbk("八年级"));
    tavtest::RenderedPage page = Render("oraltest_list.tpl");
    // The readiness set above for type 5, unit 2 shows up here, so the arguments are the type and
    // then the unit id.
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"), "already_zipfile");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_PIC"), "images/muban_shu18.jpg");
    const std::string base = runner().GetResourceHost();
    // The page drops the last character of the resource host and appends the file name without
    // adding a separator.
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIPFILE"), base.substr(0, base.size() - 1) + "u.zip");
    runner().SetCurUserGradeName("");
    page = Render("oraltest_list.tpl");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_NAME"), "&lt;Primary&gt;");
    // A picurl of one space is kept as it is; unit 2, which sets no picurl, got the stock cover
    // above.
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_PIC"), " ");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_IS_OPEN"), "0");

    // An area without units of the stage: the senior units of every area.
    runner().SetCurUserArea("Nowhere");
    runner().SetCurUserGradeName(Gbk("九年级"));
    page = Render("oraltest_list.tpl");
    // Unit 1 is the only senior row, and its area is "Elsewhere", so finding it here shows that
    // the fallback ignores the area.
    ASSERT_EQ(page.rows("UNIT_INFO").size(), 1u);
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_TYPE"), "6");
}

// One list that covers the edge cases of several tests. Item id 1 occurs in two sections, so ids
// are only unique when joined with the section id. Scores are 2 + 3.5 in section 1 and 1 in
// section 2, 6.5 in total. Item 2 has an unreadable etime and the only recordings, section 3 has
// no items, and the requirement and proposal contain quotes and line breaks.
const char kOralList[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><unitName>单元</unitName><videoUrl>v.mp4</videoUrl><overlayUrl></overlayUrl><playBeep>yes</playBeep>
  <preview></preview><answerUrl>a.html</answerUrl><reportUrl>r.html</reportUrl>
  <sections>
    <section><secId>1</secId><secName>节</secName><stime>0:0:1</stime><etime>0:1:0</etime><items>
      <item><itemId>1</itemId><itemName>I1</itemName><itemScore>2</itemScore><stime>0:0:1</stime><etime>0:0:9</etime></item>
      <item><itemId>2</itemId><itemName>I2</itemName><itemScore>3.5</itemScore><stime>0:0:1</stime><etime>bad</etime>
        <mp3Recs><mp3Rec><recId>3</recId><stime>0:0:1.250</stime><etime>0:0:2</etime></mp3Rec>
                 <mp3Rec><recId>4</recId><stime>0:0:3</stime><etime>0:0:4</etime></mp3Rec></mp3Recs></item>
    </items></section>
    <section><secId>2</secId><secName>S2</secName><items>
      <item><itemId>1</itemId><itemName>I3</itemName><itemScore>1</itemScore></item></items></section>
    <section><secId>3</secId><secName>Empty</secName></section>
  </sections>
  <evaluation><requirement>Line
 "one"</requirement><item><level>A</level><proposals><proposal>say "hi"
now</proposal></proposals></item></evaluation>
</xml>)";

TEST_F(OralQytkPagesTest, OralOuterPageReadsTheUnitAndItsItems) {
    AddUnit({.unitId = 12, .unitName = "口语", .unitType = 6});
    Package(6, 12).Write("list.xml", kOralList);
    const tavtest::RenderedPage page =
        Render("pop_zytingshuo.tpl", "unitId=12abc&unitType=6&taskId=3&caller=x");
    // The id is echoed as sent, while the lookups use its leading number: "12abc" still finds the
    // row and the package folder of unit 12.
    EXPECT_EQ(page.text("UNIT_ID"), "12abc");
    EXPECT_EQ(page.text("UNIT_NAME"), Gbk("口语"));
    // The list has an empty preview element, so the stock picture is used.
    EXPECT_EQ(page.text("PREVIEW_IMG_URL"), "images/poser1.jpg");
    EXPECT_EQ(page.text("ANSWER_URL"), "../unit_zip_dl/6/12/a.html");
    EXPECT_EQ(page.text("TOTAL_SCORE"), "6.5");
    EXPECT_EQ(
        page.text("JSON_ZNODES"),
        R"([{"itemId":"1.1","itemScore":2.0},{"itemId":"1.2","itemScore":3.5},{"itemId":"2.1","itemScore":1.0}])");
    for (const auto& [orderType, state] : {std::pair{1, "0"}, {0, "1"}}) {
        runner().SetCurUserOrderType(orderType);  // real-time evaluation on, off
        EXPECT_EQ(Render("pop_oraltest.tpl", "unitId=12&unitType=6").text("EVAL_STATE"), state);
    }
    // Unit 99 has neither a row nor a package. Name and total stay unset, but the item list is
    // still a valid empty array, so a script that embeds it can be parsed.
    const tavtest::RenderedPage none = Render("pop_oraltest.tpl", "unitId=99&unitType=6");
    EXPECT_FALSE(none.has("UNIT_NAME"));
    EXPECT_FALSE(none.has("TOTAL_SCORE"));
    EXPECT_EQ(none.text("JSON_ZNODES"), "[]");
}

TEST_F(OralQytkPagesTest, Level2PagesBuildTreeSlotsAndPaperExtras) {
    Package(6, 12).Write("list.xml", kOralList);
    const tavtest::RenderedPage oral =
        Render("pop_oraltest_level2.tpl", "unitId=12abc&unitType=6&mode=abc");
    // The oral page passes mode through as text. The paper page below reads it as a number, so the
    // same "abc" becomes "0" there.
    EXPECT_EQ(oral.text("EVAL_MODE"), "abc");
    EXPECT_EQ(oral.text("PLAY_BEEP"), "1");
    EXPECT_EQ(oral.text("VIDEO_URL"), "tavapp://webapps/unit_zip_dl/6/12/v.mp4");
    // An empty address stays empty and does not turn into the address of the unit folder.
    EXPECT_EQ(oral.text("OVERLAY_URL"), "");
    EXPECT_EQ(oral.text("TOTAL_SCORE"), "6.5");
    EXPECT_FALSE(oral.has("ANSWER_URL"));
    EXPECT_FALSE(oral.has("PROPOSAL"));
    const rapidjson::Document nodes = Json(oral.text("JSON_ZNODES"));
    ASSERT_EQ(nodes.Size(), 7u);
    // Nodes are numbered from 1 in document order, each section directly followed by its items.
    // Root is 1, section 1 is 2 with items 3 and 4, section 2 is 5 with item 6, and the empty
    // section is 7. The root's parent is 0.
    const int parents[] = {0, 1, 2, 2, 1, 5, 1};
    for (rapidjson::SizeType i = 0; i < nodes.Size(); ++i) {
        EXPECT_EQ(nodes[i]["id"].GetInt(), static_cast<int>(i) + 1);
        EXPECT_EQ(nodes[i]["pId"].GetInt(), parents[i]) << i;
    }
    EXPECT_EQ(nodes[0]["name"].GetString(), Gbk("单元"));  // the oral page converts names
    EXPECT_EQ(nodes[1]["name"].GetString(), Gbk("节"));
    // Node 4 is item 1.2, whose etime is "bad"; a time that cannot be read becomes -1.
    EXPECT_EQ(nodes[3]["etime"].GetInt(), -1);
    // The recording id joins section, item and recording: 1, 2 and 3 give "1.2.3". The oral page
    // keeps fractions of a second (1.25) and adds empty slots for the evaluation result; the paper
    // page below cuts times to whole seconds.
    EXPECT_EQ(
        oral.text("JSON_MP3RECS"),
        R"([{"recId":"1.2.3","stime":1.25,"etime":2.0,"mp3":"","bEval":false,"nativemp3":"","remotemp3":"","uScore":0.0,"uType":""},)"
        R"({"recId":"1.2.4","stime":3.0,"etime":4.0,"mp3":"","bEval":false,"nativemp3":"","remotemp3":"","uScore":0.0,"uType":""}])");

    // The package of a paper is found by the test id, 5, and not by the paperId of 9 in the query.
    Package(91, 5).Write("list.xml", kOralList);
    const tavtest::RenderedPage paper = Render(
        "pop_qytk_level2.tpl", "testId=5&unitType=91&mode=abc&paperId=9&sendData=Y&testLong=20");
    // The mark is the test id added to the smallest 32-bit integer: -2147483648 + 5 = -2147483643.
    // A missing id counts as 0 and gives that minimum itself, as the last render shows.
    EXPECT_EQ(paper.text("TEST_ID_MARK"), "-2147483643");
    EXPECT_EQ(paper.text("EVAL_MODE"), "0");
    EXPECT_EQ(paper.text("SEND_DAT"), "Y");
    EXPECT_EQ(paper.text("ANSWER_URL"), "../unit_zip_dl/91/5/a.html");
    EXPECT_EQ(paper.text("REPORT_URL"), "../unit_zip_dl/91/5/r.html");
    EXPECT_EQ(Json(paper.text("JSON_ZNODES"))[0]["name"].GetString(),
              std::string("单元"));  // UTF-8 kept
    EXPECT_EQ(
        paper.text("JSON_MP3RECS"),
        R"([{"recId":"1.2.3","stime":1,"etime":2,"mp3":""},{"recId":"1.2.4","stime":3,"etime":4,"mp3":""}])");
    EXPECT_EQ(
        paper.text("JSON_SECTION"),
        R"([{"secId":"1","secName":"节","secScore":5.5},{"secId":"2","secName":"S2","secScore":1.0},)"
        R"({"secId":"3","secName":"Empty","secScore":0.0}])");
    // Line breaks are removed without a substitute. The blank in this result is the one that
    // starts the second line; the proposal has none there, so "hi" and "now" end up joined.
    EXPECT_EQ(paper.text("REQUIREMENT"), R"(Line \"one\")");
    EXPECT_EQ(paper.text("PROPOSAL"),
              R"([{\"level\":\"A\",\"proposals\":[\"say &quot;hi&quot;now\"]}])");

    const tavtest::RenderedPage missing = Render("pop_qytk_level2.tpl", "unitType=91");
    EXPECT_EQ(missing.text("TEST_ID_MARK"), "-2147483648");
    // Without a package the flag is left unset and is not "0", unlike a package that merely lacks
    // the playBeep element.
    EXPECT_FALSE(missing.has("PLAY_BEEP"));
    EXPECT_EQ(missing.text("JSON_ZNODES"), "[]");
    EXPECT_EQ(missing.text("JSON_MP3RECS"), "[]");
}

TEST_F(OralQytkPagesTest, BeepFlagReadsTheFirstCharacter) {
    for (const auto& [text, flag] : std::initializer_list<std::pair<const char*, const char*>>{
             {"<playBeep>yes</playBeep>", "1"},
             {"<playBeep>True</playBeep>", "1"},
             {"<playBeep>1</playBeep>", "1"},
             {"<playBeep>no</playBeep>", "0"},
             {"<playBeep/>", "0"},
             {"", "0"}}) {
        // The same unit is rewritten for each case, so a render has to read the list anew. The
        // last case leaves the element out altogether.
        Package(6, 1).Write("list.xml", std::string("<xml>") + text + "</xml>");
        EXPECT_EQ(Render("pop_oraltest_level2.tpl", "unitId=1&unitType=6").text("PLAY_BEEP"), flag)
            << text;
    }
}

TEST_F(OralQytkPagesTest, TestingAndAnswerPages) {
    Exec(
        "INSERT INTO tav_testtimeinfo (testId, ftime, etime, sendDat, testLong, showResult) VALUES "
        "(7, 'f', 'e', '', 90, 2)");
    // The stored row supplies sendDat and showResult, but TEST_LONG is 30 although the row holds
    // 90. The paperId "x" is not a number and becomes 0.
    const tavtest::RenderedPage testing =
        Render("pop_qytk_testing.tpl", "testId=7&paperId=x&mode=2&caller=c");
    EXPECT_EQ(testing.text("TEST_ID_MARK"), "-2147483641");
    // An empty stored value is kept; the "N" below appears only when the test has no row.
    EXPECT_EQ(testing.text("SEND_DAT"), "");
    EXPECT_EQ(testing.text("SHOW_RESULT"), "2");
    EXPECT_EQ(testing.text("TEST_LONG"), "30");
    EXPECT_EQ(testing.text("PAPER_ID"), "0");
    const tavtest::RenderedPage absent = Render("pop_qytk_testing.tpl", "testId=8");
    EXPECT_EQ(absent.text("SEND_DAT"), "N");
    EXPECT_EQ(absent.text("SHOW_RESULT"), "0");

    // An address comes whole when its "=" arrive escaped; one holding "=" is no pair.
    const tavtest::RenderedPage answer =
        Render("pop_qytk_answer.tpl", "testId=3&url=http://h/p?a%3D1%26b%3D2&result=r'1");
    // The escapes are handed on undecoded, and the quote in result is escaped to %27.
    EXPECT_EQ(answer.text("URL"), "http://h/p?a%3D1%26b%3D2");
    EXPECT_EQ(Render("pop_qytk_answer.tpl", "testId=3&url=http://h/p?a=1").text("URL"), "");
    EXPECT_EQ(answer.text("RESULT"), "r%271");
    EXPECT_EQ(answer.text("TEST_ID"), "3");

    WriteTemplate("pop_qytk_report.tpl", "<p>report</p>");
    EXPECT_EQ(Render("pop_qytk_report.tpl", "a=1").html, "<p>report</p>");
    EXPECT_EQ(Render("pop_qytk_report.tpl").html, "<p>report</p>");
}

}  // namespace

namespace {

// Checks the finished markup, where the tests above read single values. The total and the item
// array go into the script unquoted and unescaped, so they must be valid script literals by
// themselves.
TEST_F(OralQytkPagesTest, OralAndTestingPagesGolden) {
    AddUnit({.unitId = 12, .unitName = "Oral 1", .unitType = 6});
    Package(6, 12).Write("list.xml", kOralList);
    WriteTemplate(
        "pop_oraltest.tpl",
        "<h1><TMPL_VAR UNIT_NAME></h1><img src=\"<TMPL_VAR PREVIEW_IMG_URL>\">"
        "<script>var total=<TMPL_VAR TOTAL_SCORE>,items=<TMPL_VAR JSON_ZNODES>;</script>");
    EXPECT_EQ(
        Render("pop_oraltest.tpl", "unitId=12&unitType=6").html,
        "<h1>Oral 1</h1><img src=\"images/poser1.jpg\"><script>var total=6.5,items="
        R"([{"itemId":"1.1","itemScore":2.0},{"itemId":"1.2","itemScore":3.5},{"itemId":"2.1","itemScore":1.0}])"
        ";</script>");
    Exec(
        "INSERT INTO tav_testtimeinfo (testId, ftime, etime, sendDat, showResult) VALUES (7, 'f', "
        "'e', 'Y', 1)");
    WriteTemplate(
        "pop_qytk_testing.tpl",
        "<TMPL_VAR TEST_ID>|<TMPL_VAR TEST_ID_MARK>|<TMPL_VAR SEND_DAT>|<TMPL_VAR SHOW_RESULT>|"
        "<TMPL_VAR TEST_LONG>|<TMPL_VAR EVAL_MODE>");
    EXPECT_EQ(Render("pop_qytk_testing.tpl", "testId=7&mode=3").html, "7|-2147483641|Y|1|30|3");
}

}  // namespace
