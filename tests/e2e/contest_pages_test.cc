// The contest list and detail pages rendered natively by the whole program in a window under a
// private X server, from templates written by the test; the last page paints itself green when
// every check passed and red with the failed check otherwise, read from a screenshot.
#include <gtest/gtest.h>

#include <string>

#include "common/des_cipher.h"
#include "tests/e2e/program_harness.h"

namespace e2etest {
namespace {

// The list page checks its category and the empty list of a program without a signed-in pupil,
// then opens the detail page of a stage whose address travels encrypted; that page checks the
// address came back, then opens the detail page again with an address of a foreign host, which
// must be dropped; the last page paints its verdict.
const char kListPage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>contests</title></head>
<body style="margin:0;background:#ffffff">
<p id="belong"><TMPL_VAR BELONG_TYPE></p><p id="cur"><TMPL_VAR CUR_STAGE_ID></p>
<ul><TMPL_LOOP STAGE_INFO><li><TMPL_VAR STAGE_NAME></li></TMPL_LOOP></ul>
<script>
var failed = document.getElementById('belong').textContent !== '3' ? 'category' :
    document.getElementById('cur').textContent !== '-1' ? 'current stage' :
    document.querySelectorAll('li').length !== 0 ? 'rows without a pupil' : '';
if (failed) { document.body.style.background = '#d00000'; document.body.style.minHeight = '100vh'; console.log('check failed: ' + failed); }
else location.href = 'content_contestdetail.tpl?activityId=4&stageId=7&stageUrl=' + window.NEXT_HEX;
</script></body></html>)";

const char kDetailPage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>detail</title></head>
<body style="margin:0;min-height:100vh;background:#ffffff">
<p id="url"><TMPL_VAR STAGE_URL></p><p id="ids"><TMPL_VAR ACTIVITY_ID>/<TMPL_VAR STAGE_ID></p>
<p id="pic"><TMPL_VAR STAGE_HAS_PIC></p><p id="one"><TMPL_VAR ACTION_ONE_URL></p>
<script>
var url = document.getElementById('url').textContent;
var second = location.search.indexOf('stageId=8') >= 0;
var failed = second ? (url !== '' ? 'foreign address kept: ' + url : '') :
    url !== 'http://127.0.0.1:9/stage?a=1&b=<2>' ? 'stage address ' + url :
    document.getElementById('ids').textContent !== '4/7' ? 'ids' :
    document.getElementById('pic').textContent !== '0' ? 'picture' :
    document.getElementById('one').textContent !== '' ? 'first action' :
    document.querySelectorAll('#url *').length !== 0 ? 'markup in the address' : '';
if (failed || second) { document.body.style.background = failed ? '#d00000' : '#00a050';
  console.log(failed ? 'check failed: ' + failed : 'checks passed'); }
else location.href = 'content_contestdetail.tpl?activityId=4&stageId=8&stageUrl=' + window.FOREIGN_HEX;
</script></body></html>)";

class ContestPagesProgramTest : public PageProgramTest {};

TEST_F(ContestPagesProgramTest, ContestListAndDetailRenderInTheProgramWindow) {
    const std::string hexes =
        "<script>window.NEXT_HEX='" +
        DesCipher::EncryptToHex("http://127.0.0.1:9/stage?a=1&b=<2>") + "';window.FOREIGN_HEX='" +
        DesCipher::EncryptToHex("https://elsewhere.example/tavGate/event/?eventCode=1") +
        "';</script>";
    home_.write(
        "web/index.html",
        "<!doctype html><script>location.href = 'content_contestlist.tpl?belongType=3';</script>");
    std::string list = kListPage;
    list.insert(list.find("<script>"), hexes);
    std::string detail = kDetailPage;
    detail.insert(detail.find("<script>"), hexes);
    home_.write("web/content_contestlist.tpl", list);
    home_.write("web/content_contestdetail.tpl", detail);

    ASSERT_NO_FATAL_FAILURE(RunUntilVerdict());
    ExpectPagesPassed();
}

}  // namespace
}  // namespace e2etest
