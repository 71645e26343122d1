// The homework test page: query values, the task's send flag, the stored result and the
// lists built from the unit's item list.
#include <gtest/gtest.h>

#include "tests/support/page_rows.h"

namespace {

using pagetest::ResultRow;

// Writing the dump template in the constructor gives each test a page whose markers can be read
// back by name. The tests seed rows and files first and render afterwards, since the values they
// check come from that data and the query.
class TasktestLevel2Test : public pagetest::HomeworkPageTest {
  protected:
    TasktestLevel2Test() { WriteDumpTemplate("pop_tasktest_level2.tpl"); }
};

// The line break, the leading space and the tab inside the requirement element are test data, as
// are the odd time forms, so reindenting this literal changes what the tests check.
const char kListXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml>
  <videoUrl>v.mp4</videoUrl><overlayUrl></overlayUrl><answerUrl>a.html</answerUrl>
  <unitName>Unit 3</unitName><playBeep>Yes</playBeep>
  <sections>
    <section><secId>1</secId><secName>Listening</secName><stime>00:00:10</stime><etime>00:02:00</etime>
      <items>
        <item><itemId>1</itemId><itemName>Q1</itemName><itemScore>4</itemScore><stime>1:2:3</stime><etime>01:30</etime></item>
        <item><itemId>2</itemId><itemName>Q2</itemName><itemScore>3.5</itemScore><stime>:1:2:3</stime><etime>00:00:90</etime>
          <mp3Recs><mp3Rec><recId>1</recId><stime>0:0:1</stime><etime>0:0:2</etime><evalType>e</evalType></mp3Rec></mp3Recs></item>
      </items>
    </section>
    <section><secId>2</secId><secName>Empty</secName></section>
  </sections>
  <evaluation>
    <requirement>Say "it"
 with 'care'	now</requirement>
    <item><level>A</level><proposals><proposal>use &lt;b&gt;</proposal></proposals></item>
  </evaluation>
</xml>)";

TEST_F(TasktestLevel2Test, WorkedExample) {
    WriteFile("unit_zip_dl/31/9/list.xml", kListXml);
    AddTask({.taskId = 4, .etime = "20170306080000", .sendDat = "Y"});
    // Both results belong to task 4 and unit 9 of type 31. The page has to show u-1 with 85.5 and
    // not the row added later with actionType 1, so the newest row does not simply win.
    AddResult({.objId = 4, .unitId = 9, .type = 31, .fraction = 85.5, .uuid = "u-1"});
    AddResult(
        {.objId = 4, .unitId = 9, .type = 31, .actionType = 1, .fraction = 10, .uuid = "u-2"});
    const tavtest::RenderedPage page = Render(
        "pop_tasktest_level2.tpl", "caller=c&unitId=9&unitType=31&mode=2&objId=4&actionType=7x");
    EXPECT_EQ(page.text("_CALLER_"), "c");
    EXPECT_EQ(page.text("ACTION_TYPE"), "7x");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "Y");
    // The mark is 536870912 (2 to the power 29) plus the unit id: 9 gives 536870921, and the test
    // without a valid unit gets the bare 536870912.
    EXPECT_EQ(page.text("TEST_ID_MARK"), "536870921");
    EXPECT_EQ(page.text("RESULT_SCORE"), "85.5");
    EXPECT_EQ(page.text("RESULT_UUID"), "u-1");
    EXPECT_EQ(page.text("PLAY_BEEP"), "1");
    EXPECT_EQ(page.text("VIDEO_URL"), "tavapp://webapps/unit_zip_dl/31/9/v.mp4");
    EXPECT_EQ(page.text("OVERLAY_URL"), "");
    EXPECT_EQ(page.text("ANSWER_URL"), "../unit_zip_dl/31/9/a.html");
    EXPECT_FALSE(page.has("REPORT_URL"));
    EXPECT_EQ(page.text("TOTAL_SCORE"), "7.5");
    // Node ids run on in document order and pId names the parent node. Times become seconds: 1:2:3
    // is 3600 + 120 + 3 = 3723, a leading colon changes nothing, and 00:00:90 is accepted as 90.
    // The two-part 01:30 and a missing time both give -1.
    EXPECT_EQ(
        page.text("JSON_ZNODES"),
        R"([{"id":1,"pId":0,"name":"Unit 3","open":true,"canPlay":false},)"
        R"({"id":2,"pId":1,"name":"Listening","open":true,"canPlay":true,"stime":10,"etime":120},)"
        R"({"id":3,"pId":2,"name":"Q1","canPlay":true,"itemId":"1.1","stime":3723,"etime":-1,"itemScore":4.0},)"
        R"({"id":4,"pId":2,"name":"Q2","canPlay":true,"itemId":"1.2","stime":3723,"etime":90,"itemScore":3.5},)"
        R"({"id":5,"pId":1,"name":"Empty","open":true,"canPlay":true,"stime":-1,"etime":-1}])");
    EXPECT_EQ(page.text("JSON_MP3RECS"),
              R"([{"recId":"1.2.1","stime":1,"etime":2,"evalType":"e","mp3":""}])");
    EXPECT_EQ(
        page.text("JSON_SECTION"),
        R"([{"secId":"1","secName":"Listening","secScore":7.5},{"secId":"2","secName":"Empty","secScore":0.0}])");
    // Line break plus space come out as one space and the tab as another, while both kinds of
    // quote get a backslash.
    EXPECT_EQ(page.text("REQUIREMENT"), R"(Say \"it\" with \'care\' now)");
    EXPECT_EQ(page.text("PROPOSAL"), R"([{\"level\":\"A\",\"proposals\":[\"use &lt;b&gt;\"]}])");
}

TEST_F(TasktestLevel2Test, WithoutPackageOrTask) {
    const tavtest::RenderedPage page =
        Render("pop_tasktest_level2.tpl", "unitId=abc&unitType=31&objId=0");
    EXPECT_EQ(page.text("UNIT_ID"), "0");
    EXPECT_EQ(page.text("TEST_ID_MARK"), "536870912");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "N");
    EXPECT_EQ(page.text("RESULT_SCORE"), "0");
    EXPECT_EQ(page.text("RESULT_UUID"), "");
    // Without a list.xml the two JSON lists still hold an empty array, whereas the markers in the
    // loop below are not set at all. has() tells these cases apart.
    EXPECT_EQ(page.text("JSON_ZNODES"), "[]");
    EXPECT_EQ(page.text("JSON_MP3RECS"), "[]");
    for (const char* unset :
         {"PLAY_BEEP", "VIDEO_URL", "JSON_SECTION", "TOTAL_SCORE", "PROPOSAL"}) {
        EXPECT_FALSE(page.has(unset)) << unset;
    }
}

TEST_F(TasktestLevel2Test, SendFlagIsExactlyCapitalY) {
    for (const char* flag : {"y", "YES", "Y ", "Y"}) {
        // Each round reuses task id 4, so the row of the round before has to go first; otherwise
        // an older flag could decide the result.
        Exec("DELETE FROM tav_tasklist");
        AddTask({.taskId = 4, .etime = "20170306080000", .sendDat = flag});
        EXPECT_EQ(Render("pop_tasktest_level2.tpl", "objId=4").text("OBJ_UNIT_SENDWAV"),
                  std::string(flag) == "Y" ? "Y" : "N")
            << flag;
    }
}

}  // namespace
