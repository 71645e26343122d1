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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    return stat >> pid_text >> name >> state && state != "Z" && state != "X";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a console line "recorded <road> <ok> <file> <rate> <error>" says.
struct Recorded {
    bool ok = false;
    std::string file;
    int rate = 0;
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
        std::ofstream(pulse_.path() / ".asoundrc")
            << "pcm.!default { type pulse device \"v.monitor\" }\n"
               "ctl.!default { type pulse }\n";
        tav::ProcessOptions daemon;
        daemon.argv = {"pulseaudio",
                       "--daemonize=yes",
                       "--exit-idle-time=-1",
                       "-n",
                       "--use-pid-file=yes",
                       "--load=module-null-sink sink_name=v",
                       "--load=module-native-protocol-unix"};
        daemon.searchPath = true;
        daemon.timeout = 15s;
        daemon.environment = PulseEnvironment();
        const auto started = tav::RunProcess(daemon);
        const fs::path pid_file = pulse_.path() / "pulse" / "pid";
        for (int i = 0;
             i < 100 && !(fs::exists(pid_file) && fs::exists(pulse_.path() / "pulse" / "native"));
             ++i)
            std::this_thread::sleep_for(50ms);
        std::ifstream(pid_file) >> daemon_pid_;
        TAV_REQUIRE(started.Succeeded() && daemon_pid_ > 0,
                    "PulseAudio did not start: " << started.err);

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
        if (daemon_pid_ > 0) {
            ::kill(daemon_pid_, SIGTERM);
            for (int i = 0; i < 100 && Alive(daemon_pid_); ++i) std::this_thread::sleep_for(20ms);
            if (Alive(daemon_pid_)) ::kill(daemon_pid_, SIGKILL);
        }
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
    pid_t daemon_pid_ = -1;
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
        for (const auto& entry : fs::directory_iterator(temp, ec))
            if (entry.is_regular_file(ec))
                found.emplace_back(entry.path().filename().string(), entry.file_size(ec));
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
    const bool running = program.IsRunning();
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
    for (const auto& [file, size] : last) {
        SCOPED_TRACE(file == renderer.file ? "renderer road" : "browser road");
        const std::string raw = ReadFile(temp / file);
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

// The page records for a minute through app.startRecording; while the recording is under way
// the renderer child that runs it (and holds the page's callback) dies. The callback hears once
// that the recording failed, as a failed recording reads (its id, its browser, no file, the
// reason), instead of never hearing again.
constexpr char kLongRecordingPage[] = R"(<!doctype html><meta charset="utf-8"><script>
(function () {
  var parsed = null;
  try { parsed = JSON.parse(app.loadMicrophoneInfo()); } catch (e) {}
  if (!parsed || !app.changeMicrophone(true, -1, '') || !app.saveMicrophoneInfo()) {
    console.log('no microphone chosen');
    return;
  }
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

}  // namespace
}  // namespace e2etest
