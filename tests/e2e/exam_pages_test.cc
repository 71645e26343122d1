// Two exam pages rendered natively by the whole program in a window under a private X server:
// the start page opens the listen-speak exam's outer page with a query, whose script checks
// what the page shows (the paper's title as text, its parts and total, the query value kept
// inert) and opens the custom job's inner page, whose script checks its question content and
// answer blanks. The last page paints itself green when every check passed and red with the
// failed check otherwise; the test reads the colour from a screenshot of the display.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/program_harness.h"

namespace e2etest {
namespace {

const char kTestPage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>exam</title></head>
<body style="margin:0;background:#ffffff">
<h1 id="name"><TMPL_VAR UNIT_NAME></h1><ul id="parts"></ul><p id="total"><TMPL_VAR TOTAL_SCORE></p>
<script>
var caller = '<TMPL_VAR _CALLER_>';
var parts = <TMPL_VAR JSON_ZNODES>;
var list = document.getElementById('parts');
parts.forEach(function (p) { var li = document.createElement('li'); li.textContent = p.name + ' ' + p.itemScore; list.appendChild(li); });
var heading = document.getElementById('name');
var failed = heading.textContent !== 'Exam <1>' ? 'title ' + heading.textContent : heading.children.length !== 0 ? 'title markup' :
    list.textContent !== 'Listen 10Say 0' ? 'parts ' + list.textContent :
    document.getElementById('total').textContent !== '10' ? 'total' :
    caller !== 'a%27b%3C/script%3E' ? 'caller ' + caller : '';
if (failed) { document.body.style.background = '#d00000'; document.body.style.minHeight = '100vh'; console.log('check failed: ' + failed); }
else location.href = 'pop_customjob_ifm.tpl?unitId=8&unitType=40&lessonId=L1';
</script></body></html>)";

const char kJobPage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>job</title></head>
<body style="margin:0;min-height:100vh;background:#ffffff">
<TMPL_LOOP QUESTION_INFO><div class="question"><TMPL_VAR QUESTION_CONTENT><table><TMPL_VAR QUESTION_ANSWERS></table></div></TMPL_LOOP>
<p id="ids"><TMPL_VAR QUESTION_IDS></p>
<script>
var pre = document.querySelector('.cnt_text pre');
var input = document.querySelector('input._uInput');
var failed = document.querySelectorAll('.question').length !== 2 ? 'questions' :
    !pre || pre.textContent.indexOf('<b id="inj">x</b>') < 0 ? 'text item' :
    document.getElementById('inj') ? 'markup from a text item' :
    !input || input.getAttribute('placeholder') !== '<tip>' ? 'tip' :
    input.dataset.score !== '4' ? 'score' : document.getElementById('ids').textContent !== 'q1,q2' ? 'ids' : '';
document.body.style.background = failed ? '#d00000' : '#00a050';
console.log(failed ? 'check failed: ' + failed : 'checks passed');
</script></body></html>)";

class ExamPagesProgramTest : public PageProgramTest {};

TEST_F(ExamPagesProgramTest, TwoExamPagesRenderInTheProgramWindow) {
    home_.write(
        "web/index.html",
        "<!doctype html><script>location.href = "
        "'pop_listenspeakexamtest.tpl?unitId=31&unitType=5&caller=a\\'b<\\/script>';</script>");
    home_.write("web/pop_listenspeakexamtest.tpl", kTestPage);
    home_.write("web/pop_customjob_ifm.tpl", kJobPage);
    home_.write("unit_zip_dl/5/31/data.json", R"({"name":"Exam <1>","partList":[
      {"id":1,"name":"Listen","answerView":{"fileName":""},"actionList":[{"actionType":1,"questionList":[{"score":4},{"score":6}]}]},
      {"id":2,"name":"Say","answerView":{"fileName":"b.html"},"actionList":[]}]})");
    home_.write("unit_zip_dl/40/8/data.xml",
                R"(<?xml version="1.0" encoding="utf-8"?><xml><questions>
      <question><questionId>q1</questionId><score>4</score><answers><answer><answerId>a1</answerId><score>4</score></answer></answers></question>
      <question><questionId>q2</questionId><score>1</score></question></questions></xml>)");
    home_.write("unit_zip_dl/40/8/q1/question.xml", R"(<?xml version="1.0" encoding="utf-8"?><xml>
      <resource><item><itemUrl>t.txt</itemUrl><itemType>1</itemType></item></resource>
      <answers><answer><answerId>a1</answerId><answerTitle>T</answerTitle><answerType>1</answerType>
        <answerKey>QQ==</answerKey><answerTip>&lt;tip&gt;</answerTip></answer></answers></xml>)");
    home_.write("unit_zip_dl/40/8/q1/t.txt", "Read <b id=\"inj\">x</b>");

    ASSERT_NO_FATAL_FAILURE(RunUntilVerdict());
    // The window shows the second page's verdict: a check that failed paints it red instead.
    ExpectPagesPassed();
}

}  // namespace
}  // namespace e2etest
