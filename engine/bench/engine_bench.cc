// Real-time factor of one evaluation: 10 s of 16 kHz speech against a five-sentence form, with the
// model the build uses (tools/engine_trainer/model); "rtf" is wall time over speech time,
// "cpu_rtf" the evaluating thread's processor time over it (the measure on a busy machine). And
// the time the engine takes to start with that model.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/local_eval_engine.h"
#include "tools/engine_model/form_writer.h"

namespace {

#ifdef TAV_ENGINE_TEST_MODEL_DIR
const std::string kModelDir = TAV_ENGINE_TEST_MODEL_DIR;
#else
// With no model directory Setup returns ok = false, and the benchmarks end in SkipWithError
// instead of measuring.
const std::string kModelDir;
#endif

// Counts only the calling thread, so work done on another thread would not show up in cpu_rtf.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Fixture {
    bool ok = false;
    std::vector<int16_t> speech;  // 10 s
    std::string formPath;
};

// The library may call a benchmark function several times while it settles on an iteration count.
// The static makes the file reading and the engine start happen once, outside the timed loops.
const Fixture& Setup() {
    static const Fixture f = [] {
        Fixture f;
        if (kModelDir.empty() || !std::filesystem::exists(kModelDir + "/vryhmms.dll")) return f;
        std::vector<tav::tools::TaggedPronunciation> prons;
        std::ifstream dict(kModelDir + "/dict.txt");
        for (std::string line; std::getline(dict, line);) {
            std::istringstream in(line);
            tav::tools::TaggedPronunciation p;
            in >> p.word;
            for (int m; in >> m;) p.models.push_back(m);
            prons.push_back(p);
        }
        std::vector<std::vector<std::string>> sentences;
        std::ifstream list(kModelDir + "/heldout.txt");
        // Gathers recordings until there are 160000 samples, which is 10 s at 16 kHz.
        for (std::string line; std::getline(list, line) && f.speech.size() < 160000;) {
            const size_t bar = line.find('|');
            std::ifstream raw(kModelDir + "/" + line.substr(0, bar), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(raw)), {});
            // Two bytes make one sample; an odd last byte is dropped.
            const size_t n = bytes.size() / 2;
            const size_t old = f.speech.size();
            f.speech.resize(old + n);
            std::memcpy(f.speech.data() + old, bytes.data(), n * 2);
            std::vector<std::string> words;
            std::istringstream in(line.substr(bar + 1));
            for (std::string w; in >> w;) words.push_back(w);
            // LoadForms has to return 5 below, so five lines must be read: the first four
            // recordings together have to stay under 10 s, or the loop ends too early and ok stays
            // false.
            if (sentences.size() < 5) sentences.push_back(words);
        }
        // Cuts what the last recording has too much, or fills up with zero samples if the list ran
        // out, so that the division by 10.0 in Evaluate holds either way.
        f.speech.resize(160000);
        // The first sentence stands for the whole 10 s reading.
        std::vector<std::string> all;
        for (const auto& s : sentences) all.insert(all.end(), s.begin(), s.end());
        // With sentences of 4, 5, 6, 5 and 4 words, sentence 0 now has 24 words and the other four
        // keep their own.
        sentences[0] = all;
        f.formPath =
            (std::filesystem::temp_directory_path() / "tav_engine_bench_forms.dat").string();
        tav::tools::SaveBytes(f.formPath, tav::tools::WriteTaggedForm(sentences, prons));
        f.ok = LocalEvalEngine_Init((kModelDir + "/vryhmms.dll").c_str(), "") == 0 &&
               LocalEvalEngine_LoadForms(f.formPath.c_str()) == 5;
        return f;
    }();
    return f;
}

// Body of both evaluation benchmarks; they differ only in the index handed to the engine.
void Evaluate(benchmark::State& state, int32_t index) {
    const Fixture& f = Setup();
    if (!f.ok) {
        state.SkipWithError("no trained test model (espeak-ng missing at build time)");
        return;
    }
    double seconds = 0, cpuSeconds = 0;
    float score = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The processor clock is read inside the wall clock's span, so its reading cost counts as
        // wall time.
        const double c0 = ThreadSeconds();
        score = LocalEvalEngine_Evaluate(f.speech.data(), static_cast<int32_t>(f.speech.size()),
                                         index, 1);
        cpuSeconds += ThreadSeconds() - c0;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(score);
    }
    // 100 iterations taking 50 s in all give 0.5 s each, and over 10 s of speech an rtf of 0.05.
    state.counters["rtf"] = seconds / state.iterations() / 10.0;
    state.counters["cpu_rtf"] = cpuSeconds / state.iterations() / 10.0;
    state.counters["score"] = score;
}

// Starting the engine: reading the model file and preparing its states.
void BM_StartEngine(benchmark::State& state) {
    const Fixture& f = Setup();
    if (!f.ok) {
        state.SkipWithError("no trained test model (espeak-ng missing at build time)");
        return;
    }
    for (auto _ : state) {
        // Taking the old engine down is part of the measured time, as each round has to start from
        // a released engine.
        LocalEvalEngine_Release();
        benchmark::DoNotOptimize(LocalEvalEngine_Init((kModelDir + "/vryhmms.dll").c_str(), ""));
    }
    // The engine was started anew in the loop, so the forms are loaded again for an evaluation
    // that runs after this.
    LocalEvalEngine_LoadForms(f.formPath.c_str());
}

void BM_EvaluateOneSentence(benchmark::State& state) { Evaluate(state, 0); }
void BM_EvaluateAllFiveSentences(benchmark::State& state) { Evaluate(state, -1); }

BENCHMARK(BM_EvaluateOneSentence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateAllFiveSentences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartEngine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
