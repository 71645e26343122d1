// Speech evaluation in the whole program: the page hands over espeak-ng speech as base64 audio
// ("JsExt.SaveAudio"), asks for its score against the sentence that was spoken and against a
// wrong one ("JsExt.SpeechEval#<id>"), and closes its window when both answers came; the scores
// are scored by the built-in engine with the model the build put beside the program (the held-out
// speech and the pronunciations come from the build's copy of it), and each evaluation
// reaches the companion as an evaluation log (message 110). At exit temp/ keeps only the
// recording the companion was told of.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/companion_scope.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"
#include "tests/support/test_model.h"
#include "tools/engine_model/form_writer.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(60000);

#ifdef TAV_ENGINE_TEST_MODEL_DIR
const std::string kModelDir = TAV_ENGINE_TEST_MODEL_DIR;
#else
const std::string kModelDir;
#endif

// The page: hands the audio over, asks for both scores, shows them and closes the window.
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
  request('JsExt.SaveAudio', [audio], function (n, saved) {
    var wav = saved[0];
    // A second recording that is never scored: nobody but this run needs it.
    request('JsExt.SaveAudio', [audio], function (n2, other) {
    console.log('saved ' + wav + ' ' + other[0]);
    request('JsExt.SpeechEval', [wav, 77, 131, 'unused', 3, 2, 901, 4], function (rightName, right) {
      request('JsExt.SpeechEval', [wav, 78, 5, 'wrong.dat', 0, 2, 902, 4], function (wrongName, wrong) {
        var ok = rightName.indexOf('JsExt.SpeechEval#') === 0 && right[2] === '' && wrong[2] === '' &&
                 parseFloat(right[0]) > parseFloat(wrong[0]) + 15;
        document.getElementById('state').textContent = right[0] + ' ' + wrong[0];
        console.log('speech scores ' + right[0] + ' / ' + wrong[0]);
        if (ok) app.setWndDestroy();
      });
    });
    });
  });
});
</script></body></html>)";

class SpeechEvalProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
        TAV_REQUIRE(!kModelDir.empty() && std::filesystem::exists(kModelDir + "/vryhmms.dll"),
                    "no trained test model (espeak-ng missing at build time)");
        companion_ = tav::LocalWindow::Create(
            "TAVEXAMPROTECTEDU", "TavExamProtectEdu-OSS",
            [this](const tav::CopyData& data) -> int64_t {
                auto message = tav::ReadExamMessage(std::string(data.bytes));
                std::lock_guard<std::mutex> lock(mutex_);
                if (message && message->code == 110) logs_.push_back(message->text);
                return 1;
            },
            nullptr, tavtest::CompanionWindowOptions(home_.dir()));
        ASSERT_TRUE(companion_);
    }

    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    std::mutex mutex_;
    std::vector<std::string> logs_;
    std::unique_ptr<tav::LocalWindow> companion_;
    tav::ChildProcess program_;
};

TEST_F(SpeechEvalProgramTest, SpokenSentenceScoresClearlyAboveAWrongOneAndIsLogged) {
    // Held-out speech of the trained model, with half a second of faint noise on either side.
    std::ifstream list(kModelDir + "/heldout.txt");
    std::vector<std::pair<std::string, std::vector<std::string>>> heldOut;
    for (std::string line; std::getline(list, line);) {
        const size_t bar = line.find('|');
        std::istringstream words(line.substr(bar + 1));
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        heldOut.emplace_back(line.substr(0, bar), w);
    }
    ASSERT_GE(heldOut.size(), 2u);
    std::ifstream raw(kModelDir + "/" + heldOut[0].first, std::ios::binary);
    const std::string speech((std::istreambuf_iterator<char>(raw)), {});
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 40);
    std::string pcm;
    auto background = [&] {
        for (int i = 0; i < 8000; ++i) {
            const auto s = static_cast<int16_t>(noise(rng));
            pcm += static_cast<char>(s & 0xff);
            pcm += static_cast<char>((s >> 8) & 0xff);
        }
    };
    background();
    pcm += speech;
    background();

    const auto prons = tavtest::ReadTestModelDictionary(kModelDir);
    // The engine reads the model the build put beside the program; the data folder holds none.
    home_.write("unit_zip_dl/131/77/allSen.dat",
                tav::tools::WriteTaggedForm({heldOut[0].second}, prons));
    home_.write("unit_zip_dl/5/78/wrong.dat",
                tav::tools::WriteTaggedForm({heldOut[1].second}, prons));
    home_.write("web/index.html", kPage);
    home_.write("web/speech.b64", tavtest::Base64(pcm));

    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.environment = ProgramEnvironment(
        home_.dir(), runtime_.path().string(),
        {"TAV_WEB_BASE_URL=http://127.0.0.1:9/", "TAV_SERVER_BASE_URL=http://127.0.0.1:9/"});
    ASSERT_TRUE(program_.Start(options));
    const bool ended = program_.Wait(kLimit);
    if (!ended) {
        program_.Kill(SIGTERM);
        if (!program_.Wait(kLimit)) program_.Kill(SIGKILL);
    }
    ASSERT_TRUE(ended) << "the page did not get a clearly higher score for the right text\n"
                       << program_.Err();
    EXPECT_EQ(program_.ExitCode(), 0) << program_.Err();

    // Both evaluations reached the companion, each with its score, unit and task.
    std::vector<std::string> logs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        logs = logs_;
    }
    ASSERT_EQ(logs.size(), 2u);
    auto score = [](const std::string& log) {
        const size_t at = log.find("\"score\": ");
        return at == std::string::npos ? -1.0 : std::atof(log.c_str() + at + 9);
    };
    EXPECT_NE(logs[0].find("\"unitId\": \"77\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"senId\": \"3\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"taskId\": \"901\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"evalType\": 1"), std::string::npos) << logs[0];
    EXPECT_NE(logs[1].find("wrong.dat"), std::string::npos) << logs[1];
    EXPECT_GT(score(logs[0]), 60) << logs[0];
    EXPECT_GT(score(logs[0]), score(logs[1]) + 15) << logs[0] << "\n" << logs[1];

    // At exit temp/ keeps the scored recording, which the companion reads from there after its
    // evaluation log, and nothing else of the run: the recording never scored, the page's data
    // files.
    std::ifstream console(home_.path() / "console.log");
    const std::string text((std::istreambuf_iterator<char>(console)), {});
    const size_t at = text.find("saved ");
    ASSERT_NE(at, std::string::npos) << text;
    std::istringstream names(text.substr(at + 6));
    std::string scored, unscored;
    names >> scored >> unscored;
    const std::filesystem::path temp = home_.path() / "temp";
    EXPECT_TRUE(std::filesystem::exists(temp / (scored + ".wav"))) << scored;
    EXPECT_FALSE(std::filesystem::exists(temp / (unscored + ".wav"))) << unscored;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{scored + ".wav"});
}

}  // namespace
}  // namespace e2etest
