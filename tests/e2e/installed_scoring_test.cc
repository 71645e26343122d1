// The installed program does its main job as a pupil uses it: started by its launcher (no
// switch, no data folder named: the user's data folder holds the pupil's data) in its window,
// the page logs the pupil in against a local fake of the maker's server, records the pupil
// through the default microphone (a private PulseAudio null sink into which the test plays a
// room's faint noise all along and espeak-ng speech once the recording runs), saves the recording
// and has it scored by the built-in engine with the model of the installation, against the sentence
// that was spoken and against another one. The spoken sentence scores clearly higher, no evaluation
// fails, and the log says nothing of an engine that did not start.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "tests/e2e/installed_program.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/support/pulse_null_sink.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_model.h"
#include "tools/engine_model/form_writer.h"

extern char** environ;

namespace e2etest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kDesKey[] = "installed-scoring-key";

#ifdef TAV_ENGINE_TEST_MODEL_DIR
const std::string kModelDir = TAV_ENGINE_TEST_MODEL_DIR;
#else
const std::string kModelDir;
#endif

// The sentence the pupil reads, and another one (words of the model's dictionary).
const std::vector<std::string> kSpoken = {"GOOD", "MORNING", "MY", "TEACHER"};
const std::vector<std::string> kOther = {"THE", "CAT", "SEES", "THE", "DOG"};

constexpr char kPage[] = R"(<!doctype html><meta charset="utf-8"><title>scoring</title><script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName);
    onAnswer(answer);
    return true;
  });
  app.sendMessage(id, args);
}
request('JsExt.NetLogin', ['demo', 'demo123', false, 2], function (login) {
  console.log('login ' + login[0] + ' ' + login[1]);
  if (login[0] !== true) return;
  var devices = null;
  try { devices = JSON.parse(app.loadMicrophoneInfo()); } catch (e) {}
  if (!devices || !app.changeMicrophone(true, -1, '') || !app.saveMicrophoneInfo()) {
    console.log('no microphone chosen');
    return;
  }
  var underWay = false;
  app.startRecording(10, function (name, answer) {
    if (answer[0] === 'TAV_DECIBEL') {
      if (!underWay) { underWay = true; console.log('recording under way'); }
      return;
    }
    console.log('recorded ' + answer[0] + ' ' + answer[4] + ' ' + answer[6]);
    if (answer[0] !== 'TAV_OK') return;
    request('JsExt.RecordSave', [answer[4], answer[6]], function (saved) {
      var wav = saved[0];
      console.log('saved ' + wav);
      request('JsExt.SpeechEval', [wav, 77, 131, 'unused', 3, 2, 901, 4], function (spoken) {
        request('JsExt.SpeechEval', [wav, 78, 5, 'other.dat', 0, 2, 902, 4], function (other) {
          console.log('scores ' + spoken[0] + ' ' + other[0] + ' errors [' + spoken[2] + '][' +
                      other[2] + ']');
        });
      });
    });
  });
});
</script>)";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A WAV file of 16-bit mono samples at 16000 Hz.
std::string Wav(const std::vector<int16_t>& samples) {
    const auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
        return out;
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::string wav = "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
                      le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4);
    for (int16_t s : samples) wav += le(static_cast<uint16_t>(s), 2);
    return wav;
}

class InstalledScoringTest : public ProgramWindowTest<> {
  public:
    void EndProgram() { ProgramWindowTest<>::TearDown(); }

  protected:
    void Prepare() override {
        for (const char* tool : {"pulseaudio", "paplay", "espeak-ng"}) {
            TAV_REQUIRE_TOOL(tool);
        }
        TAV_REQUIRE(!kModelDir.empty() && fs::exists(kModelDir + "/dict.txt"),
                    "no engine model dictionary (the build's engine_test_model)");
        std::string error;
        TAV_REQUIRE(daemon_.Start(pulse_.path(), PulseEnvironment(), &error),
                    "PulseAudio did not start: " << error);
    }
    // The room a microphone hears: faint noise, played into the sink until the test ends.
    void PlayRoomNoise() {
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0, 40);
        std::vector<int16_t> samples(16000 * 5);
        for (int16_t& sample : samples) sample = static_cast<int16_t>(noise(rng));
        std::ofstream(pulse_.path() / "room.wav", std::ios::binary) << Wav(samples);
        room_ = std::thread([this] {
            while (!stop_room_) {
                tav::ProcessOptions play;
                play.argv = {"paplay", "-d", "v", pulse_.dir() + "room.wav"};
                play.searchPath = true;
                play.environment = PulseEnvironment();
                play.timeout = 30s;
                tav::RunProcess(play);
            }
        });
    }
    void TearDown() override {
        stop_room_ = true;
        if (room_.joinable()) room_.join();
        ProgramWindowTest<>::TearDown();
        daemon_.Stop();
    }

    // The test's environment without its HOME, runtime folder, data folders and settings, then
    // the pupil's HOME (which holds the sound settings) and runtime folder.
    std::vector<std::string> PulseEnvironment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
                entry.rfind("PULSE_", 0) == 0 || entry.rfind("TAV_", 0) == 0 ||
                entry.rfind("DISPLAY=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + pulse_.path().string());
        env.push_back("XDG_RUNTIME_DIR=" + pulse_.path().string());
        return env;
    }

    tavtest::TempDir pulse_;  // the pupil's home
    tavtest::NullSinkDaemon daemon_;
    std::atomic<bool> stop_room_{false};
    std::thread room_;
};

