// Recording in the whole program, as a pupil does it: a private PulseAudio daemon with a null
// sink plays espeak-ng speech, ALSA's default device records the sink's monitor (besides it
// ALSA lists "pulse", so there are two inputs and nothing is chosen yet). The page lists the
// microphones, chooses the default one and saves the choice, then records through
// app.startRecording (the renderer child's recorder) and through "JsExt.Recording" (the browser
// process's, which must take the choice saved by the renderer); both files in the temp folder
// hold the time asked, with speech in them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/pulse_null_sink.h"
#include "tests/support/read_file.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using tavtest::ReadFile;

// What a console line "recorded <road> <ok> <file> <rate> <more>" says.
struct Recorded {
    bool ok = false;
    std::string file;
    int rate = 0;
    std::string more;  // the rest of the line
};

Recorded FindRecorded(const std::string& console, const std::string& road) {
    Recorded r;
    std::istringstream lines(console);
    std::string line;
    const std::string prefix = "Message: recorded " + road + " ";
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream words(line.substr(prefix.size()));
        std::string ok;
        words >> ok >> r.file >> r.rate;
        r.ok = ok == "true";
        std::getline(words >> std::ws, r.more);
    }
    return r;
}

class RecordingProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
        for (const char* tool : {"pulseaudio", "paplay", "espeak-ng"}) {
            TAV_REQUIRE_TOOL(tool);
        }
        // ALSA's default device is PulseAudio's null-sink monitor.
        std::string error;
        TAV_REQUIRE(daemon_.Start(pulse_.path(), PulseEnvironment(), &error),
                    "PulseAudio did not start: " << error);

        tav::ProcessOptions speak;
        speak.argv = {"espeak-ng", "-w", pulse_.dir() + "speech.wav",
                      "Hello, this is a listening and speaking practice. Please read after me, "
                      "one, two, three. "
                      "Good morning, how are you today? I am fine, thank you, and you?"};
        speak.searchPath = true;
        speak.timeout = 30s;
        ASSERT_TRUE(tav::RunProcess(speak).Succeeded());
    }

    void TearDown() override {
        stop_player_ = true;
        if (player_thread_.joinable()) player_thread_.join();
        daemon_.Stop();
    }

    // HOME and XDG_RUNTIME_DIR of the daemon, its player and the program.
    std::vector<std::string> PulseEnvironment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
                entry.rfind("PULSE_", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + pulse_.path().string());
        env.push_back("XDG_RUNTIME_DIR=" + pulse_.path().string());
        return env;
    }

    // Plays the speech into the sink again and again until the test ends.
    void PlayInALoop() {
        player_thread_ = std::thread([this] {
            while (!stop_player_) {
                tav::ProcessOptions play;
                play.argv = {"paplay", "-d", "v", pulse_.dir() + "speech.wav"};
                play.searchPath = true;
                play.environment = PulseEnvironment();
                play.timeout = 30s;
                tav::RunProcess(play);
            }
        });
    }

    void PressAndSpeak(const std::string& page);

    // The program, headless, with the daemon's HOME and runtime folder.
    tav::ProcessOptions ProgramOptions() const {
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH, "--headless"};
        options.workingDir = data_.path().string();  // the console log lies in the working folder
        std::vector<std::string> env;
        for (const auto& entry : ProgramEnvironment(data_.dir(), pulse_.path().string()))
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("PULSE_", 0) != 0) env.push_back(entry);
        env.push_back("HOME=" + pulse_.path().string());
        options.environment = env;
        return options;
    }

    tavtest::TempDir pulse_;
    tavtest::TempDir data_;
    tavtest::NullSinkDaemon daemon_;
    std::atomic<bool> stop_player_{false};
    std::thread player_thread_;
};

