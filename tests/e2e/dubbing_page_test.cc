// A dubbing exercise page rendered natively by the whole program in a window under a private X
// server: the unit's package holds its data.json and the soundtrack only as a WAV file, so the
// page makes the MP3 soundtrack, measures it and hands it to an <audio> element of the
// template. The page's script plays it (muted) and paints the page green once the audio plays
// with the length the page announced, red with the failed check otherwise; the test reads the
// colour from a screenshot of the display.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/program_harness.h"
#include "tests/support/test_media.h"

namespace e2etest {
namespace {

const char kDubbingPage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>dubbing</title></head>
<body style="margin:0;min-height:100vh;background:#ffffff">
<h1 id="title"><TMPL_VAR DISP_TITLE></h1>
<audio id="track" muted src="../unit_zip_dl/131/3/<TMPL_VAR DATE_PLAYMP3>"></audio>
<div id="lines"><TMPL_VAR DATE_DUBBINGTXT></div>
<script>
var seconds = <TMPL_VAR RECORD_TIME>;
var records = <TMPL_VAR JSON_MP3RECS>;
function verdict(failed) {
  document.body.style.background = failed ? '#d00000' : '#00a050';
  console.log(failed ? 'check failed: ' + failed : 'checks passed');
}
var audio = document.getElementById('track');
var early = document.getElementById('title').textContent !== 'Tom & Ann' ? 'title' :
    document.querySelectorAll('#lines p').length !== 2 ? 'lines' : records.length !== 2 ? 'records' :
    seconds !== 3 ? 'record time ' + seconds : '';
if (early) verdict(early);
else {
  audio.muted = true;
  audio.addEventListener('error', function () { verdict('audio error ' + (audio.error && audio.error.code)); });
  audio.addEventListener('timeupdate', function () {
    if (audio.currentTime <= 0) return;
    verdict(Math.abs(audio.duration - seconds) > 0.6 ? 'duration ' + audio.duration : '');
  });
  audio.play().catch(function (e) { verdict('play ' + e.name); });
}
</script></body></html>)";

class DubbingPageProgramTest : public PageProgramTest {};

TEST_F(DubbingPageProgramTest, DubbingPagePlaysItsSoundtrack) {
    home_.write("web/index.html",
                "<!doctype html><script>location.href = "
                "'pop_dubbing_ifm.tpl?unitType=131&unitId=3';</script>");
    home_.write("web/pop_dubbing_ifm.tpl", kDubbingPage);
    home_.write("unit_zip_dl/131/3/data.json",
                R"({"cartoon":{"video":"v.mp4","bgMusic":"bg.mp3","name":"Tom & Ann"},
      "detailList":[{"role":"Tom","content":"Hi!","senId":1,"startTime":"00:00.5","endTime":"00:01.5","duration":"00:01",
                     "priority":1,"audioUrl":"a1.mp3"},
                    {"role":"Ann","content":"Hello.","senId":2,"startTime":"00:01.5","endTime":"00:02.5",
                     "duration":"00:01","priority":2,"audioUrl":"a2.mp3"}]})");
    home_.write("unit_zip_dl/131/3/bg.wav", tavtest::ToneWav(3));

    ASSERT_NO_FATAL_FAILURE(RunUntilVerdict());
    EXPECT_TRUE(std::filesystem::exists(home_.dir() + "unit_zip_dl/131/3/bg.mp3"))
        << "the soundtrack was not made";
    ExpectPagesPassed();
}

}  // namespace
}  // namespace e2etest
