// A dubbing exercise page rendered natively by the whole program in a window under a private X
// server: the unit's package holds its data.json and the soundtrack only as a WAV file, so the
// page makes the MP3 soundtrack, measures it and hands it to an <audio> element of the
// template. The page's script plays it (muted) and paints the page green once the audio plays
// with the length the page announced, red with the failed check otherwise; the test reads the
// colour from a screenshot of the display.
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/png_decode.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::seconds(45);
constexpr uint32_t kPassed = 0x00a050;
constexpr uint32_t kFailed = 0xd00000;

bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// A tool the test needs: missing, it fails under CI and skips elsewhere.
#define REQUIRE_TOOL(present, what)                                   \
    do {                                                              \
        if (!(present)) {                                             \
            if (InCi()) FAIL() << what << " is missing";              \
            GTEST_SKIP() << what << " is missing";                    \
        }                                                             \
    } while (0)

// The screen of the display as a PNG (ffmpeg's X11 capture); empty when it failed.
std::string CaptureDisplay(const std::string& display, const std::string& path) {
    tav::ProcessOptions options;
    options.argv = {"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1024x768", "-i",
                    display, "-frames:v", "1", "-pix_fmt", "rgb24", path};
    options.searchPath = true;
    options.timeout = std::chrono::milliseconds(15000);
    const tav::ProcessResult result = tav::RunProcess(options);
    if (result.timedOut || result.exitCode != 0) return "";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// A 16-bit mono PCM WAV file of a 440 Hz tone.
std::string ToneWav(int seconds, int rate = 16000) {
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    std::string out;
    auto put32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff); };
    auto put16 = [&out](uint16_t v) { out += static_cast<char>(v & 0xff); out += static_cast<char>(v >> 8); };
    out += "RIFF";
    put32(36 + samples * 2);
    out += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate * 2));
    put16(2);
    put16(16);
    out += "data";
    put32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        put16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    }
    return out;
}

const char kDubbingPage[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>dubbing</title></head>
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

TEST(DubbingPageProgramTest, DubbingPagePlaysItsSoundtrack) {
    REQUIRE_TOOL(!tav::browser::devtools::FindChromium({}).empty(), "Chromium");
    REQUIRE_TOOL(OnPath("ffmpeg"), "ffmpeg");
    VirtualDisplay display;
    REQUIRE_TOOL(display.Start(), "Xvfb");

    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    home.write("web/index.html",
               "<!doctype html><script>location.href = 'pop_dubbing_ifm.tpl?unitType=131&unitId=3';</script>");
    home.write("web/pop_dubbing_ifm.tpl", kDubbingPage);
    home.write("unit_zip_dl/131/3/data.json", R"({"cartoon":{"video":"v.mp4","bgMusic":"bg.mp3","name":"Tom & Ann"},
      "detailList":[{"role":"Tom","content":"Hi!","senId":1,"startTime":"00:00.5","endTime":"00:01.5","duration":"00:01",
                     "priority":1,"audioUrl":"a1.mp3"},
                    {"role":"Ann","content":"Hello.","senId":2,"startTime":"00:01.5","endTime":"00:02.5",
                     "duration":"00:01","priority":2,"audioUrl":"a2.mp3"}]})");
    home.write("unit_zip_dl/131/3/bg.wav", ToneWav(3));

    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--test-type"};
    options.workingDir = home.dir();  // the program writes the pages' console there
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string(),
                                             {"DISPLAY=" + display.name(), "TAV_SERVER_BASE_URL=http://127.0.0.1:9/",
                                              "TAV_WEB_BASE_URL=http://127.0.0.1:9/"});
    ASSERT_TRUE(program.Start(options));

    std::map<uint32_t, int> colours;
    double total = 1;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline && program.IsRunning()) {
        Image image;
        if (DecodePng(CaptureDisplay(display.name(), home.dir() + "screen.png"), &image)) {
            colours.clear();
            for (uint32_t pixel : image.pixels) ++colours[pixel];
            total = static_cast<double>(image.pixels.size());
            if (colours[kPassed] / total > 0.1 || colours[kFailed] / total > 0.1) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const bool running = program.IsRunning();
    program.Kill(SIGTERM);
    ASSERT_TRUE(program.Wait(std::chrono::seconds(15))) << "no orderly exit";
    ASSERT_TRUE(running) << program.Err();
    EXPECT_TRUE(std::filesystem::exists(home.dir() + "unit_zip_dl/131/3/bg.mp3")) << "the soundtrack was not made";
    EXPECT_EQ(colours[kFailed], 0) << "a check on the page failed\n" << home.read("console.log");
    EXPECT_GT(colours[kPassed] / total, 0.1) << "the page did not finish\n" << home.read("console.log") << program.Err();
    EXPECT_EQ(WaitUntilNoProcessMentions(home.dir() + "cache", std::chrono::milliseconds(5000)), 0);
}

}  // namespace
}  // namespace e2etest
