// Chinese text in the program's window: the front end is Chinese, so the machine must have a
// font with Chinese glyphs (setup.sh installs one). The page draws two different characters,
// a character no font has (a private-use code point, drawn as the empty box) and a blank; each
// character must come out as pixels of its own, neither blank nor the box. Needs Chromium,
// ffmpeg and Xvfb: missing, the test fails under CI and skips elsewhere.
#include <gtest/gtest.h>

#include "tests/e2e/program_harness.h"

namespace e2etest {
namespace {

class ChineseTextProgramTest : public PageProgramTest {};

TEST_F(ChineseTextProgramTest, ChineseCharactersShowAsGlyphsNotBoxes) {
    home_.write("web/index.html",
                R"(<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"></head>
<body style="margin:0"><p id="text" style="font-size:40px">调试状态已开启</p><script>
// The pixels of one character drawn as the page's text is drawn (the page's own font).
function pixels(ch) {
  var canvas = document.createElement('canvas');
  canvas.width = canvas.height = 64;
  var g = canvas.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, 64, 64);
  g.fillStyle = '#000';
  g.textBaseline = 'top';
  g.font = '48px ' + getComputedStyle(document.getElementById('text')).fontFamily;
  g.fillText(ch, 8, 8);
  return Array.prototype.join.call(g.getImageData(0, 0, 64, 64).data, '');
}
document.fonts.ready.then(function () {
  var tiao = pixels('调'), shi = pixels('试'), box = pixels('\ue000'), blank = pixels(' ');
  var checks = {different: tiao !== shi, notBlank: tiao !== blank && shi !== blank,
                notBox: tiao !== box && shi !== box};
  var passed = Object.keys(checks).every(function (k) { return checks[k]; });
  console.log('chinese glyphs ' + JSON.stringify(checks));
  document.body.style.background = passed ? '#00a050' : '#d00000';
  document.getElementById('text').style.visibility = 'hidden';
});
</script></body></html>)");
    ASSERT_NO_FATAL_FAILURE(RunUntilVerdict());
    ExpectPagesPassed();
}

}  // namespace
}  // namespace e2etest
