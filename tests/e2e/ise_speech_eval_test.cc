// The speech client evaluation in the whole program: the page fetches the evaluation
// configuration (which carries the client's app id) from a fake of the maker's API, then asks
// "JsExt.SpeechEvaluation#<id>" for the score of a recording of a unit item; the scripted client
// library that the setting names logs in with that app id, scores the item's text and the page
// closes its window when the answer is right. The evaluation reaches the companion as message 110.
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
#include "tests/support/fake_tav_api.h"
#include "tests/support/ise_result_documents.h"
#include "tests/support/page_package.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(60000);
constexpr char kDesKey[] = "ise-e2e-key";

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
tavQuery({request: 'Eval.GetConfig', persistent: false,
  onFailure: function (code, message) { console.log('config failed ' + code + ' ' + message); },
  onSuccess: function () {
    fetch('speech.b64').then(function (r) { return r.text(); }).then(function (audio) {
      request('JsExt.SaveAudio', [audio], function (n, saved) {
        request('JsExt.SpeechEvaluation', [saved[0], 12, 5, '', 2, 2, 901, 4], function (name, answer) {
          var ok = name.indexOf('JsExt.SpeechEvaluation#') === 0 && answer[0] === '86.4' && answer[2] === '' &&
                   answer[1].length === 1 && Math.abs(answer[1][0] - 82) < 0.001;
          document.getElementById('state').textContent = JSON.stringify(answer);
          console.log('speech client answer ' + JSON.stringify(answer));
          if (ok) app.setWndDestroy();
        });
      });
    });
  }});
</script></body></html>)";

constexpr char kList[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><items><item><itemId>1</itemId><content>apple</content></item>
<item><itemId>2</itemId><content>Good morning, sir.</content></item><item><itemId>3</itemId></item></items></xml>)";

TEST(IseSpeechEvalProgramTest, PageScoresAUnitItemWithTheConfiguredClientLibrary) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::TempDir ise;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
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

    tavtest::FakeTavApi api(kDesKey);
    api.json(
        "/tavInterface/config/getConfig.do",
        std::string(R"({"code":0,"xfSpeechEvaluationWindowsAppId":")") + api.encrypt("app-e2e") +
            R"(","xfSpeechEvaluationForTaskEnable":true,"xfSpeechEvaluationForActivityEnable":true,)"
            R"("xfSpeechEvaluationForTrainingEnable":true,"appEvaluationDebug":false,"stAppKey":"k","stSecretKey":"s"})");
    ise.write("script", "write 1 0 0 2\nresult 2 0 -\nresult 5 0 sentence.xml\n");
    ise.write("sentence.xml", isetest::kSentenceResult);
    home.write("web/index.html", kPage);
    // The page hands over a second of audio; the program's start empties the temporary folder.
    home.write("web/speech.b64", tavtest::Base64(std::string(32000, '\x01')));
    tavtest::PagePackage(home.dir(), 5, 12).Write("list.xml", kList);

    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    home.write("log_config.ini", "[tavurin]\nenable=1\n");
    options.workingDir = home.dir();
    options.environment = ProgramEnvironment(
        home.dir(), runtime.path().string(),
        {"TAV_DES_KEY=" + std::string(kDesKey), "TAV_SERVER_BASE_URL=" + api.base_url(),
         "TAV_WEB_BASE_URL=" + api.base_url(),
         "TAV_ISE_CLIENT_LIBRARY=" + std::string(FAKE_ISE_CLIENT_PATH),
         "TAV_FAKE_ISE_DIR=" + ise.dir()});
    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(options));
    const bool ended = program.Wait(kLimit);
    if (!ended) {
        program.Kill(SIGTERM);
        if (!program.Wait(kLimit)) program.Kill(SIGKILL);
    }
    std::ifstream calls(ise.path() / "calls.log");
    std::vector<std::string> lines;
    std::string record;
    for (std::string line; std::getline(calls, line);) lines.push_back(line), record += line + "\n";
    std::string problems;
    for (const std::string& p : api.problems()) problems += p + "\n";
    for (const auto& r : api.server().requests()) problems += "requested " + r.path + "\n";
    std::ifstream programLog(home.path() / "tavclient.exe.log");
    for (std::string line; std::getline(programLog, line);) problems += line + "\n";
    ASSERT_TRUE(ended) << "the page did not get the client's score\nclient calls:\n"
                       << record << "API problems:\n"
                       << problems << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();

    // The client was logged in with the configured app id, given the item's text and the whole
    // recording, and logged out when the program ended.
    const std::vector<std::string> expected = {
        "login appid = app-e2e",
        "begin "
        "sub=ise,category=read_sentence,language=en_us,aue=speex-wb;7,auf=audio/L16;rate=16000",
        "text 29",
        "write 32044 1",
        "write 0 4",
        "result",
        "result",
        "end sid-1",
        "logout"};
    // The whole saved recording went in one write: its 44-byte header and the second of samples.
    EXPECT_EQ(lines, expected);
    std::ifstream text(ise.path() / "text.1", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(text), {}),
              "[content]\r\nGood morning, sir.");

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("\"unitId\": \"12\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"taskId\": \"901\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"score\": 86.4,"), std::string::npos) << logs[0];
}

}  // namespace
}  // namespace e2etest
