// The installed program does its main job as a pupil uses it: started by its launcher (no
// switch, no data folder named: the user's data folder holds the pupil's data) in its window,
// the page logs the pupil in against a local fake of the maker's server, records the pupil
// through the default microphone (a private PulseAudio null sink into which the test plays a
// room's faint noise all along and espeak-ng speech once the recording runs), saves the recording
// and has it scored by the built-in engine with the model of the installation, against the sentence
// that was spoken and against another one. The spoken sentence scores clearly higher, no evaluation
// fails, and the log says nothing of an engine that did not start. A microphone that gives exact
// digital silence (muted, noise-gated or noise-suppressed, as the null sink is when nothing plays)
// scores the same speech as one that hears a faint room.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
#include "tests/support/read_file.h"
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

// One recording, saved and scored against the sentence that was spoken; then the copies of it the
// test lays beside it (its name with "_0" to "_31"), each scored as soon as it is there.
constexpr char kFloorBesidePage[] =
    R"(<!doctype html><meta charset="utf-8"><title>scoring</title><script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName);
    onAnswer(answer);
    return true;
  });
  app.sendMessage(id, args);
}
function score(wav, tries, then) {
  request('JsExt.SpeechEval', [wav, 77, 131, 'unused', 3, 2, 901, 4], function (spoken) {
    if (spoken[2] !== '' && tries > 0) {
      setTimeout(function () { score(wav, tries - 1, then); }, 500);
      return;
    }
    then(spoken);
  });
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
    console.log('recorded ' + answer[0]);
    if (answer[0] !== 'TAV_OK') return;
    request('JsExt.RecordSave', [answer[4], answer[6]], function (saved) {
      score(saved[0], 0, function (spoken) {
        console.log('in silence ' + spoken[0] + ' ' + saved[0] + ' error [' + spoken[2] + ']');
        var copy = 0;
        (function next() {
          if (copy === 32) { console.log('copies scored'); return; }
          score(saved[0] + '_' + copy, 60, function (answer) {
            console.log('copy ' + copy + ' ' + answer[0] + ' error [' + answer[2] + ']');
            ++copy;
            next();
          });
        })();
      });
    });
  });
});
</script>)";

using tavtest::ReadFile;

// A WAV file of 16-bit mono samples at the given rate.
std::string Wav(const std::vector<int16_t>& samples, uint32_t rate = 16000) {
    const auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
        return out;
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::string wav = "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
                      le(rate, 4) + le(2 * rate, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4);
    for (int16_t s : samples) wav += le(static_cast<uint16_t>(s), 2);
    return wav;
}

// The samples and rate of a WAV file of 16-bit mono PCM (its "data" chunk); none when it is not
// one.
struct Pcm {
    std::vector<int16_t> samples;
    uint32_t rate = 0;
};
Pcm ReadWav(const fs::path& path) {
    const std::string bytes = ReadFile(path);
    const auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    Pcm pcm;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return pcm;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le(at + 4, 4);
        if (bytes.compare(at, 4, "fmt ") == 0 && at + 16 <= bytes.size()) pcm.rate = le(at + 12, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            for (size_t i = 0; i < n; ++i)
                pcm.samples.push_back(static_cast<int16_t>(le(at + 8 + 2 * i, 2)));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return pcm;
}

// The speech through a noise gate, as a gated or noise-suppressing microphone gives it: every
// 10 ms whose 30 ms around it stay 40 dB below the loudest 30 ms become exact zeros.
std::vector<int16_t> Gated(std::vector<int16_t> x, uint32_t rate) {
    const size_t block = rate / 100, blocks = x.size() / block;
    std::vector<double> energy(blocks, 0.0), level(blocks, 0.0);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t i = b * block; i < (b + 1) * block; ++i) energy[b] += double(x[i]) * x[i];
    for (size_t b = 0; b < blocks; ++b) {
        const size_t from = b ? b - 1 : 0, to = std::min(blocks, b + 2);
        for (size_t k = from; k < to; ++k) level[b] += energy[k];
        level[b] = std::sqrt(level[b] / double((to - from) * block));
    }
    const double loudest = blocks ? *std::max_element(level.begin(), level.end()) : 0;
    for (size_t b = 0; b < blocks; ++b)
        if (level[b] < loudest / 100)
            std::fill(x.begin() + static_cast<long>(b * block),
                      x.begin() + static_cast<long>((b + 1) * block), int16_t{0});
    x.resize(blocks * block);
    return x;
}

