// Two textbook practice pages rendered natively by the whole program in a window under a
// private X server: the start page opens the units of a lesson (the catalogue page asks a
// fake server on 127.0.0.1 for the lesson part list), whose script checks the unit rows and
// opens the reading page of the listed unit, whose script checks the clauses read from the
// unit's package. The last page paints itself green when every check passed and red with the
// failed check otherwise; the test reads the colour from a screenshot of the display.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/e2e/program_harness.h"
#include "tests/support/fake_http_server.h"

namespace e2etest {
namespace {

const char kUnitsPage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>units</title></head>
<body style="margin:0;background:#ffffff">
<ul id="a"><TMPL_LOOP UNIT_INFO_A><li><TMPL_VAR UNIT_NAME></li></TMPL_LOOP></ul>
<ul id="b"><TMPL_LOOP UNIT_INFO_B><li data-id="<TMPL_VAR UNIT_ID>" class="<TMPL_VAR UNIT_ZIP_STATUS>"><TMPL_VAR UNIT_NAME></li></TMPL_LOOP></ul>
<p id="flag"><TMPL_VAR INFOA_NORESULT></p>
<script>
var b = document.querySelectorAll('#b li');
var failed = document.querySelectorAll('#a li').length !== 0 ? 'list A' : document.getElementById('flag').textContent !== 'noresult' ? 'flag' :
    b.length !== 1 ? 'list B ' + b.length : b[0].textContent !== 'Reading <5>' ? 'name ' + b[0].textContent :
    b[0].children.length !== 0 ? 'markup in a name' : !/^(already|none)_zipfile$/.test(b[0].className) ? 'package ' + b[0].className : '';
if (failed) { document.body.style.background = '#d00000'; document.body.style.minHeight = '100vh'; console.log('check failed: ' + failed); }
else location.href = 'reading_ifm.tpl?unitId=' + b[0].dataset.id + '&unitType=1';
</script></body></html>)";

const char kReadingPage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>reading</title></head>
<body style="margin:0;min-height:100vh;background:#ffffff">
<h1 id="title"><TMPL_VAR DISP_TITLE></h1>
<TMPL_LOOP CLAUSE_INFO><p class="clause"><TMPL_VAR CLAUSE_CONTENT></p></TMPL_LOOP>
<script>
var data = <TMPL_VAR LIST_XMLDATA>;
var clauses = document.querySelectorAll('.clause');
var words = document.querySelectorAll('.clause .fmt_txt');
var failed = document.getElementById('title').textContent !== 'L1 [Reading <5>]' ? 'title' :
    clauses.length !== 2 ? 'clauses ' + clauses.length : clauses[0].textContent !== 'Good morning.' ? 'clause ' + clauses[0].textContent :
    words.length !== 4 ? 'words ' + words.length : data.xml.items.length !== 3 ? 'items' :
    data.xml.items[2].playUrl !== '../unit_zip_dl/1/5/all.mp3' ? 'audio ' + data.xml.items[2].playUrl : '';
document.body.style.background = failed ? '#d00000' : '#00a050';
console.log(failed ? 'check failed: ' + failed : 'checks passed');
</script></body></html>)";

class PracticePagesProgramTest : public PageProgramTest {};

TEST_F(PracticePagesProgramTest, UnitListAndReadingPageRenderInTheProgramWindow) {
    tavtest::FakeHttpServer server;
    server.reply(
        "/tavGate/api/data/textbook/getLessonPartList", 200,
        R"({"code":0,"data":[{"unitId":5,"unitType":1,"unitName":"Reading <5>","zipFiles":"/z/5.zip"}]})",
        "application/json");

    home_.write("web/index.html",
                "<!doctype html><script>location.href = "
                "'main_training_ifm.tpl?lessonId=3&mode=1';</script>");
    home_.write("web/main_training_ifm.tpl", kUnitsPage);
    home_.write("web/reading_ifm.tpl", kReadingPage);
    home_.write("unit_zip_dl/1/5/list.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<xml><lessonNo>L1</lessonNo><unitName>Reading &lt;5&gt;</unitName><data>f.dat</data><items>
  <item><itemId>0</itemId><content>Good morning.</content><playUrl>a.mp3</playUrl></item>
  <item><itemId>1</itemId><content>See you.</content><playUrl>b.mp3</playUrl></item>
  <item><itemId>2</itemId><content>Good morning. See you.</content><playUrl>all.mp3</playUrl></item></items></xml>)");

    ASSERT_NO_FATAL_FAILURE(RunUntilVerdict(server.base_url()));
    ExpectPagesPassed();
    EXPECT_FALSE(server.requests("/tavGate/api/data/textbook/getLessonPartList").empty());
}

