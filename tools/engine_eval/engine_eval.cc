// Measures how well the local engine and the evaluation library tell a right reading from a wrong
// one, on held-out synthetic speech: sentences over the test vocabulary spoken by espeak-ng voices
// and at speeds that training never used, read correctly, replaced by another sentence, with one
// word substituted or omitted, cut to the first half, or with the words reversed; each also with
// white noise at 20 dB SNR. Prints a table of median sentence scores per condition and the share
// of words marked as badly read.
//
// Usage: tav_engine_eval [model folder] [evaluation library]
//   model folder: holds "vryhmms.dll" and "dict.txt" (default: the model trained at build time)
//   evaluation library: libTavEvalCOT.so (default: the one built beside this tool)
// Run by hand, like the benchmarks; it takes a minute or two.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/local_eval_engine.h"
#include "evalcot/client/eval_cot_library.h"
#include "tools/engine_model/evalcot_model_files.h"
#include "tools/engine_model/form_writer.h"
#include "tools/engine_trainer/corpus.h"

#ifndef TAV_ENGINE_TEST_MODEL_DIR
#define TAV_ENGINE_TEST_MODEL_DIR ""
#endif
#ifndef TAV_EVALCOT_LIBRARY_FILE
#define TAV_EVALCOT_LIBRARY_FILE ""
#endif

