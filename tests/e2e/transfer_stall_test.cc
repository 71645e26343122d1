// The whole program against servers that take a transfer and then hardly move: recording
// uploads whose server answers a few bytes over minutes fail within the upload's reply bound
// and free the upload workers for the recordings queued behind them; a package that arrives at
// two bytes a second fails as stalled within a minute, and the page's next download works. The
// program runs with the limits it is installed with (nothing here shortens them).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/transfer_limits.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

using namespace std::chrono_literals;
constexpr char kDesKey[] = "demo-e2e-key";

// Runs the program until it ends, for at most `limit`; ends it by force when it did not.
bool RunUntilEnd(tav::ChildProcess& program, std::chrono::milliseconds limit) {
    const bool ended = program.Wait(limit);
    if (!ended) {
        program.Kill(SIGTERM);
        if (!program.Wait(20000ms)) program.Kill(SIGKILL);
    }
    return ended;
}

tav::ProcessOptions Options(const tavtest::TempDir& home, const std::string& runtime,
                            const std::string& base) {
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.workingDir = home.dir();
    options.environment =
        ProgramEnvironment(home.dir(), runtime,
                           {"TAV_DES_KEY=" + std::string(kDesKey), "TAV_SERVER_BASE_URL=" + base,
                            "TAV_WEB_BASE_URL=" + base});
    return options;
}

// The server's answer to an upload it took, as the slow server sends it: what a real server
// says ({"result":true}) padded with 1,953 blanks, two bytes a second (about 16 minutes).
tavtest::Reply CrawlingAcceptance() {
    tavtest::Reply reply = tavtest::Reply::Json(200, R"({"result":true})" + std::string(1953, ' '));
    reply.trickle_bytes_per_second = 2;
    return reply;
}

std::string Stem(const std::string& uuid) { return uuid + "@1001@3@70@1@2@1"; }

// Far below the upload's ten-minute bound, far above its reply bound with the program's start.
constexpr auto kUploadLimit = 100s;
static_assert(kUploadLimit > tav::kRecordingUploadLimits.replyTime + 30s);
static_assert(kUploadLimit < tav::kRecordingUploadLimits.total);

// Both upload workers take a recording whose server crawls over its answer; a third recording
// waits in the queue behind them. The two fail after the reply bound, the third then goes up,
// and the page hears all three answers long before the ten minutes of the whole bound.
TEST(TransferStallProgramTest, SlowUploadRepliesHoldTheRecordingsBehindThemOnlyForTheReplyBound) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    const std::string slow1 = "5b0c6a52-6f7e-4c1e-9d3a-2f1e0c9b7a01";
    const std::string slow2 = "5b0c6a52-6f7e-4c1e-9d3a-2f1e0c9b7a02";
    const std::string behind = "5b0c6a52-6f7e-4c1e-9d3a-2f1e0c9b7a03";
    tavtest::FakeHttpServer server;
    server.on("POST", "/index.do", [&](const tavtest::RecordedRequest& request) {
        const std::string uuid = request.form_value("UUID");
        return uuid == slow1 || uuid == slow2 ? CrawlingAcceptance()
                                              : tavtest::Reply::Json(200, R"({"result":true})");
    });
    for (const std::string& uuid : {slow1, slow2, behind})
        home.write("task_wav_up/" + uuid + "/" + Stem(uuid) + ".mp3", std::string(4000, 'm'));
    home.write("web/index.html", R"(<!doctype html><meta charset="utf-8"><script>
var answers = {};
function upload(id, name) {
  app.uploadWavFile(id, name, function (answerName, args) {
    if (args[3] !== 'TAV_OK' && args[3] !== 'TAV_ERROR') return;
    answers[id] = args[3];
    console.log('upload ' + id + ' ' + args[3]);
    if (Object.keys(answers).length === 3) app.setWndDestroy();
  });
}
upload(1, ')" + Stem(slow1) + R"(');
upload(2, ')" + Stem(slow2) + R"(');
upload(3, ')" + Stem(behind) + R"(');
</script>)");

    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(Options(home, runtime.path().string(), server.base_url())));
    const bool ended = RunUntilEnd(program, kUploadLimit);
    const std::string console = home.read("console.log");
    ASSERT_TRUE(ended) << "the page did not hear every upload's end\n" << console << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    EXPECT_NE(console.find("upload 1 TAV_ERROR"), std::string::npos) << console;
    EXPECT_NE(console.find("upload 2 TAV_ERROR"), std::string::npos) << console;
    EXPECT_NE(console.find("upload 3 TAV_OK"), std::string::npos) << console;
    // The third went out only once a worker was free again: the slow two came first.
    const std::vector<tavtest::RecordedRequest> posts = server.requests("/index.do");
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[2].form_value("UUID"), behind);
    // A failed upload keeps its recording for a later attempt.
    EXPECT_TRUE(
        std::filesystem::exists(home.path() / "task_wav_up" / slow1 / (Stem(slow1) + ".mp3")));
}

// A package that arrives at two bytes a second: 20 MB announced, of which the page would not
// see a whole percent in a day. The download ends as stalled after the stall guard's half
// minute, with no percent reported and no "100"; the page then downloads the unit from a
// server that sends it, which works and is imported.
TEST(TransferStallProgramTest, APackageAtTwoBytesASecondFailsAsStalledAndTheNextDownloadWorks) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    DemoApi api;
    ASSERT_TRUE(api.Start(kDesKey)) << api.Err();
    tavtest::FakeHttpServer slow;
    tavtest::Reply crawling = tavtest::Reply::Text(200, std::string(20u << 20, 'z'));
    crawling.content_type = "application/zip";
    crawling.trickle_bytes_per_second = 2;
    slow.reply("/res/unit/7/15.zip", crawling);
    home.write("web/index.html", R"(<!doctype html><meta charset="utf-8"><script>
function download(url, then) {
  var seen = [];
  app.downloadUnitZipFile(7, 15, url, function (name, args) {
    seen.push(String(args[2]));
    if (args[2] !== 'TAV_OK' && args[2] !== 'TAV_ERROR') return;
    console.log('download ' + url + ' ' + seen.join(','));
    then(args[2]);
  });
}
download(')" + slow.url("/res/unit/7/15.zip") +
                                     R"(', function () {
  download(')" + api.base_url() + R"(res/unit/7/15.zip', function (result) {
    if (result === 'TAV_OK') app.setWndDestroy();
  });
});
</script>)");

    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(Options(home, runtime.path().string(), api.base_url())));
    // Far below the package's half-hour bound, well above its stall guard.
    static_assert(tav::kPackageDownloadLimits.stallTime + 40s < kUploadLimit);
    const bool ended = RunUntilEnd(program, kUploadLimit);
    const std::string console = home.read("console.log");
    ASSERT_TRUE(ended) << "the slow download did not end as stalled\n" << console << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    EXPECT_NE(console.find("download " + slow.url("/res/unit/7/15.zip") + " TAV_ERROR\r\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("download " + api.base_url() + "res/unit/7/15.zip "), std::string::npos)
        << console;
    EXPECT_TRUE(std::filesystem::exists(home.path() / "unit_zip_dl" / "7" / "15" / "__tav__"));
}

}  // namespace
}  // namespace e2etest