// A clause whose text and note hold markup, with a pattern pair that makes no word markup: the
// reading, recite and single-clause pages show that markup as text, and none of it runs. Each
// page checks its clauses and goes on to the next; the last paints the verdict.
constexpr char kClausePage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>clauses</title></head>
<body style="margin:0;min-height:100vh;background:#ffffff">
@CLAUSES@
<script>
var texts = [].map.call(document.querySelectorAll('.c, .a'), function (e) { return e.textContent; });
var failed = document.querySelectorAll('img').length ? 'markup of the package in the page' :
    texts.length < 1 ? 'no clause' :
    texts.some(function (t) { return t.indexOf('<img src=x onerror=') !== 0; }) ? 'text ' + texts.join(' | ') : '';
if (failed) { document.body.style.background = '#d00000'; console.log('check failed @PAGE@: ' + failed); }
else if ('@NEXT@') location.href = '@NEXT@';
else { document.body.style.background = '#00a050'; console.log('checks passed'); }
</script></body></html>)";

std::string ClausePage(const std::string& clauses, const std::string& page,
                       const std::string& next) {
    std::string text = kClausePage;
    for (const auto& [marker, value] : {std::pair<std::string, std::string>{"@CLAUSES@", clauses},
                                        {"@PAGE@", page},
                                        {"@NEXT@", next}}) {
        for (size_t at; (at = text.find(marker)) != std::string::npos;)
            text.replace(at, marker.size(), value);
    }
    return text;
}

TEST_F(PracticePagesProgramTest, PackageMarkupInClausesIsShownAsTextAndNeverRuns) {
    const std::string loop =
        "<TMPL_LOOP CLAUSE_INFO><p class=\"c\"><TMPL_VAR CLAUSE_CONTENT></p><p "
        "class=\"a\"><TMPL_VAR CLAUSE_ANNOTATE></p>"
        "</TMPL_LOOP>";
    home_.write(
        "web/index.html",
        "<!doctype html><script>location.href = 'reading_ifm.tpl?unitId=5&unitType=1';</script>");
    // The reading page marks its text up word by word without the patterns; the note has none.
    home_.write("web/reading_ifm.tpl",
                ClausePage(loop, "reading", "recite_ifm.tpl?unitId=5&unitType=1"));
    home_.write("web/recite_ifm.tpl",
                ClausePage(loop, "recite", "reading_level2_ifm.tpl?unitId=5&unitType=1&cId=0"));
    home_.write("web/reading_level2_ifm.tpl",
                ClausePage("<p class=\"c\"><TMPL_VAR CLAUSE_CONTENT></p>", "clause", ""));
    const std::string markup = "&lt;img src=x onerror=&quot;document.title='ran'&quot;&gt;";
    home_.write(
        "unit_zip_dl/1/5/list.xml",
        R"(<?xml version="1.0" encoding="utf-8"?>
<xml><lessonNo>L1</lessonNo><unitName>U5</unitName><data>f.dat</data><items>
  <item><itemId>0</itemId><content>)" +
            markup + R"( Good</content><annotate>)" + markup +
            R"( note</annotate><tpl_cnt>(</tpl_cnt><tpl_dat>(</tpl_dat><playUrl>a.mp3</playUrl></item>
  <item><itemId>1</itemId><content>whole</content><playUrl>all.mp3</playUrl></item></items></xml>)");

    ASSERT_NO_FATAL_FAILURE(RunUntilVerdict());
    ExpectPagesPassed();
}

// Package texts whose second byte is that of a backslash in the code page (淺 9C 5C, 乗 81 5C,
// 嘰 87 5C): the dictation page's script data stays JSON that the page (in the code page) reads
// back as the package's texts.
TEST_F(PracticePagesProgramTest, DoubleByteTextsEndingInABackslashByteKeepThePageScriptWhole) {
    home_.write("web/index.html",
                "<!doctype html><script>location.href = "
                "'dictation_level2.tpl?unitId=5&unitType=1';</script>");
    home_.write("web/dictation_level2.tpl",
                R"(<!doctype html><html><head><meta charset="gbk"><title>dictation</title></head>
<body style="margin:0;min-height:100vh;background:#ffffff"><script>
var data = <TMPL_VAR LIST_XMLDATA>;
var item = data.xml.items[0];
var failed = data.xml.items.length !== 1 ? 'items' : item.content !== 'A\u6dfa' ? 'content ' + item.content :
    item.annotate !== '\u4e57\u5630"\\' ? 'note ' + item.annotate : '';
document.body.style.background = failed ? '#d00000' : '#00a050';
console.log(failed ? 'check failed: ' + failed : 'checks passed');
</script></body></html>)");
    home_.write(
        "unit_zip_dl/1/5/list.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<xml><items><item><itemId>0</itemId>"
        "<content>A\xE6\xB7\xBA</content><annotate>\xE4\xB9\x97\xE5\x98\xB0&quot;\\</annotate>"
        "<playUrl>a.mp3</playUrl></item></items></xml>");

    ASSERT_NO_FATAL_FAILURE(RunUntilVerdict());
    ExpectPagesPassed();
}

}  // namespace
}  // namespace e2etest