namespace {

using namespace tav::trainer;

constexpr int kSentences = 60;
constexpr double kSnrDb = 20.0;
// The evaluation library accepts only a model set of this size.
constexpr int32_t kCotModels = 15608, kCotStates = 4094, kCotTransitions = 58;

enum Condition { kCorrect, kDifferent, kSubstituted, kOmitted, kFirstHalf, kReversed, kConditions };
const char* const kConditionNames[kConditions] = {"correct reading", "different sentence", "one word substituted",
                                                  "one word omitted", "first half only", "words reversed"};

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string Join(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Sentences of 4 to 7 words over the vocabulary, from a seed no training set uses; each holds at
// least one content word.
std::vector<std::vector<std::string>> HeldOutSentences(unsigned seed, int count) {
    const auto& vocab = Vocabulary();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> pick(0, vocab.size() - 1);
    std::uniform_int_distribution<int> len(4, 7);
    std::vector<std::vector<std::string>> out;
    while (static_cast<int>(out.size()) < count) {
        std::vector<std::string> s;
        const int n = len(rng);
        while (static_cast<int>(s.size()) < n) {
            const std::string& w = vocab[pick(rng)];
            if (std::find(s.begin(), s.end(), w) == s.end()) s.push_back(w);
        }
        if (std::any_of(s.begin(), s.end(), IsContentWord)) out.push_back(s);
    }
    return out;
}

// A recording as a microphone gives it: half a second of faint background on each side.
std::vector<int16_t> Recording(const std::vector<int16_t>& speech, std::mt19937& rng) {
    std::normal_distribution<double> faint(0, 40);
    std::vector<int16_t> out;
    for (int i = 0; i < 8000; ++i) out.push_back(static_cast<int16_t>(faint(rng)));
    out.insert(out.end(), speech.begin(), speech.end());
    for (int i = 0; i < 8000; ++i) out.push_back(static_cast<int16_t>(faint(rng)));
    return out;
}

// White noise over the whole recording at the given SNR, measured against the speech's power.
std::vector<int16_t> WithNoise(const std::vector<int16_t>& recording, const std::vector<int16_t>& speech,
                               double snrDb, std::mt19937& rng) {
    double power = 0;
    for (int16_t s : speech) power += static_cast<double>(s) * s;
    power /= std::max<size_t>(speech.size(), 1);
    std::normal_distribution<double> noise(0, std::sqrt(power / std::pow(10.0, snrDb / 10)));
    std::vector<int16_t> out(recording.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(recording[i] + noise(rng), -32768.0, 32767.0));
    return out;
}

struct EngineResult {
    double score = 0;            // as the bindings report it: clamped, default correction
    std::vector<int32_t> marks;  // per word of the reference
    struct Word {
        float score;
        int32_t passed, phones, mark;
    };
    std::vector<Word> words;
};

// Scores a recording against a reference sentence the way the bindings do with no keyword
// settings: thresholds 0.65, trim, evaluate, clamp, default score correction.
EngineResult ScoreWithEngine(std::vector<int16_t> samples, const std::vector<std::string>& reference,
                             const std::vector<tav::tools::TaggedPronunciation>& prons, const std::string& work) {
    EngineResult r;
    const std::string form = work + "/allSen.dat";
    tav::tools::SaveBytes(form, tav::tools::WriteTaggedForm({reference}, prons));
    LocalEvalEngine_LoadForms(form.c_str());
    const int32_t words = LocalEvalEngine_GetSentenceWordCount(0);
    LocalEvalEngine_SetThresholds(0.65f, 0.65f);
    const int32_t kept = LocalEvalEngine_TrimToSpeech(samples.data(), static_cast<int32_t>(samples.size()));
    float s = LocalEvalEngine_Evaluate(samples.data(), kept, 0, 1);
    s = std::clamp(s, 0.0f, 100.0f);
    for (int32_t i = 0; i < words; ++i) {
        r.marks.push_back(LocalEvalEngine_GetWordMark(i));
        r.words.push_back({LocalEvalEngine_GetWordScore(i), LocalEvalEngine_GetWordPassedPhoneCount(i),
                           LocalEvalEngine_GetWordPhoneCount(i), r.marks.back()});
    }
    LocalEvalEngine_ClearForms();
    s = s * (s * 0.0009f) + s * 0.97f;
    r.score = std::clamp(s, 0.0f, 100.0f);
    return r;
}

// The total of the library's result text (the number after its third ": "); -1 on failure.
double CotTotal(const tav::EvalCotLibrary& lib, tavEvalCOTType type, std::vector<int16_t> samples,
                const std::vector<std::string>& templates, const std::string& dictionary, const std::string& model,
                const std::string& work) {
    std::vector<char> result(4096, 0), error(4096, 0);
    if (!lib.Evaluate(type, samples.data(), static_cast<int32_t>(samples.size()), 1.0f, templates, dictionary, model,
                      work, result.data(), error.data()) ||
        result[0] == 0)
        return -1;
    const char* p = result.data();
    for (int i = 0; i < 3 && p; ++i) {
        p = std::strstr(p, ": ");
        if (p) p += 2;
    }
    return p ? std::strtod(p, nullptr) : -1;
}

struct Case {
    std::vector<std::string> spoken;
    std::vector<std::string> reference;
    int wrongWord = -1;  // the substituted or omitted word of the reference
};

struct Totals {
    std::vector<double> engine[2][kConditions], cotA[2][kConditions], cotB[2][kConditions];
    int wrongMarked[2][kConditions] = {}, wrongWords[2][kConditions] = {};
    int rightMarked[2] = {}, rightWords[2] = {};
    int pairsCorrectAbove[2] = {}, pairs[2] = {};
    int cotLowered[2] = {}, cotPairs[2] = {};
    int cotFailures = 0;
    std::vector<double> silence, noise;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string modelDir = argc > 1 ? argv[1] : TAV_ENGINE_TEST_MODEL_DIR;
    const std::string libraryFile = argc > 2 ? argv[2] : TAV_EVALCOT_LIBRARY_FILE;
    if (modelDir.empty() || !std::filesystem::exists(modelDir + "/vryhmms.dll")) {
        std::fprintf(stderr, "no model in '%s'\n", modelDir.c_str());
        return 2;
    }
    if (!HaveEspeak()) {
        std::fprintf(stderr, "espeak-ng is needed to speak the held-out set\n");
        return 2;
    }
    char tmpl[] = "/tmp/tav_engine_eval_XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const std::string work = tmpl;

    // The engine's pronunciations from the trained dictionary.
    std::vector<tav::tools::TaggedPronunciation> prons;
    {
        FILE* f = std::fopen((modelDir + "/dict.txt").c_str(), "r");
        if (!f) return 2;
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            tav::tools::TaggedPronunciation p;
            char* save = nullptr;
            for (char* tok = strtok_r(line, " \n", &save); tok; tok = strtok_r(nullptr, " \n", &save)) {
                if (p.word.empty())
                    p.word = tok;
                else
                    p.models.push_back(std::atoi(tok));
            }
            if (!p.word.empty()) prons.push_back(p);
        }
        std::fclose(f);
    }
    if (LocalEvalEngine_Init((modelDir + "/vryhmms.dll").c_str(), work.c_str()) != 0) {
        std::fprintf(stderr, "the engine does not start with %s/vryhmms.dll\n", modelDir.c_str());
        return 1;
    }

    // The evaluation library with the model padded to its size and the dictionary in its notation.
    const std::string cotModel = work + "/cot_vryhmms.dll", cotDictionary = work + "/words.dic";
    tav::EvalCotLibrary lib;
    // TAV_EVAL_NO_COT=1 leaves the evaluation library out.
    const bool haveCot = !std::getenv("TAV_EVAL_NO_COT") && !libraryFile.empty() && lib.Load(libraryFile) &&
                         tav::tools::PadTrainedModel(modelDir + "/vryhmms.dll", cotModel, kCotModels, kCotStates,
                                                     kCotTransitions) &&
                         tav::tools::WriteDictionaryFromTrained(modelDir, cotDictionary);
    if (!haveCot) std::fprintf(stderr, "evaluation library not used: %s\n", lib.error().c_str());

    // TAV_EVAL_SENTENCES=n scores only the first n sentences (quick looks while tuning).
    int sentenceCount = kSentences;
    if (const char* n = std::getenv("TAV_EVAL_SENTENCES")) sentenceCount = std::clamp(std::atoi(n), 1, kSentences);
    const auto sentences = HeldOutSentences(20261217, kSentences);
    const auto& vocab = Vocabulary();
    std::vector<std::string> contentWords;
    for (const auto& w : vocab)
        if (IsContentWord(w)) contentWords.push_back(w);
    std::mt19937 rng(5);
    Totals t;

    for (int i = 0; i < sentenceCount; ++i) {
        const auto& s = sentences[i];
        const std::string voice = HeldOutVoices()[i % HeldOutVoices().size()];
        const int speed = HeldOutSpeeds()[(i / HeldOutVoices().size()) % HeldOutSpeeds().size()];
        // The wrong word: a content word of the sentence, replaced by another content word.
        std::vector<int> content;
        for (size_t k = 0; k < s.size(); ++k)
            if (IsContentWord(s[k])) content.push_back(static_cast<int>(k));
        const int k = content[rng() % content.size()];
        std::string other;
        do other = contentWords[rng() % contentWords.size()];
        while (std::find(s.begin(), s.end(), other) != s.end());

        Case cases[kConditions];
        cases[kCorrect] = {s, s, -1};
        cases[kDifferent] = {sentences[(i + 1) % kSentences], s, -1};
        cases[kSubstituted] = {s, s, k};
        cases[kSubstituted].spoken[k] = other;
        cases[kOmitted] = {s, s, k};
        cases[kOmitted].spoken.erase(cases[kOmitted].spoken.begin() + k);
        cases[kFirstHalf] = {std::vector<std::string>(s.begin(), s.begin() + static_cast<long>(s.size() + 1) / 2), s, -1};
        cases[kReversed] = {std::vector<std::string>(s.rbegin(), s.rend()), s, -1};

        double engineScore[2][kConditions] = {}, cotScore[2][kConditions] = {};
        std::printf("%2d %-14s %d  %s | sub %s -> %s\n", i, voice.c_str(), speed, Join(s).c_str(), s[k].c_str(),
                    other.c_str());
        for (int c = 0; c < kConditions; ++c) {
            const auto speech = Synthesize(Join(cases[c].spoken), voice, speed, work);
            if (speech.size() < 3200) {
                std::fprintf(stderr, "espeak-ng gave no speech for '%s'\n", Join(cases[c].spoken).c_str());
                return 1;
            }
            const auto clean = Recording(speech, rng);
            const auto noisy = WithNoise(clean, speech, kSnrDb, rng);
            std::vector<std::string> reference;
            for (const auto& w : cases[c].reference) reference.push_back(Upper(w));
            for (int n = 0; n < 2; ++n) {
                const auto& rec = n ? noisy : clean;
                const EngineResult r = ScoreWithEngine(rec, reference, prons, work);
                t.engine[n][c].push_back(r.score);
                engineScore[n][c] = r.score;
                for (size_t w = 0; w < r.marks.size(); ++w) {
                    const bool marked = r.marks[w] > 50;
                    if (static_cast<int>(w) == cases[c].wrongWord) {
                        t.wrongMarked[n][c] += marked;
                        ++t.wrongWords[n][c];
                    } else if (c == kCorrect) {
                        t.rightMarked[n] += marked;
                        ++t.rightWords[n];
                    }
                }
                if ((c == kSubstituted || c == kOmitted) && std::getenv("TAV_EVAL_VERBOSE")) {
                    std::printf("   %s %s word %d:", n ? "noisy" : "clean", c == kOmitted ? "omit" : "subst", k);
                    for (const auto& w : r.words) std::printf(" [%.2f %d/%d %d]", w.score, w.passed, w.phones, w.mark);
                    std::printf("\n");
                }
                if (!haveCot) continue;
                const std::vector<std::string> templates = {Join(cases[c].reference)};
                const double a = CotTotal(lib, tavEvalCOT_PartA, rec, templates, cotDictionary, cotModel, work);
                const double b = CotTotal(lib, tavEvalCOT_PartB, rec, templates, cotDictionary, cotModel, work);
                if (a < 0 || b < 0) ++t.cotFailures;
                t.cotA[n][c].push_back(a);
                t.cotB[n][c].push_back(b);
                cotScore[n][c] = a;
            }
        }
        {
            // No speech at all: two seconds of faint background, and of loud noise.
            std::normal_distribution<double> quiet(0, 30), loud(0, 6000);
            std::vector<int16_t> silence(32000), noise(32000);
            for (auto& v : silence) v = static_cast<int16_t>(quiet(rng));
            for (auto& v : noise) v = static_cast<int16_t>(std::clamp(loud(rng), -32000.0, 32000.0));
            std::vector<std::string> reference;
            for (const auto& w : s) reference.push_back(Upper(w));
            t.silence.push_back(ScoreWithEngine(silence, reference, prons, work).score);
            t.noise.push_back(ScoreWithEngine(noise, reference, prons, work).score);
        }
        for (int n = 0; n < 2; ++n) {
            ++t.pairs[n];
            t.pairsCorrectAbove[n] += engineScore[n][kCorrect] > engineScore[n][kSubstituted];
            ++t.cotPairs[n];
            t.cotLowered[n] += cotScore[n][kSubstituted] < cotScore[n][kCorrect];
        }
        std::printf("   engine clean: %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f  noisy: %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f\n",
                    engineScore[0][0], engineScore[0][1], engineScore[0][2], engineScore[0][3], engineScore[0][4],
                    engineScore[0][5], engineScore[1][0], engineScore[1][1], engineScore[1][2], engineScore[1][3],
                    engineScore[1][4], engineScore[1][5]);
        std::fflush(stdout);
    }
    LocalEvalEngine_Release();
    std::filesystem::remove_all(work);

    auto pct = [](int a, int b) { return b ? 100.0 * a / b : 0.0; };
    std::printf("\nHeld-out set: %d sentences, voices", sentenceCount);
    for (const auto& v : HeldOutVoices()) std::printf(" %s", v.c_str());
    std::printf(", speeds");
    for (int sp : HeldOutSpeeds()) std::printf(" %d", sp);
    std::printf("; noise: white, %.0f dB SNR\n\n", kSnrDb);
    std::printf("| condition | noise | engine median | TavEvalCOT type 0 median (of 20) | TavEvalCOT type 1 median (of 2) |"
                " wrong word marked >50 |\n|---|---|---|---|---|---|\n");
    for (int n = 0; n < 2; ++n)
        for (int c = 0; c < kConditions; ++c) {
            std::string marked = "-";
            if (t.wrongWords[n][c]) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.0f %% (%d/%d)", pct(t.wrongMarked[n][c], t.wrongWords[n][c]),
                              t.wrongMarked[n][c], t.wrongWords[n][c]);
                marked = buf;
            } else if (c == kCorrect) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "correct words: %.1f %% (%d/%d)", pct(t.rightMarked[n], t.rightWords[n]),
                              t.rightMarked[n], t.rightWords[n]);
                marked = buf;
            }
            std::printf("| %s | %s | %.1f | %.1f | %.1f | %s |\n", kConditionNames[c], n ? "20 dB" : "none",
                        Median(t.engine[n][c]), Median(t.cotA[n][c]), Median(t.cotB[n][c]), marked.c_str());
        }
    std::printf("\n| measure | clean | 20 dB SNR |\n|---|---|---|\n");
    std::printf("| engine: correct scores above substituted | %.0f %% | %.0f %% |\n", pct(t.pairsCorrectAbove[0], t.pairs[0]),
                pct(t.pairsCorrectAbove[1], t.pairs[1]));
    std::printf("| TavEvalCOT type 0: substituted content word lowers the total | %.0f %% | %.0f %% |\n",
                pct(t.cotLowered[0], t.cotPairs[0]), pct(t.cotLowered[1], t.cotPairs[1]));
    std::printf("\nNo speech (engine median): faint background %.1f, loud white noise %.1f\n", Median(t.silence),
                Median(t.noise));
    if (t.cotFailures) std::printf("\nTavEvalCOT calls without a score: %d\n", t.cotFailures);
    return 0;
}
