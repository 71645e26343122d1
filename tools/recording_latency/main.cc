// recording_latency: measures the recorder as the program uses it.
//
//   recording_latency [--null-sink] [--rounds N] [--seconds S] [--quiet-only | --loaded-only]
//
// For the quiet machine and then with every core busy (one bounded busy loop per core, in this
// process), it prints
//   - the microphone functions' times: the first call of a session and the median of the next
//     five (loadMicrophoneInfo, isNeedSettingMicrophone, getInputLatency);
//   - for N recordings of S seconds on each road, the time from the call to the first captured
//     sample (as the recorder measures it; a recorder that does not is measured by the call's
//     return less the length asked, as a recording holds the length asked counted from its first
//     sample) and to the first level report, and the samples lost (missing from the file, and
//     the overflows and ring drops the recorder counted where it counts them).
// The renderer's road is the renderer process's recorder, set up as the renderer's start-up
// does (Init) and used as app.startRecording's job uses it ("chosen": the page has just listed
// the microphones, chosen the default one and saved the choice when it presses); the browser's road
// is a second recorder, as the browser process has its own, used as the "JsExt.Recording" job uses
// it (Init, the saved choice read again, then the recording).
//
// --null-sink starts a private PulseAudio daemon whose null sink's monitor is ALSA's default
// input, as the recording tests do; without it the machine's default input is used.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "tavurin/audio/tav_recording.h"
#include "tests/support/pulse_null_sink.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tavurin::TavRecording;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The first level report of the running recording.
std::mutex g_mutex;
Clock::time_point g_firstLevel;
bool g_levelSeen = false;
void OnLevel(int, int) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_levelSeen) g_firstLevel = Clock::now();
    g_levelSeen = true;
}

// The recorder's own loss counts, where the recorder keeps them.
template <typename Recorder>
std::string CountedLosses(Recorder& recorder) {
    if constexpr (requires(Recorder & r) { r.LastCaptureCounts(); }) {
        const auto counts = recorder.LastCaptureCounts();
        return std::to_string(counts.inputOverflows) + " overflows, " +
               std::to_string(counts.ringDroppedSamples) + " ring drops";
    } else {
        return "not counted";
    }
}

// The time from the call to the first sample: as the recorder measured it where it does, else
// the call's return less the length asked.
template <typename Recorder>
double FirstSampleMs(Recorder& recorder, double callMs, double seconds) {
    if constexpr (requires(Recorder & r) { r.LastCaptureCounts().firstSampleMs; }) {
        return recorder.LastCaptureCounts().firstSampleMs;
    } else {
        return callMs - seconds * 1000;
    }
}

// One busy loop per core, until Stop or a bound of a few minutes.
class CpuHog {
  public:
    void Start() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const auto bound = Clock::now() + std::chrono::minutes(5);
        for (unsigned i = 0; i < cores; ++i)
            threads_.emplace_back([this, bound] {
                volatile unsigned long spin = 0;
                while (!stop_.load(std::memory_order_relaxed) && Clock::now() < bound)
                    for (int k = 0; k < 100000; ++k) spin = spin + 1;
            });
    }
    void Stop() {
        stop_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
        stop_ = false;
    }
    ~CpuHog() { Stop(); }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// A private PulseAudio daemon with a null sink whose monitor is ALSA's default input.
class NullSink {
  public:
    bool Start(const fs::path& home) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        return daemon_.Start(home, std::nullopt, nullptr);
    }

  private:
    tavtest::NullSinkDaemon daemon_;
};

template <typename F>
double Time(F&& f) {
    const auto start = Clock::now();
    f();
    return Ms(start, Clock::now());
}

void MicrophoneCalls(TavRecording& recorder) {
    struct Call {
        const char* name;
        std::function<void()> run;
    } calls[] = {
        {"loadMicrophoneInfo", [&] { recorder.LoadMicrophoneInfo(); }},
        {"isNeedSettingMicrophone", [&] { recorder.IsNeedSettingMicrophone(); }},
        {"getInputLatency",
         [&] {
             int low = 0, high = 0;
             recorder.GetInputLatency(&low, &high);
         }},
    };
    for (auto& call : calls) {
        const double first = Time(call.run);
        std::vector<double> next;
        for (int i = 0; i < 5; ++i) next.push_back(Time(call.run));
        std::sort(next.begin(), next.end());
        std::printf("  %-24s first %7.1f ms, then median %6.1f ms (max %6.1f)\n", call.name, first,
                    next[2], next.back());
    }
}