TEST_F(RecordingProgramTest, PageChoosesTheDefaultMicrophoneAndRecordsOnBothRoads) {
    fs::copy(TAV_FIXTURES_DIR "/recording_web", data_.path() / "web", fs::copy_options::recursive);
    PlayInALoop();

    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(ProgramOptions()));

    // Both recordings are done when the temp folder holds two files whose sizes stay put.
    const fs::path temp = data_.path() / "temp";
    auto files = [&temp] {
        std::vector<std::pair<std::string, uintmax_t>> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(temp, ec)) {
            // A file gone meanwhile is not listed (its size would read as -1, as if it grew).
            std::error_code e;
            if (!entry.is_regular_file(e)) continue;
            const uintmax_t size = entry.file_size(e);
            if (!e) found.emplace_back(entry.path().filename().string(), size);
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    std::vector<std::pair<std::string, uintmax_t>> last;
    int steady = 0;
    while (std::chrono::steady_clock::now() < deadline && program.IsRunning() && steady < 20) {
        std::this_thread::sleep_for(100ms);
        const auto now = files();
        steady = now.size() == 2 && now == last && now[0].second > 0 && now[1].second > 0
                     ? steady + 1
                     : 0;
        last = now;
    }
    // The browser's answer to the page follows its file.
    const auto answered = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < answered && program.IsRunning() &&
           ReadFile(data_.path() / "console.log").find("Message: recorded browser") ==
               std::string::npos)
        std::this_thread::sleep_for(50ms);
    const bool running = program.IsRunning();
    // The recordings are read while the program runs: at its exit temp/ loses the run's files.
    std::map<std::string, std::string> recordings;
    for (const auto& entry : last) recordings[entry.first] = ReadFile(temp / entry.first);
    program.Kill(SIGTERM);
    const bool ended = program.Wait(15s);
    if (!ended) program.Kill(SIGKILL);
    const std::string console = ReadFile(data_.path() / "console.log");
    ASSERT_EQ(last.size(), 2u) << "the page did not make both recordings\n"
                               << console << program.Err();
    EXPECT_TRUE(running) << program.Err();
    EXPECT_TRUE(ended);

    const Recorded renderer = FindRecorded(console, "renderer");
    ASSERT_TRUE(renderer.ok) << console;
    ASSERT_GT(renderer.rate, 0);
    // The page's own "JsExt.Recording" is answered into the message callback whose id it
    // named: level reports, then the final answer with that id, the page's tag, the file and
    // the rate.
    const Recorded browser = FindRecorded(console, "browser");
    ASSERT_TRUE(browser.ok) << console;
    EXPECT_EQ(browser.rate, renderer.rate);
    int levels = 0;
    std::string ownId;
    int tag = 0;
    std::istringstream(browser.more) >> levels >> ownId >> tag;
    EXPECT_GT(levels, 0) << browser.more;
    EXPECT_EQ(ownId, "true") << browser.more;
    EXPECT_EQ(tag, 7) << browser.more;
    std::vector<std::string> names;
    for (const auto& entry : last) names.push_back(entry.first);
    EXPECT_EQ(std::count(names.begin(), names.end(), renderer.file), 1) << renderer.file;
    EXPECT_EQ(std::count(names.begin(), names.end(), browser.file), 1) << browser.file;
    for (const auto& [file, size] : last) {
        SCOPED_TRACE(file == renderer.file ? "renderer road" : "browser road");
        const std::string& raw = recordings[file];
        ASSERT_EQ(raw.size(), size);
        // 16-bit mono samples at the device's rate (the same device on both roads): the 3.5 s
        // asked, however late the pulse plugin starts to deliver them.
        const double seconds = static_cast<double>(raw.size()) / 2 / renderer.rate;
        EXPECT_NEAR(seconds, 3.5, 3.5 * 0.05);
        // Speech, not silence: the loudest stretch of 50 ms has a clear level.
        const size_t window = static_cast<size_t>(renderer.rate) / 20;
        double loudest = 0;
        for (size_t start = 0; start + window <= raw.size() / 2; start += window) {
            double sum = 0;
            for (size_t i = start; i < start + window; ++i) {
                const int16_t sample = static_cast<int16_t>(
                    static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
                sum += static_cast<double>(sample) * sample;
            }
            loudest = std::max(loudest, std::sqrt(sum / static_cast<double>(window)));
        }
        EXPECT_GT(loudest, 300.0) << "no speech in the recording";
    }
    EXPECT_NE(console.find("Message: asked browser"), std::string::npos) << console;
}