TEST_F(InstalledScoringTest, ThePupilLogsInRecordsAndTheBuiltInEngineScores) {
    tavtest::TempDir prefix;
    ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix.dir()));
    DemoApi api;
    ASSERT_TRUE(api.Start(kDesKey)) << api.Err();

    // The pupil's data folder as the installed copy has it: the front end, the downloaded
    // unit's sentence forms, logging on. No model lies there.
    const fs::path data = pulse_.path() / ".local" / "share" / "tavclientedu";
    const auto prons = tavtest::ReadTestModelDictionary(kModelDir);
    tavtest::TempDir staging;
    fs::create_directories(data / "web");
    std::ofstream(data / "web" / "index.html") << kPage;
    fs::create_directories(data / "unit_zip_dl" / "131" / "77");
    std::ofstream(data / "unit_zip_dl" / "131" / "77" / "allSen.dat", std::ios::binary)
        << tav::tools::WriteTaggedForm({kSpoken}, prons);
    fs::create_directories(data / "unit_zip_dl" / "5" / "78");
    std::ofstream(data / "unit_zip_dl" / "5" / "78" / "other.dat", std::ios::binary)
        << tav::tools::WriteTaggedForm({kOther}, prons);
    std::ofstream(data / "log_config.ini") << "[tavurin]\nenable=1\n";
    ASSERT_FALSE(fs::exists(data / "vryhmms.dll"));

    std::string sentence;
    for (const std::string& w : kSpoken) sentence += (sentence.empty() ? "" : " ") + w;
    tav::ProcessOptions speak;
    speak.argv = {"espeak-ng", "-w", pulse_.dir() + "speech.wav", sentence};
    speak.searchPath = true;
    speak.timeout = 30s;
    ASSERT_TRUE(tav::RunProcess(speak).Succeeded());

    // As a school deploys it: the server addresses (and the key they share) in the
    // installation's settings file. As the desktop starts it: the launcher, no switch, nothing
    // in the environment but the pupil's HOME, the display and the session's runtime folder.
    InstalledProgram::WriteSettings(prefix.path() / "etc" / "tavclientedu" / "settings.ini",
                                    InstalledProgram::ServerSettings(api.base_url(), kDesKey));
    tav::ProcessOptions options;
    options.argv = {(prefix.path() / "bin" / "tavclientedu").string()};
    options.environment = PulseEnvironment();
    options.environment->push_back("DISPLAY=" + session_.display());
    PlayRoomNoise();
    ASSERT_TRUE(program_.Start(options));
    // The installed companion comes with the program; it ends once the program has gone.
    struct AtEnd {
        InstalledScoringTest* test;
        fs::path programs;
        ~AtEnd() {
            test->EndProgram();
            InstalledProgram::EndInstalledCompanion(programs);
        }
    } at_end{this, prefix.path() / "lib" / "tavclientedu"};

    const fs::path console = data / "console.log";
    const auto saw = [&](const std::string& text) {
        return x11test::WaitFor([&] { return ReadFile(console).find(text) != std::string::npos; },
                                kStartLimit);
    };
    ASSERT_TRUE(saw("recording under way")) << ReadFile(console) << program_.Err();
    // The pupil speaks now (a second and a half of speech in a recording of ten seconds, so
    // however late the player starts on a busy machine, the whole sentence is in it).
    tav::ProcessOptions play;
    play.argv = {"paplay", "-d", "v", pulse_.dir() + "speech.wav"};
    play.searchPath = true;
    play.environment = PulseEnvironment();
    play.timeout = 30s;
    EXPECT_TRUE(tav::RunProcess(play).Succeeded());
    ASSERT_TRUE(saw("scores ")) << ReadFile(console) << program_.Err();

    const std::string text = ReadFile(console);
    EXPECT_NE(text.find("login true"), std::string::npos) << text;
    std::istringstream line(text.substr(text.find("scores ") + 7));
    double spoken = -1, other = -1;
    std::string errors;
    line >> spoken >> other;
    std::getline(line >> std::ws, errors);
    EXPECT_EQ(errors.rfind("errors [][]", 0), 0u) << errors;
    EXPECT_GT(spoken, 60) << text;
    EXPECT_GT(spoken, other + 25) << text;
    const std::string log = ReadFile(data / "tavclient.exe.log");
    EXPECT_EQ(log.find("did not start"), std::string::npos) << log;
}

}  // namespace
}  // namespace e2etest

