// binding_audio: bring-up of the built-in engine, its memory budget, and the scoring rules the
// evaluation handlers and jobs share (keyword settings, good-word test, word values, score
// correction, best of several sentences).
#include <muParserDLL.h>
#include <sndfile.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "engine/local_eval_engine.h"
#include "platform/browser/thread.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/speech_request.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_audio {

namespace {

constexpr int kEngineStarts = 3;
// A back-off between starts of an engine that failed to start (nothing says when a start would
// succeed).
constexpr auto kEngineRetryPause = std::chrono::milliseconds(200);
constexpr char kModelFile[] = "vryhmms.dll";

// Bring-up and release never overlap each other.
std::mutex& EngineStartMutex() {
    static std::mutex mutex;
    return mutex;
}

// Free physical memory in megabytes: what the kernel reports as available, else free RAM.
double AvailableMegabytes() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            std::istringstream in(line.substr(13));
            double kilobytes = 0;
            if (in >> kilobytes) return kilobytes / 1024.0;
        }
    }
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    return static_cast<double>(info.freeram) * info.mem_unit / 1024.0 / 1024.0;
}

float Clamp100(float s) { return std::clamp(s, 0.0f, 100.0f); }

// Worked out in double precision and held as a float, so that 80 becomes 83.36 (the nearest
// float), not the 83.3600082 that single-precision constants give.
float DefaultCorrection(float s) {
    const double x = s;
    return static_cast<float>(x * (x * 0.0009) + x * 0.97);
}

void IgnoreParserError(muParserHandle_t) {}

}  // namespace

std::string ModelPath(const TavRunner& runner) { return runner.GetReadOnlyFile(kModelFile); }

// The threads that serve the page: the browser process's UI thread (the page's messages and
// its synchronous calls) and a renderer's own.
bool OnThePagesThread() {
    return tav::browser::CurrentlyOn(tav::browser::ThreadId::kUI) ||
           tav::browser::CurrentlyOn(tav::browser::ThreadId::kRenderer);
}

// One start at a time waits on the file thread for the callers on the page's thread: the flag is
// set while a posted start exists and cleared when that task goes (run, or dropped unrun by a
// platform that stops).
std::atomic<bool>& StartPosted() {
    static std::atomic<bool> posted{false};
    return posted;
}
struct PostedStart {
    ~PostedStart() { StartPosted() = false; }
};

bool InitLocalEvalEngine(TavRunner& runner) {
    if (OnThePagesThread()) {
        // The page's thread never waits for a start (three tries 200 ms apart, or a model that
        // cannot be read at all): it answers with the engine as it stands, and the start is
        // tried again on the file thread, so that the next caller may find it up.
        if (runner.IsLocalEngineReady()) return true;
        if (!StartPosted().exchange(true)) {
            auto posted = std::make_shared<PostedStart>();
            tav::browser::PostTask(tav::browser::ThreadId::kFile,
                                   [handle = runner.Handle(), posted] {
                                       if (auto r = handle.lock()) InitLocalEvalEngine(*r);
                                   });
        }
        return false;
    }
    std::lock_guard<std::mutex> guard(EngineStartMutex());
    if (runner.IsLocalEngineReady()) return true;
    const std::string model = ModelPath(runner);
    bool ready = false;
    for (int start = 0; start < kEngineStarts && !ready; ++start) {
        if (start > 0) {
            // A half-started engine (or one "already started" by another owner) is released
            // before the next start.
            LocalEvalEngine_Release();
            std::this_thread::sleep_for(kEngineRetryPause);
        }
        try {
            ready = LocalEvalEngine_Init(model.c_str(), "") == 0;
        } catch (...) {
            TAV_LOG_CAUGHT("the local engine's start");
            break;
        }
    }
    if (!ready) TAV_LOG("the local engine did not start from %s", model.c_str());
    runner.SetLocalEngineReady(ready);
    return ready;
}

void ReleaseLocalEngine() {
    std::lock_guard<std::mutex> guard(EngineStartMutex());
    LocalEvalEngine_Release();
}

void InstallEngineServices(TavRunner& runner) {
    runner.Services().releaseLocalEngine = &ReleaseLocalEngine;
}

int MemoryBudget(double freeMegabytes) {
    double factor = 0.8;
    if (freeMegabytes < 500)
        factor = 0.62;
    else if (freeMegabytes < 1000)
        factor = 0.7;
    else if (freeMegabytes < 2000)
        factor = 0.75;
    const int budget = static_cast<int>(freeMegabytes * factor);
    return std::min(budget, 1000);
}

void LimitUseMemory() { LocalEvalEngine_SetMemoryLimit(MemoryBudget(AvailableMegabytes())); }

SentenceSettings SettingsForSentence(TavRunner& runner, const std::string& sentenceText,
                                     int32_t wordCount) {
    SentenceSettings settings;
    KeyWordConfig config = runner.GetKeyWordConfigByWord(sentenceText);
    if (IsKeyWordConfigEmpty(config)) config = runner.GetKeyWordConfigById(wordCount);
    if (IsKeyWordConfigEmpty(config)) config = runner.GetKeyWordConfigByWord("*");
    if (IsKeyWordConfigEmpty(config)) return settings;
    settings.phoneThreshold = config.pvValue <= 0 ? 0.65f : config.pvValue;
    settings.wordThreshold = config.wvValue <= 0 ? 0.65f : config.wvValue;
    settings.leastGoodWordShare = config.wcValue;
    settings.formula = config.formula;
    return settings;
}