// The start of a page's script: it chooses the default microphone as the settings page does.
const std::string kChooseMicrophone = R"(<!doctype html><meta charset="utf-8"><script>
(function () {
  var parsed = null;
  try { parsed = JSON.parse(app.loadMicrophoneInfo()); } catch (e) {}
  if (!parsed || !app.changeMicrophone(true, -1, '') || !app.saveMicrophoneInfo()) {
    console.log('no microphone chosen');
    return;
  }
)";

// The page records for a minute through app.startRecording; while the recording is under way
// the renderer child that runs it (and holds the page's callback) dies. The callback hears once
// that the recording failed, as a failed recording reads (its id, its browser, no file, the
// reason), instead of never hearing again.
const std::string kLongRecordingPage = kChooseMicrophone + R"(
  var browser = null, id = '';
  id = app.startRecording(60, function (name, answer) {
    if (answer[0] === 'TAV_DECIBEL') {
      if (browser === null) { browser = answer[2]; console.log('recording under way'); }
      return;
    }
    console.log('recorded ' + name + ' ' + answer[0] + ' own id ' + (answer[1] === id) +
                ' own browser ' + (answer[2] === browser) + ' [' + answer.slice(3).join('|') + ']');
  });
})();
</script>)";

TEST_F(RecordingProgramTest, RecordingUnderWayWhenTheRendererDiesFailsOnceForThePage) {
    data_.write("web/index.html", kLongRecordingPage);
    PlayInALoop();
    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(ProgramOptions()));
    const auto console = [this] { return ReadFile(data_.path() / "console.log"); };
    const auto wait_for = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < deadline && program.IsRunning() &&
               console().find(text) == std::string::npos)
            std::this_thread::sleep_for(50ms);
        return console().find(text) != std::string::npos;
    };
    const auto end_program = [&program] {
        program.Kill(SIGTERM);
        if (!program.Wait(15s)) program.Kill(SIGKILL);
    };

    const bool under_way = wait_for("Message: recording under way");
    const std::vector<pid_t> renderers = ChildrenWith(program.Pid(), "--type=renderer");
    if (!under_way || renderers.size() != 1u) end_program();
    ASSERT_TRUE(under_way) << console() << program.Err();
    ASSERT_EQ(renderers.size(), 1u) << program.Err();
    EXPECT_EQ(console().find("Message: recorded"), std::string::npos) << console();

    ASSERT_EQ(::kill(renderers[0], SIGKILL), 0);
    const bool heard = wait_for("Message: recorded");
    const bool running = program.IsRunning();
    end_program();
    const std::string log = console();
    ASSERT_TRUE(heard) << log << program.Err();
    EXPECT_TRUE(running) << program.Err();
    EXPECT_NE(log.find(std::string("Message: recorded JsExt.Recording TAV_ERROR own id true own "
                                   "browser true [0||") +
                       tav::browser::devtools::kRendererLostMessage + "|0]"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Message: recorded"), log.rfind("Message: recorded")) << log;
}

// A pupil presses "record" and speaks at once. The page chooses the microphone as the settings
// page does, the pupil reads the question for a while, then presses: speech that starts 100 ms
// after app.startRecording (here a known tone, played into the null sink when the page says it
// pressed) is in the file from its first moment: the file begins with the quiet before it, and
// holds all of it.
const std::string kPressAndSpeakPage = kChooseMicrophone + R"(
  setTimeout(function () {
    var pressed = performance.now(), firstLevel = -1;
    app.startRecording(2, function (name, answer) {
      if (answer[0] === 'TAV_DECIBEL') {
        if (firstLevel < 0) firstLevel = performance.now() - pressed;
        return;
      }
      console.log('recorded press ' + (answer[0] === 'TAV_OK') + ' ' + answer[4] + ' ' + answer[6] +
                  ' first level after ' + Math.round(firstLevel) + ' ms, answer after ' +
                  Math.round(performance.now() - pressed) + ' ms');
    });
    console.log('pressed');
  }, 4000);
})();
</script>)";