// The longest run of exact zeros of the samples, and how many samples are zero.
std::pair<size_t, size_t> Zeros(const std::vector<int16_t>& x) {
    size_t longest = 0, run = 0, zeros = 0;
    for (int16_t v : x) {
        run = v == 0 ? run + 1 : 0;
        zeros += v == 0;
        longest = std::max(longest, run);
    }
    return {longest, zeros};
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

    // Installs the program into prefix_ and lays out the pupil's data folder as the installed copy
    // has it: the front end (the page), the downloaded unit's sentence forms (the spoken sentence
    // and another one), logging on; the installation's settings name the local fake server. No
    // model lies in the data folder.
    void Install(const char* page) {
        ASSERT_NO_FATAL_FAILURE(InstallProgram(prefix_.dir()));
        ASSERT_TRUE(api_.Start(kDesKey)) << api_.Err();
        const auto prons = tavtest::ReadTestModelDictionary(kModelDir);
        fs::create_directories(data_ / "web");
        std::ofstream(data_ / "web" / "index.html") << page;
        fs::create_directories(data_ / "unit_zip_dl" / "131" / "77");
        std::ofstream(data_ / "unit_zip_dl" / "131" / "77" / "allSen.dat", std::ios::binary)
            << tav::tools::WriteTaggedForm({kSpoken}, prons);
        fs::create_directories(data_ / "unit_zip_dl" / "5" / "78");
        std::ofstream(data_ / "unit_zip_dl" / "5" / "78" / "other.dat", std::ios::binary)
            << tav::tools::WriteTaggedForm({kOther}, prons);
        std::ofstream(data_ / "log_config.ini") << "[tavurin]\nenable=1\n";
        ASSERT_FALSE(fs::exists(data_ / "vryhmms.dll"));
        // As a school deploys it: the server addresses (and the key they share) in the
        // installation's settings file.
        InstalledProgram::WriteSettings(prefix_.path() / "etc" / "tavclientedu" / "settings.ini",
                                        InstalledProgram::ServerSettings(api_.base_url(), kDesKey));
    }

    // espeak-ng's speech of the spoken sentence, as a WAV file in the pupil's home.
    fs::path Speak() {
        std::string sentence;
        for (const std::string& w : kSpoken) sentence += (sentence.empty() ? "" : " ") + w;
        const fs::path wav = pulse_.path() / "speech.wav";
        tav::ProcessOptions speak;
        speak.argv = {"espeak-ng", "-w", wav.string(), sentence};
        speak.searchPath = true;
        speak.timeout = 30s;
        EXPECT_TRUE(tav::RunProcess(speak).Succeeded());
        return wav;
    }

    // As the desktop starts it: the launcher, no switch, nothing in the environment but the
    // pupil's HOME, the display and the session's runtime folder.
    bool StartInstalled() {
        tav::ProcessOptions options;
        options.argv = {(prefix_.path() / "bin" / "tavclientedu").string()};
        options.environment = PulseEnvironment();
        options.environment->push_back("DISPLAY=" + session_.display());
        return program_.Start(options);
    }

    // Plays a WAV file into the microphone's sink.
    bool Play(const fs::path& wav) {
        tav::ProcessOptions play;
        play.argv = {"paplay", "-d", "v", wav.string()};
        play.searchPath = true;
        play.environment = PulseEnvironment();
        play.timeout = 30s;
        return tav::RunProcess(play).Succeeded();
    }

    std::string Console() const { return ReadFile(data_ / "console.log"); }
    bool ConsoleShows(const std::string& text) const {
        return x11test::WaitFor([&] { return Console().find(text) != std::string::npos; },
                                kStartLimit);
    }

    tavtest::TempDir pulse_;  // the pupil's home
    tavtest::NullSinkDaemon daemon_;
    std::atomic<bool> stop_room_{false};
    std::thread room_;
    tavtest::TempDir prefix_;  // the installation
    DemoApi api_;
    const fs::path data_ = pulse_.path() / ".local" / "share" / "tavclientedu";
};

// The installed program and its companion end with the test, also when it fails.
struct EndsInstalled {
    InstalledScoringTest* test;
    fs::path programs;
    ~EndsInstalled() {
        test->EndProgram();
        InstalledProgram::EndInstalledCompanion(programs);
    }
};

TEST_F(InstalledScoringTest, ThePupilLogsInRecordsAndTheBuiltInEngineScores) {
    ASSERT_NO_FATAL_FAILURE(Install(kPage));
    const fs::path speech = Speak();
    PlayRoomNoise();
    ASSERT_TRUE(StartInstalled());
    const EndsInstalled atEnd{this, prefix_.path() / "lib" / "tavclientedu"};

    ASSERT_TRUE(ConsoleShows("recording under way")) << Console() << program_.Err();
    // The pupil speaks now (a second and a half of speech in a recording of ten seconds, so
    // however late the player starts on a busy machine, the whole sentence is in it).
    EXPECT_TRUE(Play(speech));
    ASSERT_TRUE(ConsoleShows("scores ")) << Console() << program_.Err();

    const std::string text = Console();
    EXPECT_NE(text.find("login true"), std::string::npos) << text;
    std::istringstream line(text.substr(text.find("scores ") + 7));
    double spoken = -1, other = -1;
    std::string errors;
    line >> spoken >> other;
    std::getline(line >> std::ws, errors);
    EXPECT_EQ(errors.rfind("errors [][]", 0), 0u) << errors;
    EXPECT_GT(spoken, 60) << text;
    EXPECT_GT(spoken, other + 25) << text;
    const std::string log = ReadFile(data_ / "tavclient.exe.log");
    EXPECT_EQ(log.find("did not start"), std::string::npos) << log;
}