float CorrectScore(float rawScore, const std::string& formula) {
    float s = rawScore;
    if (formula.empty()) {
        s = DefaultCorrection(s);
    } else {
        muParserHandle_t parser = mupCreate(muBASETYPE_FLOAT);
        mupSetErrorHandler(parser, &IgnoreParserError);
        muFloat_t x = s;
        mupDefineVar(parser, "x", &x);
        mupDefineVar(parser, "X", &x);
        mupSetExpr(parser, formula.c_str());
        const muFloat_t value = mupEval(parser);
        if (mupError(parser))
            s = DefaultCorrection(s);
        else
            s = static_cast<float>(value);
        mupRelease(parser);
    }
    if (!(s >= 0)) s = 0;  // also a formula that gives no number
    return Clamp100(s);
}

float ApplyGoodWordTest(float score, float leastGoodWordShare) {
    if (score > 0 && leastGoodWordShare >= -10 &&
        LocalEvalEngine_GetGoodWordRatio() <= leastGoodWordShare)
        return 0;
    return score;
}

std::string WordValues(int32_t wordCount, float sentenceScore) {
    std::ostringstream out;
    for (int32_t i = 0; i < wordCount; ++i) {
        float value = LocalEvalEngine_GetWordScore(i);
        if (LocalEvalEngine_GetWordMark(i) > 50) value = 0;
        const int32_t phones = LocalEvalEngine_GetWordPhoneCount(i);
        if (phones > 0 &&
            static_cast<double>(LocalEvalEngine_GetWordPassedPhoneCount(i)) / phones < 0.3)
            value = 0;
        if (sentenceScore < 20) value = 0;
        if (i > 0) out << ",";
        out << value;
    }
    return out.str();
}

std::string SpeechEvalPlus(TavRunner& runner, const int16_t* samples, int32_t count,
                           const std::string& formPath, const EvalPlusParams& params,
                           std::string& errorText) {
    if (!InitLocalEvalEngine(runner)) {
        errorText = StringUtil::Utf8ToAnsi("测评引擎初始化失败");
        return "0.0";
    }
    float best = 0;
    bool failed = false;
    for (const int32_t index : params.sentences) {
        LimitUseMemory();
        // Nobody else loads forms or evaluates between this pass's load and its clearing.
        LocalEvalEngineLock engine;
        if (LocalEvalEngine_LoadForms(formPath.c_str()) == LocalEvalEngine_kCannotOpen) {
            errorText = StringUtil::Utf8ToAnsi("测评文件读取失败");
            failed = true;
            break;
        }
        const std::string text = LocalEvalEngine_GetSentenceText(index);
        const SentenceSettings settings =
            SettingsForSentence(runner, text, LocalEvalEngine_GetSentenceWordCount(index));
        float s = 0;
        try {
            LocalEvalEngine_SetThresholds(settings.phoneThreshold, settings.wordThreshold);
            // Each pass trims its own copy: the trim moves the kept span to the front.
            std::vector<int16_t> copy(samples, samples + std::max(count, 0));
            const int32_t kept =
                LocalEvalEngine_TrimToSpeech(copy.data(), static_cast<int32_t>(copy.size()));
            s = LocalEvalEngine_Evaluate(copy.data(), kept, index, 1);
        } catch (const std::exception&) {
            LocalEvalEngine_ClearForms();
            const tavspeech::Caught caught = tavspeech::CaughtNow();
            errorText = tavspeech::CaughtErrorText(caught);
            TAV_LOG("evaluation failed, err %d: %s", caught.code, caught.what.c_str());
            failed = true;
            continue;  // a failed pass contributes nothing; later passes still run
        }
        s = ApplyGoodWordTest(Clamp100(s), settings.leastGoodWordShare);
        LocalEvalEngine_ClearForms();
        s = CorrectScore(s, settings.formula);
        const float weighted = static_cast<float>(s / 100.0 * params.weight);
        best = std::max(best, weighted);
    }
    if (failed && best <= 0) return "0.0";
    return StringUtil::Format("%.1f", best);
}

bool ReadRecording(const std::string& path, std::vector<int16_t>& samples) {
    samples.clear();
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    SNDFILE* file = sf_open(tavurin::audio::OsPath(path).c_str(), SFM_READ, &info);
    if (!file) return false;
    if (info.frames > 0 && info.channels > 0) {
        std::vector<int16_t> interleaved(static_cast<size_t>(info.frames) * info.channels);
        const sf_count_t frames =
            std::max<sf_count_t>(sf_readf_short(file, interleaved.data(), info.frames), 0);
        // Recordings are mono; a file of several channels is mixed down rather than scored
        // as if its interleaved samples were one channel.
        samples.resize(static_cast<size_t>(frames));
        for (sf_count_t f = 0; f < frames; ++f) {
            int sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += interleaved[static_cast<size_t>(f * info.channels + c)];
            samples[static_cast<size_t>(f)] = static_cast<int16_t>(sum / info.channels);
        }
    }
    sf_close(file);
    return !samples.empty();
}

}  // namespace binding_audio
