// The contest list and detail pages rendered natively by the whole program in a window under a
// private X server, from templates written by the test; the last page paints itself green when
// every check passed and red with the failed check otherwise, read from a screenshot.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/des_cipher.h"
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


// The list page checks its category and the empty list of a program without a signed-in pupil,
// then opens the detail page of a stage whose address travels encrypted; that page checks the
// address came back, then opens the detail page again with an address of a foreign host, which
// must be dropped; the last page paints its verdict.
const char kListPage[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>contests</title></head>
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

const char kDetailPage[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>detail</title></head>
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

TEST(ContestPagesProgramTest, ContestListAndDetailRenderInTheProgramWindow) {
    REQUIRE_TOOL(!tav::browser::devtools::FindChromium({}).empty(), "Chromium");
    REQUIRE_TOOL(OnPath("ffmpeg"), "ffmpeg");
    VirtualDisplay display;
    REQUIRE_TOOL(display.Start(), "Xvfb");

    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    const std::string hexes = "<script>window.NEXT_HEX='" + DesCipher::EncryptToHex("http://127.0.0.1:9/stage?a=1&b=<2>") +
                              "';window.FOREIGN_HEX='" +
                              DesCipher::EncryptToHex("https://elsewhere.example/tavGate/event/?eventCode=1") +
                              "';</script>";
    home.write("web/index.html", "<!doctype html><script>location.href = 'content_contestlist.tpl?belongType=3';</script>");
    std::string list = kListPage;
    list.insert(list.find("<script>"), hexes);
    std::string detail = kDetailPage;
    detail.insert(detail.find("<script>"), hexes);
    home.write("web/content_contestlist.tpl", list);
    home.write("web/content_contestdetail.tpl", detail);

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
    EXPECT_EQ(colours[kFailed], 0) << "a check on the page failed\n" << home.read("console.log");
    EXPECT_GT(colours[kPassed] / total, 0.1) << "the pages did not finish\n"
                                             << home.read("console.log") << program.Err();
    EXPECT_EQ(WaitUntilNoProcessMentions(home.dir() + "cache", std::chrono::milliseconds(5000)), 0);
}

}  // namespace
}  // namespace e2etest
