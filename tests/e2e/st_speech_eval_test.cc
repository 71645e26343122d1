// Cloud evaluation in the whole program: the scripted engine library is loaded through the
// setting that names the vendor's library; the page hands a recording over as base64
// ("JsExt.StSaveAudio"), has an open answer scored ("JsExt.StTaotiSpeechEvalPlus#<id>") and
// closes its window when the score came; the request reached the engine with the page's text
// and the evaluation reached the companion as an evaluation log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/companion_scope.h"
#include "tests/support/require.h"
#include "tests/support/st_result_documents.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(60000);

constexpr char kPage[] = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<p id="state">waiting</p>
<script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName);
    onAnswer(answerName, answer);
    return true;
  });
  app.sendMessage(id, args);
}
fetch('speech.b64').then(function (r) { return r.text(); }).then(function (audio) {
  request('JsExt.StSaveAudio', [audio], function (n, saved) {
    var wav = saved[0];
    request('JsExt.StTaotiSpeechEvalPlus', [wav, 'Good morning, Miss Li.', 11, '12', 2, 0, 4, 901],
            function (answerName, answer) {
      document.getElementById('state').textContent = answer[0] + ' ' + answer[2];
      console.log('cloud score ' + answer[0] + ' [' + answer[2] + ']');
      if (wav.length === 36 && answerName.indexOf('JsExt.StTaotiSpeechEvalPlus#') === 0 &&
          answer[0] === '55.0' && answer[2] === '') app.setWndDestroy();
    });
  });
});
</script></body></html>)";

TEST(StSpeechEvalProgramTest, PageRecordingScoredByTheConfiguredCloudEngine) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime, engineDir;
    tavtest::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path().string());
    std::mutex mutex;
    std::vector<std::string> logs;
    auto companion = tav::LocalWindow::Create(
        "TAVEXAMPROTECTEDU", "TavExamProtectEdu-OSS",
        [&](const tav::CopyData& data) -> int64_t {
            auto message = tav::ReadExamMessage(std::string(data.bytes));
            std::lock_guard<std::mutex> lock(mutex);
            if (message && message->code == 110) logs.push_back(message->text);
            return 1;
        },
        nullptr, tavtest::CompanionWindowOptions(home.dir()));
    ASSERT_TRUE(companion);

    // One second of a tone as 16-bit samples (the WAV's 44-byte header left out).
    const std::string wav = tavtest::ToneWav(1);
    home.write("web/index.html", kPage);
    home.write("web/speech.b64", tavtest::Base64(wav.substr(44)));
    engineDir.write("script", std::string("now\n") + sttest::kOpenResult);

    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.environment = ProgramEnvironment(
        home.dir(), runtime.path().string(),
        {"TAV_WEB_BASE_URL=http://127.0.0.1:9/", "TAV_SERVER_BASE_URL=http://127.0.0.1:9/",
         std::string("TAV_ST_ENGINE_LIBRARY=") + FAKE_ST_ENGINE_PATH,
         "TAV_ST_SERVER_URL=ws://127.0.0.1:9", "TAV_FAKE_ST_DIR=" + engineDir.path().string()});
    ASSERT_TRUE(program.Start(options));
    const bool ended = program.Wait(kLimit);
    if (!ended) {
        program.Kill(SIGTERM);
        if (!program.Wait(kLimit)) program.Kill(SIGKILL);
    }
    ASSERT_TRUE(ended) << "the page did not get the cloud score\n" << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();

    // The engine was made with the configured server and asked once, with the page's text
    // cleaned for it; the whole second of audio was fed after the header.
    std::ifstream callsFile(engineDir.path() / "calls.log");
    const std::string calls((std::istreambuf_iterator<char>(callsFile)), {});
    EXPECT_NE(calls.find("\"server\":\"ws://127.0.0.1:9\""), std::string::npos) << calls;
    EXPECT_NE(
        calls.find(
            R"("coreType":"open.eval","qType":0,"slack":1,"refText":"Good morning  Miss Li ")"),
        std::string::npos)
        << calls;
    size_t fed = 0;
    for (size_t at = calls.find("feed "); at != std::string::npos; at = calls.find("feed ", at + 1))
        fed += std::stoul(calls.substr(at + 5));
    EXPECT_EQ(fed, 32000u);

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("\"score\": 55"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"recordId\": \"o-1\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"taskId\": \"901\""), std::string::npos) << logs[0];
}

}  // namespace
}  // namespace e2etest
