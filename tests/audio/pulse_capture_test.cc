// Real capture through PortAudio and ALSA on a machine without a sound card: a private
// PulseAudio daemon with a null sink plays espeak-ng speech, and ALSA's default device
// records the sink's monitor. Skipped when the daemon or the tools are not available.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/process/child_process.h"
#include "tavurin/audio/record_save.h"
#include "tavurin/audio/tav_micsetting.h"
#include "tavurin/audio/tav_recording.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/pulse_null_sink.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

// ALSA's PulseAudio plugin keeps a few allocations of its own after its streams close; it is
// kept loaded (see SetUp) so those allocations can be named here and left out of the leak
// report of sanitizer builds.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libasound_module_pcm_pulse\nleak:libasound_module_ctl_pulse\nleak:libpulse\n";
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::mutex g_mutex;
std::vector<int> g_levels;
void KeepLevel(int level, int) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_levels.push_back(level);
}

class PulseCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"pulseaudio", "paplay", "espeak-ng"}) {
            TAV_REQUIRE_TOOL(tool);
        }
        tavtest::WriteNullSinkAsoundrc(home_.path());  // before ALSA reads it below
        // ALSA reads its configuration (with ~/.asoundrc) again at the next use.
        snd_config_update_free_global();
        // The plugins lie in "alsa-lib" beside libasound itself.
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&snd_pcm_open), &self) && self.dli_fname) {
            const fs::path pluginDir = fs::path(self.dli_fname).parent_path() / "alsa-lib";
            std::error_code ec;
            for (const auto& module : fs::directory_iterator(pluginDir, ec))
                dlopen(module.path().c_str(), RTLD_NOW | RTLD_NODELETE);
        }

        std::string error;
        TAV_REQUIRE(daemon_.Start(home_.path(), std::nullopt, &error),
                    "PulseAudio did not start: " << error);

        tav::ProcessOptions speak;
        speak.argv = {"espeak-ng", "-w", home_.dir() + "speech.wav",
                      "Hello, this is a listening and speaking practice. Please read after me, "
                      "one, two, three."};
        speak.searchPath = true;
        speak.timeout = 30s;
        ASSERT_TRUE(tav::RunProcess(speak).Succeeded());
    }

    void TearDown() override {
        player_.Kill(SIGKILL);
        daemon_.Stop();
        snd_config_update_free_global();
    }

    void Play() {
        tav::ProcessOptions play;
        play.argv = {"paplay", "-d", "v", home_.dir() + "speech.wav"};
        play.searchPath = true;
        ASSERT_TRUE(player_.Start(play));
    }

    tavtest::TempDir home_;
    tavtest::ScopedEnv homeEnv_{"HOME", home_.path().string()};
    tavtest::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", home_.path().string()};
    tavtest::NullSinkDaemon daemon_;
    tav::ChildProcess player_;
};

TEST_F(PulseCaptureTest, RecordsSpeechFromTheDefaultDevice) {
    tavurin::TavRecording recorder(
        home_.dir(), nullptr,
        std::make_unique<tavurin::TavMicSetting>(std::vector<std::string>{"default"}));
    recorder.Init();
    recorder.ChangeMicrophone(true, -1, "");
    Play();

    std::string error;
    int rate = 0;
    const std::string raw = home_.dir() + "capture";
    // The pulse plugin's stream delivers its first samples only after up to about 1.6 s, so
    // a 2 s recording may hold little; a second try covers a slow start.
    double seconds = 0;
    for (int attempt = 0; attempt < 2 && seconds < 0.05; ++attempt) {
        ASSERT_TRUE(recorder.StartRecord(2.0, raw, &error, &rate, KeepLevel, 5)) << error;
        seconds = static_cast<double>(fs::file_size(raw)) / 2 / rate;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(rate, 44100);
    EXPECT_GT(seconds, 0.05);
    EXPECT_LT(seconds, 2.5);  // the time asked plus one latency at most

    // The recording holds the speech, and it becomes the 16 kHz WAV the evaluation reads.
    ASSERT_EQ(binding_recordsave::SaveRecording(home_.dir(), "capture", rate), "capture");
    const auto samples = audiotest::ReadWavSamples(raw + ".wav");
    EXPECT_NEAR(static_cast<double>(samples.size()), seconds * 16000, 200);
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);
    std::lock_guard<std::mutex> lock(g_mutex);
    for (int level : g_levels) EXPECT_LE(level, -6);
}

// With a busy loop on every core beside it, a recording keeps every sample: the device drops no
// input (no overflow flag from the library) and the ring between the audio thread and the
// writer never fills, and the file holds the whole time asked.
TEST_F(PulseCaptureTest, KeepsEverySampleBesideACpuHog) {
    tavurin::TavRecording recorder(
        home_.dir(), nullptr,
        std::make_unique<tavurin::TavMicSetting>(std::vector<std::string>{"default"}));
    recorder.Init();
    recorder.ChangeMicrophone(true, -1, "");
    ASSERT_TRUE(recorder.SaveMicrophoneInfo());
    Play();

    std::atomic<bool> stop{false};
    std::vector<std::thread> hogs;
    const auto bound = std::chrono::steady_clock::now() + 60s;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        hogs.emplace_back([&stop, bound] {
            volatile unsigned long spin = 0;
            while (!stop.load(std::memory_order_relaxed) &&
                   std::chrono::steady_clock::now() < bound)
                for (int k = 0; k < 100000; ++k) spin = spin + 1;
        });
    struct JoinHogs {
        std::atomic<bool>& stop;
        std::vector<std::thread>& hogs;
        ~JoinHogs() {
            stop = true;
            for (auto& t : hogs) t.join();
        }
    } joinHogs{stop, hogs};

    const std::string raw = home_.dir() + "busy";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string error;
        int rate = 0;
        ASSERT_TRUE(recorder.StartRecord(3.0, raw, &error, &rate, KeepLevel, 6)) << error;
        const tavurin::CaptureCounts counts = recorder.LastCaptureCounts();
        EXPECT_EQ(counts.inputOverflows, 0u);
        EXPECT_EQ(counts.ringDroppedSamples, 0u);
        EXPECT_EQ(counts.frames, 3u * rate);
        EXPECT_EQ(fs::file_size(raw) / 2, 3u * rate);
    }
}

TEST_F(PulseCaptureTest, MicrophoneVolumeThroughTheMixer) {
    tavurin::TavMicSetting mixer({"default"});
    struct Case {
        int set;
        int read;
    } cases[] = {{37, 37}, {150, 100}, {-5, 0}, {80, 80}};
    for (const auto& c : cases) {
        ASSERT_TRUE(mixer.SetVolume(c.set, false)) << c.set;
        int volume = -1;
        mixer.GetVolume(&volume);
        EXPECT_EQ(volume, c.read) << c.set;
    }
}

TEST(MicSettingTest, NoMixerReadsTen) {
    tavurin::TavMicSetting none({"no-such-mixer"});
    int volume = -1;
    none.GetVolume(&volume);
    EXPECT_EQ(volume, 10);
    EXPECT_TRUE(none.SetVolume(50, false));  // no capture control at all is not an error
    EXPECT_EQ(tavurin::TavMicSetting::RoundHalfAwayFromZero(2.5), 3);
    EXPECT_EQ(tavurin::TavMicSetting::RoundHalfAwayFromZero(-2.5), -3);
    EXPECT_EQ(tavurin::TavMicSetting::RoundHalfAwayFromZero(36.9999), 37);
}

}  // namespace