// Runs the page, which logs "pressed" as it calls app.startRecording(2, ...) and "recorded
// press ..." with the answer; the pupil speaks (a known tone played into the sink) 100 ms after
// the press is seen. The file begins with the quiet before the tone, and holds all of it.
void RecordingProgramTest::PressAndSpeak(const std::string& page) {
    data_.write("web/index.html", page);
    constexpr double kToneSeconds = 0.8;
    const std::string tone = pulse_.dir() + "tone.wav";
    {
        std::ofstream out(tone, std::ios::binary);
        out << tavtest::ToneWav(kToneSeconds, 44100);
    }
    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(ProgramOptions()));
    const auto console = [this] { return ReadFile(data_.path() / "console.log"); };
    const auto wait_for = [&](const std::string& text, std::chrono::milliseconds step) {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < deadline && program.IsRunning() &&
               console().find(text) == std::string::npos)
            std::this_thread::sleep_for(step);
        return console().find(text) != std::string::npos;
    };
    const auto end_program = [&program] {
        program.Kill(SIGTERM);
        if (!program.Wait(15s)) program.Kill(SIGKILL);
    };

    const bool pressed = wait_for("Message: pressed", 2ms);
    const auto seen = std::chrono::steady_clock::now();
    if (!pressed) end_program();
    ASSERT_TRUE(pressed) << console() << program.Err();
    // The pupil starts speaking 100 ms after the press was seen.
    std::this_thread::sleep_until(seen + 100ms);
    tav::ProcessOptions play;
    play.argv = {"paplay", "--latency-msec=20", "-d", "v", tone};
    play.searchPath = true;
    play.environment = PulseEnvironment();
    play.timeout = 30s;
    const auto playing = std::chrono::steady_clock::now();
    const bool played = tav::RunProcess(play).Succeeded();
    const bool heard = wait_for("Message: recorded", 20ms);
    const bool running = program.IsRunning();
    // The recording is read while the program runs: at its exit temp/ loses the run's files.
    std::string raw;
    if (heard) raw = ReadFile(data_.path() / "temp" / FindRecorded(console(), "press").file);
    end_program();
    const std::string log = console();
    ASSERT_TRUE(played);
    ASSERT_TRUE(heard) << log << program.Err();
    EXPECT_TRUE(running) << program.Err();
    const Recorded recorded = FindRecorded(log, "press");
    ASSERT_TRUE(recorded.ok) << log;
    ASSERT_EQ(recorded.rate, 44100) << log;
    // The page's own figures (first level report, final answer after the press), for the record.
    std::printf("page: %s\n", recorded.more.c_str());
    ASSERT_EQ(raw.size(), 2u * 2 * 44100);

    // The tone's onset: the first window of 10 ms with a clear level.
    const size_t window = 441;
    auto level = [&raw](size_t start, size_t count) {
        double sum = 0;
        for (size_t i = start; i < start + count; ++i) {
            const int16_t sample = static_cast<int16_t>(
                static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
            sum += static_cast<double>(sample) * sample;
        }
        return std::sqrt(sum / static_cast<double>(count));
    };
    const size_t frames = raw.size() / 2;
    size_t onset = frames;
    for (size_t start = 0; start + window <= frames; start += window)
        if (level(start, window) > 3000) {
            onset = start;
            break;
        }
    size_t loud = 0;
    for (size_t start = onset; start + window <= frames; start += window)
        loud += level(start, window) > 3000 ? 1 : 0;
    const double onsetMs = 1000.0 * static_cast<double>(onset) / 44100;
    SCOPED_TRACE(
        "the tone was played " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(playing - seen).count()) +
        " ms after the press was seen; its onset is at " + std::to_string(onsetMs) +
        " ms of the recording; " + log);
    ASSERT_LT(onset, frames) << "the tone is not in the recording";
    // The file begins before the tone: its first moment is in it.
    EXPECT_GE(onset, 2 * window);
    EXPECT_LT(level(0, 2 * window), 300.0) << "the quiet before the tone";
    // And the tone is in it whole (its 80 windows, one or two split at its ends).
    EXPECT_GE(loud, static_cast<size_t>(kToneSeconds * 100) - 2);
}