// A noise-gated, noise-suppressing or muted microphone gives exact digital silence (sample value
// 0) where no one speaks: here the null sink with nothing played into it, and speech whose pauses
// a noise gate made zeros, so that most of the recording is zeros, before, between and after the
// words. The pupil reads correctly; the recording scores as the very same recording over a faint
// room's floor does, within two points. The test lays copies of what the program recorded beside
// it, so that the two differ in the floor alone: the recording later in its zeros by 0, 10, ... 150
// samples (a score moves by a few points with where the 10 ms frames fall in the speech, and with
// the draw of the floor, so both are taken over sixteen such places), and the same sixteen with
// the floor. Against the background
// of the zeros every window of such a recording was loud and nothing was trimmed, and its frames of
// zeros, far below any background the model had heard, took the cepstral mean with them: the
// reading scored 0.
TEST_F(InstalledScoringTest, SpeechInDigitalSilenceScoresAsOverAFaintFloor) {
    ASSERT_NO_FATAL_FAILURE(Install(kFloorBesidePage));
    const Pcm spoken = ReadWav(Speak());
    ASSERT_GT(spoken.rate, 0u);
    ASSERT_FALSE(spoken.samples.empty());
    const fs::path gated = pulse_.path() / "gated.wav";
    std::ofstream(gated, std::ios::binary) << Wav(Gated(spoken.samples, spoken.rate), spoken.rate);

    ASSERT_TRUE(StartInstalled());
    const EndsInstalled atEnd{this, prefix_.path() / "lib" / "tavclientedu"};
    ASSERT_TRUE(ConsoleShows("recording under way")) << Console() << program_.Err();
    EXPECT_TRUE(Play(gated));
    ASSERT_TRUE(ConsoleShows("in silence ")) << Console() << program_.Err();

    std::string text = Console();
    std::istringstream first(text.substr(text.find("in silence ") + 11));
    double recordedScore = -1;
    std::string name, error;
    first >> recordedScore >> name;
    std::getline(first >> std::ws, error);
    EXPECT_EQ(error.rfind("error []", 0), 0u) << error;
    // What the program recorded: mostly zeros, with stretches of them longer than a second.
    const fs::path recorded = data_ / "temp" / (name + ".wav");
    const Pcm pcm = ReadWav(recorded);
    ASSERT_EQ(pcm.rate, 16000u) << recorded;
    const auto [longest, zeros] = Zeros(pcm.samples);
    EXPECT_GT(zeros * 2, pcm.samples.size()) << zeros << " zeros";
    EXPECT_GT(longest, 16000u);
    EXPECT_GT(recordedScore, 60) << text;
    // The copies: in digital silence, then over a faint floor, each put in place at once.
    std::mt19937 rng(12);
    std::normal_distribution<double> floorNoise(0, 40);
    for (int copy = 0; copy < 32; ++copy) {
        std::vector<int16_t> x(static_cast<size_t>(10 * (copy % 16)), 0);
        x.insert(x.end(), pcm.samples.begin(), pcm.samples.end());
        if (copy >= 16)
            for (int16_t& v : x)
                v = static_cast<int16_t>(std::clamp(v + floorNoise(rng), -32768.0, 32767.0));
        const fs::path path = data_ / "temp" / (name + "_" + std::to_string(copy) + ".wav");
        std::ofstream(fs::path(path).concat(".part"), std::ios::binary) << Wav(x);
        fs::rename(fs::path(path).concat(".part"), path);
    }
    ASSERT_TRUE(ConsoleShows("copies scored")) << Console() << program_.Err();

    text = Console();
    double inSilence = 0, overAFloor = 0;
    for (int copy = 0; copy < 32; ++copy) {
        const std::string tag = "copy " + std::to_string(copy) + " ";
        const size_t at = text.find(tag);
        ASSERT_NE(at, std::string::npos) << text;
        std::istringstream line(text.substr(at + tag.size()));
        double score = -1;
        line >> score;
        std::getline(line >> std::ws, error);
        EXPECT_EQ(error.rfind("error []", 0), 0u) << tag << error;
        (copy < 16 ? inSilence : overAFloor) += score / 16;
    }
    std::printf("digital silence %.1f, faint floor %.1f\n", inSilence, overAFloor);
    EXPECT_GT(overAFloor, 60) << text;
    EXPECT_NEAR(inSilence, overAFloor, 2.0) << text;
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