namespace e2etest {
namespace {

// The demonstration does the main job, as a newcomer meets it: the installed program with the
// demonstration front end in the pupil's data folder and demo_api as the server. The page logs
// the pupil in, opens the homework's lesson (its package downloaded from the address the
// homework page gives), records its first sentence from the default microphone (espeak-ng
// speaks it into the null sink) and shows the built-in engine's score and each word marked.
TEST_F(InstalledScoringTest, TheDemonstrationRecordsALessonSentenceAndShowsItsScore) {
    tavtest::TempDir prefix;
    ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix.dir()));
    DemoApi api;
    ASSERT_TRUE(api.Start(kDesKey)) << api.Err();
    const fs::path data = pulse_.path() / ".local" / "share" / "tavclientedu";
    fs::create_directories(data);
    fs::copy(TAV_FIXTURES_DIR "/web", data / "web", fs::copy_options::recursive);
    std::ofstream(data / "web" / "autotest.json")
        << R"({"user": "demo", "password": "demo123", "lesson": true, "record": 10})";
    std::ofstream(data / "log_config.ini") << "[tavurin]\nenable=1\n";

    tav::ProcessOptions speak;
    speak.argv = {"espeak-ng", "-w", pulse_.dir() + "speech.wav", "Good morning my teacher"};
    speak.searchPath = true;
    speak.timeout = 30s;
    ASSERT_TRUE(tav::RunProcess(speak).Succeeded());

    InstalledProgram::WriteSettings(prefix.path() / "etc" / "tavclientedu" / "settings.ini",
                                    InstalledProgram::ServerSettings(api.base_url(), kDesKey));
    tav::ProcessOptions options;
    options.argv = {(prefix.path() / "bin" / "tavclientedu").string()};
    options.environment = PulseEnvironment();
    options.environment->push_back("DISPLAY=" + session_.display());
    PlayRoomNoise();
    ASSERT_TRUE(program_.Start(options));
    struct AtEnd {
        InstalledScoringTest* test;
        fs::path programs;
        ~AtEnd() {
            test->EndProgram();
            InstalledProgram::EndInstalledCompanion(programs);
        }
    } at_end{this, prefix.path() / "lib" / "tavclientedu"};

    const fs::path console = data / "console.log";
    const auto saw = [&](const std::string& text) {
        return x11test::WaitFor([&] { return ReadFile(console).find(text) != std::string::npos; },
                                kStartLimit);
    };
    // The lesson came from demo_api and lists its sentences.
    ASSERT_TRUE(saw("check lesson: ")) << ReadFile(console) << program_.Err();
    EXPECT_NE(ReadFile(console).find("check lesson: true Demo Unit 15: Good morning my teacher / "
                                     "The cat sees the dog"),
              std::string::npos)
        << ReadFile(console);
    EXPECT_TRUE(fs::exists(data / "unit_zip_dl" / "7" / "15" / "sentences.dat"));
    ASSERT_TRUE(saw("recording under way")) << ReadFile(console) << program_.Err();
    tav::ProcessOptions play;
    play.argv = {"paplay", "-d", "v", pulse_.dir() + "speech.wav"};
    play.searchPath = true;
    play.environment = PulseEnvironment();
    play.timeout = 30s;
    EXPECT_TRUE(tav::RunProcess(play).Succeeded());
    ASSERT_TRUE(saw("check score: ")) << ReadFile(console) << program_.Err();

    // What the page shows: the score beside the sentence and every word marked (said well: the
    // pupil spoke the sentence).
    const std::string text = ReadFile(console);
    const std::size_t at = text.find("check score: ");
    const std::string line = text.substr(at, text.find('\n', at) - at);
    std::istringstream in(line.substr(13));
    std::string ok, words;
    double score = -1;
    in >> ok >> score >> words;
    EXPECT_EQ(ok, "true") << line;
    EXPECT_GT(score, 50) << line;
    EXPECT_NE(line.find("words: Good+ morning+ my+ teacher+"), std::string::npos) << line;
    // On the screen: the sentence's words in the colour of words said well (the lesson stands
    // above the page's list of checks, which is green too), none in the colour of the others.
    const unsigned long window =
        tav::x11::FindTopLevelWindow("TAVCLIENTEDU", program_.Pid(), {}, kStartLimit);
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const auto count = [&](x11test::Rgb colour) {
        int n = 0;
        for (int y = 200; y < std::min(height, 420); ++y)
            for (int x = 0; x < width; ++x)
                if (x11test::Near(x11test::PixelOf(rgb, width, x, y), colour)) ++n;
        return n;
    };
    const x11test::Rgb good{0x17, 0x63, 0x17}, bad{0xa3, 0x15, 0x15};
    EXPECT_TRUE(x11test::WaitFor(
        [&] {
            rgb = x11test::CaptureRgb(session_.dpy(), window, &width, &height);
            return !rgb.empty() && count(good) > 100;
        },
        kStartLimit))
        << "the marked words do not show";
    EXPECT_LT(count(bad), 20);
    if (!rgb.empty()) x11test::WritePng("demonstration_score.png", rgb, width, height);
}

}  // namespace
}  // namespace e2etest