TEST_F(RecordingProgramTest, SpeechStartingJustAfterThePressIsInTheFileFromItsStart) {
    data_.write("log_config.ini", "[tavurin]\nenable=1\n");
    ASSERT_NO_FATAL_FAILURE(PressAndSpeak(kPressAndSpeakPage));
    // The program's log holds one line on the audio devices for each of its processes that
    // records (the browser process and the page's renderer), and none of the audio libraries'
    // own probing ("cannot find card '0'", "jack server is not running", " (error 0)").
    std::istringstream lines(ReadFile(data_.path() / "tavclient.exe.log"));
    int deviceLines = 0;
    for (std::string line; std::getline(lines, line);) {
        deviceLines += line.find("audio: ") != std::string::npos;
        for (const char* noise : {"cannot find card", "jack server", "(error 0)", "JACK ", "ALSA "})
            EXPECT_EQ(line.find(noise), std::string::npos) << line;
    }
    EXPECT_GE(deviceLines, 1);
    EXPECT_LE(deviceLines, 2);
}

// The pupil comes to the microphone settings a while after the start, chooses the default
// microphone and presses "record" at once: that first recording after the choice starts as
// every other does, with what was said from the press on.
const std::string kChooseAndPressPage = R"(<!doctype html><meta charset="utf-8"><script>
setTimeout(function () {
  var parsed = null;
  try { parsed = JSON.parse(app.loadMicrophoneInfo()); } catch (e) {}
  if (!parsed || !app.changeMicrophone(true, -1, '') || !app.saveMicrophoneInfo()) {
    console.log('no microphone chosen');
    return;
  }
  var pressed = performance.now(), firstLevel = -1;
  app.startRecording(2, function (name, answer) {
    if (answer[0] === 'TAV_DECIBEL') {
      if (firstLevel < 0) firstLevel = performance.now() - pressed;
      return;
    }
    console.log('recorded press ' + (answer[0] === 'TAV_OK') + ' ' + answer[4] + ' ' + answer[6] +
                ' first level after ' + Math.round(firstLevel) + ' ms, answer after ' +
                Math.round(performance.now() - pressed) + ' ms');
  });
  console.log('pressed');
}, 4000);
</script>)";

TEST_F(RecordingProgramTest, TheFirstRecordingRightAfterTheChoiceHoldsWhatWasSaidAtThePress) {
    ASSERT_NO_FATAL_FAILURE(PressAndSpeak(kChooseAndPressPage));
}

// A program killed while its audio library started (closed during its start, a machine switched
// off) can leave JACK's client lock in /dev/shm held by a dead process; the program never talks
// to a JACK server, but every later start of its audio library on that machine must still come
// up and record. The machine's state is made in a /dev/shm of the program's own (a mount
// namespace), where a helper kills JACK clients during their opening until the lock stays held.
TEST_F(RecordingProgramTest, JackLockLeftByAKilledProgramDoesNotHoldUpTheNextRecording) {
    TAV_REQUIRE_TOOL("unshare");
    data_.write("web/index.html", kPressAndSpeakPage);
    PlayInALoop();
    tav::ProcessOptions options = ProgramOptions();
    std::vector<std::string> argv = {"unshare", "--mount", "--propagation", "private"};
    // Without the right to mount, a user namespace of the same user gives it.
    if (::geteuid() != 0) argv.insert(argv.begin() + 1, {"--user", "--map-current-user"});
    argv.insert(argv.end(), {"sh", "-c", "mount -t tmpfs tmpfs /dev/shm && \"$0\" && exec \"$@\"",
                             JACK_LOCK_LEFT_PATH});
    argv.insert(argv.end(), options.argv.begin(), options.argv.end());
    options.argv = argv;
    options.searchPath = true;

    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(options));
    const auto console = [this] { return ReadFile(data_.path() / "console.log"); };
    // The helper's rounds take a few seconds; the program's start and the page's four seconds
    // of waiting follow.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline && program.IsRunning() &&
           console().find("Message: recorded") == std::string::npos)
        std::this_thread::sleep_for(50ms);
    const bool running = program.IsRunning();
    program.Kill(SIGTERM);
    if (!program.Wait(15s)) program.Kill(SIGKILL);
    program.Wait(15s);
    const std::string log = console();
    ASSERT_NE(program.Out().find("JACK's lock is held"), std::string::npos)
        << program.Out() << program.Err();
    EXPECT_TRUE(running) << program.Err();
    const Recorded recorded = FindRecorded(log, "press");
    EXPECT_TRUE(recorded.ok) << log << program.Err();
    EXPECT_EQ(recorded.rate, 44100) << log;
}

}  // namespace
}  // namespace e2etest
