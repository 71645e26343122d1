// Characterisation of the level-2 pages that build a question tree from a package's list.xml
// (oral test, test paper, homework test, contest test): each render, HTML and variables, is
// compared byte for byte with its golden file, over packages that take every branch of the
// tree, the recording slots, the section scores, the evaluation texts and the package links.
#include <string>
#include <vector>

#include "tests/pages_exam/exam_page_test.h"
#include "tests/support/golden.h"

namespace {

// Names, ids and times in and out of ASCII, items with and without recording slots (one with
// milliseconds), a section without items, scores that do not parse, texts with quotes,
// backslashes, element marks and line ends, and links that are fine, empty or unsafe.
const char kFullList[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><unitName>单元 "一" \ &lt;b&gt;</unitName><videoUrl>v 1.mp4</videoUrl><overlayUrl>o.png</overlayUrl>
  <answerUrl>a.html</answerUrl><reportUrl>r"x.html</reportUrl><playBeep>Yes</playBeep>
  <sections>
    <section><secId>节1</secId><secName>听后 "选择" \</secName><stime>0:0:10</stime><etime>0:2:0</etime><items>
      <item><itemId>1</itemId><itemName>第一题 &lt;/script&gt;</itemName><itemScore>2.5</itemScore><stime>1:2:3</stime><etime>01:30</etime>
        <mp3Recs>
          <mp3Rec><recId>1</recId><stime>0:0:1.250</stime><etime>0:0:2.5</etime><evalType>read</evalType></mp3Rec>
          <mp3Rec><recId>二</recId><stime>0:1:1</stime><etime>x</etime></mp3Rec>
        </mp3Recs></item>
      <item><itemId>2</itemId><itemName>Q2</itemName><itemScore>abc</itemScore><stime>:1:2</stime><etime>0:0:90</etime></item>
      <item><itemId>3</itemId><itemScore>1.25</itemScore><mp3Recs/></item>
    </items></section>
    <section><secId>2</secId><secName>Empty</secName></section>
    <section><secId>3</secId><secName>Three</secName><items>
      <item><itemId>1</itemId><itemName>Q3.1</itemName><itemScore>4</itemScore>
        <mp3Recs><mp3Rec><recId>9</recId><stime>0:0:3</stime><etime>0:0:4</etime><evalType>选择</evalType></mp3Rec></mp3Recs></item>
    </items></section>
  </sections>
  <evaluation>
    <requirement>Say "it"
 with 'care'	now \ 认真 &lt;/script&gt;</requirement>
    <item><level>A 优</level><proposals><proposal>use &lt;b&gt; &amp; "q"</proposal><proposal>多练习</proposal></proposals></item>
    <item><level>B</level><proposals/></item>
  </evaluation>
</xml>)";

// No beep, empty and unsafe links, no evaluation and no sections.
const char kBareList[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><unitName>Bare</unitName><videoUrl></videoUrl><overlayUrl>../o.png</overlayUrl>
  <answerUrl>../a.html</answerUrl><reportUrl>r.html</reportUrl><playBeep>no</playBeep></xml>)";

class Level2PagesGoldenTest : public examtest::ExamPageTest {
  protected:
    Level2PagesGoldenTest() {
        for (const char* name :
             {"pop_oraltest_level2.tpl", "pop_qytk_level2.tpl", "pop_tasktest_level2.tpl",
              "pop_kydstest_level2.tpl", "pop_qytk_testing.tpl"}) {
            WriteTemplate(name, Template());
        }
        WriteFile("unit_zip_dl/6/12/list.xml", kFullList);
        WriteFile("unit_zip_dl/6/13/list.xml", kBareList);
        WriteFile("unit_zip_dl/AcitivityRes/t1/list.xml", kFullList);
        WriteFile("unit_zip_dl/AcitivityRes/t2/list.xml", kBareList);
    }

    // Every variable the pages set, each on a line of its own.
    static std::string Template() {
        std::string text;
        for (const char* name :
             {"PLAY_BEEP", "ANSWER_URL", "REPORT_URL", "VIDEO_URL", "OVERLAY_URL", "TOTAL_SCORE",
              "JSON_ZNODES", "JSON_MP3RECS", "JSON_SECTION", "REQUIREMENT", "PROPOSAL"}) {
            text += std::string(name) + "=<TMPL_VAR " + name + ">\n";
        }
        text += "<script>var r=\"<TMPL_VAR REQUIREMENT>\",p=\"<TMPL_VAR PROPOSAL>\";</script>\n";
        return text;
    }

    // The renders of one page for each query, against the page's golden file.
    void Check(const std::string& name, const std::vector<std::string>& queries) {
        std::string renders;
        for (const std::string& query : queries)
            renders += "=== " + query + "\n" + Render(name, query).dump();
        SCOPED_TRACE(name);
        tavtest::ExpectGolden("pages_exam/" + name.substr(0, name.size() - 4) + ".txt", renders);
    }
};

TEST_F(Level2PagesGoldenTest, QuestionTreePagesRenderAsBefore) {
    // A full package, a bare one and a missing one for each page.
    Check("pop_oraltest_level2.tpl", {"caller=c&unitId=12&unitType=6&mode=1&taskId=4",
                                      "unitId=13&unitType=6", "unitId=14&unitType=6"});
    Check("pop_qytk_level2.tpl",
          {"caller=c&testId=12&unitType=6&paperId=3&mode=2&testLong=40&sendData=Y&showResult=1",
           "testId=13&unitType=6", "testId=14&unitType=6"});
    Check("pop_tasktest_level2.tpl", {"caller=c&unitId=12&unitType=6&mode=2&objId=4&actionType=1",
                                      "unitId=13&unitType=6", "unitId=14&unitType=6"});
    // The paper's testing page shares the paper's markers.
    Exec(
        "INSERT INTO tav_testtimeinfo (testId, ftime, etime, sendDat, showResult) VALUES (12, "
        "'f', 'e', 'Y\"', 1)");
    Check("pop_qytk_testing.tpl",
          {"caller=c%22&testId=12&unitType=6&paperId=3&mode=2&testType=4", "testId=13"});
    const std::string contest = "stageId=7&activityId=12&resGroupId=2&resId=5&fileId=";
    Check("pop_kydstest_level2.tpl", {contest + "t1", contest + "t2", contest + "t3"});
}

}  // namespace