void Recordings(const char* road, TavRecording& recorder, bool browserRoad, int rounds,
                double seconds, const fs::path& folder) {
    for (int round = 0; round < rounds; ++round) {
        const std::string path = (folder / (std::string(road) + std::to_string(round))).string();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_levelSeen = false;
        }
        std::string error;
        int rate = 0;
        const auto call = Clock::now();
        if (browserRoad) {
            // What the browser process's recording job does before it records.
            recorder.Init();
            recorder.ReloadMicrophoneSetting();
        }
        const bool ok = recorder.StartRecord(seconds, path, &error, &rate, OnLevel, round);
        const auto done = Clock::now();
        std::error_code ec;
        const auto bytes = fs::file_size(path, ec);
        const long long frames = ec ? 0 : static_cast<long long>(bytes / 2);
        const long long asked = std::llround(seconds * rate);
        double firstLevel = -1;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (g_levelSeen) firstLevel = Ms(call, g_firstLevel);
        }
        std::printf(
            "  %-8s #%d %s: first sample %7.1f ms, first level report %7.1f ms, whole call %7.1f "
            "ms; %lld of %lld samples missing, %s\n",
            road, round + 1, ok ? "ok" : "FAILED", FirstSampleMs(recorder, Ms(call, done), seconds),
            firstLevel, Ms(call, done), std::max(0LL, asked - frames), asked,
            CountedLosses(recorder).c_str());
        std::fflush(stdout);
    }
}

void Measure(const char* machine, int rounds, double seconds, const fs::path& work) {
    std::printf("%s machine (load average %s, %u cores)\n", machine, LoadAverage().c_str(),
                std::thread::hardware_concurrency());
    const fs::path appDir = work / machine;
    fs::create_directories(appDir);
    const std::string dir = appDir.string() + "/";
    auto noMixer = [] { return std::make_unique<tavurin::TavMicSetting>(); };

    // A renderer whose page chooses the microphone and presses "record" at once: the first
    // recording after the choice, then the next ones.
    {
        const fs::path chosenDir = appDir / "chosen";
        fs::create_directories(chosenDir);
        TavRecording chosen(chosenDir.string() + "/", nullptr, noMixer());
        chosen.Init();
        // The pupil comes to the settings page a while after the start.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        chosen.LoadMicrophoneInfo();
        chosen.ChangeMicrophone(true, -1, "");
        chosen.SaveMicrophoneInfo();
        Recordings("chosen", chosen, false, std::max(2, rounds), seconds, chosenDir);
    }

    // The renderer process's recorder: its start-up lists the devices; the page then lists
    // them, chooses the default microphone and saves the choice.
    auto renderer = std::make_unique<TavRecording>(dir, nullptr, noMixer());
    std::printf("  renderer start-up (Init) %7.1f ms\n", Time([&] { renderer->Init(); }));
    renderer->ChangeMicrophone(true, -1, "");
    std::printf("  saveMicrophoneInfo %7.1f ms\n", Time([&] { renderer->SaveMicrophoneInfo(); }));
    MicrophoneCalls(*renderer);
    // The browser process's recorder, set up at the program's start.
    TavRecording browser(dir, nullptr, noMixer());
    std::printf("  browser start-up (Init) %7.1f ms\n", Time([&] { browser.Init(); }));
    // The pupil reads the question before pressing.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Recordings("renderer", *renderer, false, rounds, seconds, appDir);
    Recordings("browser", browser, true, rounds, seconds, appDir);
    std::printf("  load average after: %s\n", LoadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool nullSink = false, quiet = true, loaded = true;
    int rounds = 3;
    double seconds = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--null-sink") {
            nullSink = true;
        } else if (a == "--quiet-only") {
            loaded = false;
        } else if (a == "--loaded-only") {
            quiet = false;
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(0.5, std::atof(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--null-sink] [--rounds N] [--seconds S] "
                         "[--quiet-only | --loaded-only]\n",
                         argv[0]);
            return 2;
        }
    }
    char pattern[] = "/tmp/recording_latency.XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    int rc = 0;
    {
        NullSink sink;
        if (nullSink && !sink.Start(work)) {
            std::fprintf(stderr, "PulseAudio did not start\n");
            rc = 1;
        } else {
            if (quiet) Measure("quiet", rounds, seconds, work);
            if (loaded) {
                CpuHog hog;
                hog.Start();
                Measure("loaded", rounds, seconds, work);
            }
        }
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}
