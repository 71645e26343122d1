// Measures how well the local engine and the evaluation library tell a right reading from a wrong
// one, on held-out synthetic speech: sentences over the test vocabulary read correctly, replaced by
// another sentence, with one word substituted or omitted, cut to the first half, or with the words
// reversed; each clean, with white noise at 20 dB SNR and in a reverberant room. Three held-out
// sets are spoken: by espeak-ng voices and at speeds that training never used, by a synthesizer
// family that no training or tuning uses (festival's HTS voice: statistical parametric synthesis,
// where training has espeak-ng's formant synthesis and festival's diphone concatenation), and by
// flite's statistical voices, which nothing else in the project uses (a measure from outside).
// Prints, per set, a table of median sentence scores per condition and the share of words marked as
// badly read, then a table of the recordings as pupils make them (no lead-in, no tail, a clipped
// first phone, a late start, a low level, speech alone, beside the padded recording; the correct,
// substituted and omitted readings, engine only), then one summary table of both sets.
//
// Usage: tav_engine_eval [model folder] [evaluation library] [--tune-set]
//   model folder: holds "vryhmms.dll" and "dict.txt" (default: the model trained at build time)
//   evaluation library: libTavEvalCOT.so (default: the one built beside this tool)
//   --tune-set: the sets that training variants are chosen by (the espeak-ng set and festival's
//   kal voice, for a model trained without kal) in place of the held-out sets, so that the
//   festival HTS voice stays unheard by every choice
// Run by hand, like the benchmarks; it takes several minutes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "engine/speech_trim.h"
#include "evalcot/client/eval_cot_library.h"
#include "tools/engine_eval/heldout.h"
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
using namespace tav::heldout;

// Recording conditions: as spoken, with white noise, in a reverberant room.
enum Noise { kClean, kNoisy, kReverberant, kNoises };
const char* const kNoiseNames[kNoises] = {"clean", "20 dB", "reverb"};
// The evaluation library accepts only a model set of this size.
constexpr int32_t kCotModels = 15608, kCotStates = 4094, kCotTransitions = 58;

enum Condition { kCorrect, kDifferent, kSubstituted, kOmitted, kFirstHalf, kReversed, kConditions };
const char* const kConditionNames[kConditions] = {"correct reading",      "different sentence",
                                                  "one word substituted", "one word omitted",
                                                  "first half only",      "words reversed"};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
EngineResult ScoreWithEngine(std::vector<int16_t> samples,
                             const std::vector<std::string>& reference,
                             const std::vector<tav::tools::TaggedPronunciation>& prons,
                             const std::string& work) {
    EngineResult r;
    const std::string form = work + "/allSen.dat";
    tav::tools::SaveBytes(form, tav::tools::WriteTaggedForm({reference}, prons));
    LocalEvalEngine_LoadForms(form.c_str());
    const int32_t words = LocalEvalEngine_GetSentenceWordCount(0);
    LocalEvalEngine_SetThresholds(0.65f, 0.65f);
    const int32_t kept =
        LocalEvalEngine_TrimToSpeech(samples.data(), static_cast<int32_t>(samples.size()));
    float s = LocalEvalEngine_Evaluate(samples.data(), kept, 0, 1);
    s = std::clamp(s, 0.0f, 100.0f);
    for (int32_t i = 0; i < words; ++i) {
        r.marks.push_back(LocalEvalEngine_GetWordMark(i));
        r.words.push_back({LocalEvalEngine_GetWordScore(i),
                           LocalEvalEngine_GetWordPassedPhoneCount(i),
                           LocalEvalEngine_GetWordPhoneCount(i), r.marks.back()});
    }
    LocalEvalEngine_ClearForms();
    s = s * (s * 0.0009f) + s * 0.97f;
    r.score = std::clamp(s, 0.0f, 100.0f);
    return r;
}

// The total of the library's result text (the number after its third ": "); -1 on failure.
double CotTotal(const tav::EvalCotLibrary& lib, tavEvalCOTType type, std::vector<int16_t> samples,
                const std::vector<std::string>& templates, const std::string& dictionary,
                const std::string& model, const std::string& work) {
    std::vector<char> result(4096, 0), error(4096, 0);
    if (!lib.Evaluate(type, samples.data(), static_cast<int32_t>(samples.size()), 1.0f, templates,
                      dictionary, model, work, result.data(), error.data()) ||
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
    std::vector<double> engine[kNoises][kConditions], cotA[kNoises][kConditions],
        cotB[kNoises][kConditions];
    int wrongMarked[kNoises][kConditions] = {}, wrongWords[kNoises][kConditions] = {};
    int rightMarked[kNoises] = {}, rightWords[kNoises] = {};
    int pairsCorrectAbove[kNoises] = {}, pairs[kNoises] = {};
    int cotLowered[kNoises] = {}, cotPairs[kNoises] = {};
    int cotFailures = 0;
    std::vector<double> silence, noise;
    // The correct, substituted and omitted readings recorded as pupils make them.
    struct Form {
        std::vector<double> correct;
        int rightMarked = 0, rightWords = 0, substitutedMarked = 0, omittedMarked = 0, pairs = 0,
            correctAbove = 0, speechCut = 0;
    } forms[kNoises][kForms];
};

struct Context {
    std::vector<tav::tools::TaggedPronunciation> prons;
    const tav::EvalCotLibrary* lib = nullptr;  // null: the library is left out
    std::string cotModel, cotDictionary, work;
    int sentenceCount = kSentences;
};

double Pct(int a, int b) { return b ? 100.0 * a / b : 0.0; }

// Speech of every case of every sentence, in the order sentence by sentence, condition by
// condition. Empty on failure.
std::vector<std::vector<int16_t>> SpeakAll(const HeldOutSet& set,
                                           const std::vector<std::array<Case, kConditions>>& cases,
                                           const std::string& work) {
    std::vector<std::string> texts;
    std::vector<size_t> speakerOf;
    for (size_t i = 0; i < cases.size(); ++i)
        for (int c = 0; c < kConditions; ++c) {
            texts.push_back(Join(cases[i][c].spoken));
            speakerOf.push_back(i % set.speakers.size());
        }
    return Speak(set, texts, speakerOf, work);
}

// Whether the trim loses more than a tenth of a second of the speech [first, end) of a recording.
bool TrimCutsSpeech(const std::vector<int16_t>& recording, std::pair<size_t, size_t> speech) {
    std::vector<int16_t> x = recording;
    const auto kept =
        static_cast<size_t>(tav::engine::TrimSpeech(x.data(), static_cast<int32_t>(x.size())));
    // The kept span starts on a hop of 2000 samples: the first whose samples it holds.
    size_t start = 0;
    while (start + kept <= recording.size() &&
           !std::equal(x.begin(), x.begin() + static_cast<long>(kept),
                       recording.begin() + static_cast<long>(start)))
        start += 2000;
    const size_t lostBefore = speech.first > start ? 0 : start - speech.first;
    const size_t lostAfter = speech.second > start + kept ? speech.second - start - kept : 0;
    return lostBefore + lostAfter > 1600;
}

// The correct, substituted and omitted readings of sentence i in every form a pupil's recording
// takes, in every recording condition; the engine alone (the evaluation library trims otherwise).
void ScorePupilForms(const std::vector<std::vector<int16_t>>& speech, int i,
                     const std::array<Case, kConditions>& cases, const Context& ctx, Totals* t) {
    std::mt19937 rng(7 + static_cast<unsigned>(i));  // the main table's draws stay as they were
    for (int f = 0; f < kForms; ++f) {
        double correct[kNoises] = {}, substituted[kNoises] = {};
        for (int c : {kCorrect, kSubstituted, kOmitted}) {
            const auto& spoken = speech[i * kConditions + c];
            const auto clean = PupilRecording(spoken, static_cast<PupilForm>(f), rng);
            const auto span = SpeechSpan(clean);
            std::vector<int16_t> recordings[kNoises] = {
                clean, WithNoise(clean, spoken, kSnrDb, rng), WithReverb(clean, rng)};
            std::vector<std::string> reference;
            for (const auto& w : cases[c].reference) reference.push_back(Upper(w));
            for (int n = 0; n < kNoises; ++n) {
                if (f == kLowLevel) recordings[n] = LowLevel(recordings[n]);
                const EngineResult r =
                    ScoreWithEngine(recordings[n], reference, ctx.prons, ctx.work);
                Totals::Form& form = t->forms[n][f];
                for (size_t w = 0; w < r.marks.size(); ++w) {
                    const bool marked = r.marks[w] > 50;
                    if (static_cast<int>(w) == cases[c].wrongWord)
                        (c == kSubstituted ? form.substitutedMarked : form.omittedMarked) += marked;
                    else if (c == kCorrect) {
                        form.rightMarked += marked;
                        ++form.rightWords;
                    }
                }
                if (c == kCorrect) {
                    form.correct.push_back(r.score);
                    correct[n] = r.score;
                    form.speechCut += TrimCutsSpeech(recordings[n], span);
                }
                if (c == kSubstituted) substituted[n] = r.score;
            }
        }
        for (int n = 0; n < kNoises; ++n) {
            ++t->forms[n][f].pairs;
            t->forms[n][f].correctAbove += correct[n] > substituted[n];
        }
    }
}

Totals EvaluateSet(const HeldOutSet& set, const Context& ctx) {
    Totals t;
    const auto sentences = HeldOutSentences(20261217, kSentences);
    std::vector<std::string> contentWords;
    for (const auto& w : Vocabulary())
        if (IsContentWord(w)) contentWords.push_back(w);
    std::mt19937 rng(5);
    std::vector<std::array<Case, kConditions>> allCases;
    std::vector<std::pair<int, std::string>> substitutions;
    for (int i = 0; i < ctx.sentenceCount; ++i) {
        const auto& s = sentences[i];
        // The wrong word: a content word of the sentence, replaced by another content word.
        std::vector<int> content;
        for (size_t k = 0; k < s.size(); ++k)
            if (IsContentWord(s[k])) content.push_back(static_cast<int>(k));
        const int k = content[rng() % content.size()];
        std::string other;
        do other = contentWords[rng() % contentWords.size()];
        while (std::find(s.begin(), s.end(), other) != s.end());
        std::array<Case, kConditions> cases;
        cases[kCorrect] = {s, s, -1};
        cases[kDifferent] = {sentences[(i + 1) % kSentences], s, -1};
        cases[kSubstituted] = {s, s, k};
        cases[kSubstituted].spoken[k] = other;
        cases[kOmitted] = {s, s, k};
        cases[kOmitted].spoken.erase(cases[kOmitted].spoken.begin() + k);
        cases[kFirstHalf] = {
            std::vector<std::string>(s.begin(), s.begin() + static_cast<long>(s.size() + 1) / 2), s,
            -1};
        cases[kReversed] = {std::vector<std::string>(s.rbegin(), s.rend()), s, -1};
        allCases.push_back(cases);
        substitutions.push_back({k, other});
    }
    const auto speech = SpeakAll(set, allCases, ctx.work);
    if (speech.empty()) std::exit(1);

    for (int i = 0; i < ctx.sentenceCount; ++i) {
        const auto& s = sentences[i];
        const auto& cases = allCases[i];
        const auto& [k, other] = substitutions[i];
        double engineScore[kNoises][kConditions] = {}, cotScore[kNoises][kConditions] = {};
        std::printf("%2d %-20s %s | sub %s -> %s\n", i,
                    set.speakers[i % set.speakers.size()].label.c_str(), Join(s).c_str(),
                    s[k].c_str(), other.c_str());
        for (int c = 0; c < kConditions; ++c) {
            const auto& spoken = speech[i * kConditions + c];
            std::vector<int16_t> recordings[kNoises];
            recordings[kClean] = Recording(spoken, rng);
            recordings[kNoisy] = WithNoise(recordings[kClean], spoken, kSnrDb, rng);
            recordings[kReverberant] = WithReverb(recordings[kClean], rng);
            std::vector<std::string> reference;
            for (const auto& w : cases[c].reference) reference.push_back(Upper(w));
            for (int n = 0; n < kNoises; ++n) {
                const auto& rec = recordings[n];
                const EngineResult r = ScoreWithEngine(rec, reference, ctx.prons, ctx.work);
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
                if ((c == kSubstituted || c == kOmitted || c == kCorrect) &&
                    std::getenv("TAV_EVAL_VERBOSE")) {
                    std::printf("   %-6s %-7s:", kNoiseNames[n],
                                c == kOmitted   ? "omit"
                                : c == kCorrect ? "correct"
                                                : "subst");
                    for (const auto& w : r.words)
                        std::printf(" [%.2f %d/%d %d]", w.score, w.passed, w.phones, w.mark);
                    std::printf("\n");
                }
                if (!ctx.lib) continue;
                const std::vector<std::string> templates = {Join(cases[c].reference)};
                const double a = CotTotal(*ctx.lib, tavEvalCOT_PartA, rec, templates,
                                          ctx.cotDictionary, ctx.cotModel, ctx.work);
                const double b = CotTotal(*ctx.lib, tavEvalCOT_PartB, rec, templates,
                                          ctx.cotDictionary, ctx.cotModel, ctx.work);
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
            for (auto& v : noise)
                v = static_cast<int16_t>(std::clamp(loud(rng), -32000.0, 32000.0));
            std::vector<std::string> reference;
            for (const auto& w : s) reference.push_back(Upper(w));
            t.silence.push_back(ScoreWithEngine(silence, reference, ctx.prons, ctx.work).score);
            t.noise.push_back(ScoreWithEngine(noise, reference, ctx.prons, ctx.work).score);
        }
        ScorePupilForms(speech, i, cases, ctx, &t);
        for (int n = 0; n < kNoises; ++n) {
            ++t.pairs[n];
            t.pairsCorrectAbove[n] += engineScore[n][kCorrect] > engineScore[n][kSubstituted];
            if (!ctx.lib) continue;
            ++t.cotPairs[n];
            t.cotLowered[n] += cotScore[n][kSubstituted] < cotScore[n][kCorrect];
        }
        for (int n = 0; n < kNoises; ++n) {
            std::printf("   engine %-6s:", kNoiseNames[n]);
            for (int c = 0; c < kConditions; ++c) std::printf(" %5.1f", engineScore[n][c]);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return t;
}

void PrintSet(const HeldOutSet& set, const Totals& t, int sentenceCount) {
    std::printf("\n%s: %d sentences, speakers", set.name.c_str(), sentenceCount);
    for (const auto& sp : set.speakers) std::printf(" [%s]", sp.label.c_str());
    std::printf(
        "; noise: white, %.0f dB SNR; reverb: RT60 %.1f s, direct to reverberant %.0f dB\n\n",
        kSnrDb, kRt60, kDirectToReverberantDb);
    std::printf(
        "| condition | recording | engine median | TavEvalCOT type 0 median (of 20) | TavEvalCOT "
        "type 1 median (of 2) |"
        " wrong word marked >50 |\n|---|---|---|---|---|---|\n");
    for (int n = 0; n < kNoises; ++n)
        for (int c = 0; c < kConditions; ++c) {
            char marked[96] = "-";
            if (t.wrongWords[n][c])
                std::snprintf(marked, sizeof marked, "%.0f %% (%d/%d)",
                              Pct(t.wrongMarked[n][c], t.wrongWords[n][c]), t.wrongMarked[n][c],
                              t.wrongWords[n][c]);
            else if (c == kCorrect)
                std::snprintf(marked, sizeof marked, "correct words: %.1f %% (%d/%d)",
                              Pct(t.rightMarked[n], t.rightWords[n]), t.rightMarked[n],
                              t.rightWords[n]);
            std::printf("| %s | %s | %.1f | %.1f | %.1f | %s |\n", kConditionNames[c],
                        kNoiseNames[n], Median(t.engine[n][c]), Median(t.cotA[n][c]),
                        Median(t.cotB[n][c]), marked);
        }
    std::printf("\nNo speech (engine median): faint background %.1f, loud white noise %.1f\n",
                Median(t.silence), Median(t.noise));
    if (t.cotFailures) std::printf("TavEvalCOT calls without a score: %d\n", t.cotFailures);
}

// The recordings as pupils make them: one row per form, each cell clean / 20 dB / reverb.
void PrintPupilForms(const HeldOutSet& set, const Totals& t) {
    std::printf(
        "\n%s, recordings as pupils make them (engine; clean / 20 dB / reverb):\n\n| recording | "
        "correct reading median | correct words marked above 50 | substituted word marked | "
        "omitted word marked | correct above substituted | trim cuts more than 0.1 s of the "
        "correct reading |\n|---|---|---|---|---|---|---|\n",
        set.name.c_str());
    auto cell = [&](int f, const char* format, auto value) {
        std::string out;
        for (int n = 0; n < kNoises; ++n) {
            char buf[32];
            std::snprintf(buf, sizeof buf, format, value(t.forms[n][f]));
            out += (n ? " / " : "") + std::string(buf);
        }
        return out;
    };
    using Form = Totals::Form;
    for (int f = 0; f < kForms; ++f)
        std::printf(
            "| %s | %s | %s %% | %s %% | %s %% | %s %% | %s %% |\n", kPupilFormNames[f],
            cell(f, "%.1f", [](const Form& x) { return Median(x.correct); }).c_str(),
            cell(f, "%.1f", [](const Form& x) { return Pct(x.rightMarked, x.rightWords); }).c_str(),
            cell(f, "%.0f", [](const Form& x) { return Pct(x.substitutedMarked, x.pairs); })
                .c_str(),
            cell(f, "%.0f", [](const Form& x) { return Pct(x.omittedMarked, x.pairs); }).c_str(),
            cell(f, "%.0f", [](const Form& x) { return Pct(x.correctAbove, x.pairs); }).c_str(),
            cell(f, "%.0f", [](const Form& x) {
                return Pct(x.speechCut, static_cast<int>(x.correct.size()));
            }).c_str());
}

// The summary: one column per set and recording condition.
void PrintSummary(const std::vector<HeldOutSet>& sets, const std::vector<Totals>& totals) {
    std::printf("\n| measure |");
    for (const auto& set : sets)
        for (int n = 0; n < kNoises; ++n)
            std::printf(" %s: %s |", set.name.c_str(), kNoiseNames[n]);
    std::printf("\n|---|");
    for (size_t k = 0; k < sets.size() * kNoises; ++k) std::printf("---|");
    std::printf("\n");
    auto row = [&](const char* name, auto value) {
        std::printf("| %s |", name);
        for (const auto& t : totals)
            for (int n = 0; n < kNoises; ++n) std::printf(" %s |", value(t, n).c_str());
        std::printf("\n");
    };
    auto fmt = [](const char* f, double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, f, v);
        return std::string(buf);
    };
    row("engine median, correct reading",
        [&](const Totals& t, int n) { return fmt("%.1f", Median(t.engine[n][kCorrect])); });
    row("correct words marked above 50", [&](const Totals& t, int n) {
        return fmt("%.1f %%", Pct(t.rightMarked[n], t.rightWords[n]));
    });
    row("substituted word marked above 50", [&](const Totals& t, int n) {
        return fmt("%.0f %%", Pct(t.wrongMarked[n][kSubstituted], t.wrongWords[n][kSubstituted]));
    });
    row("omitted word marked above 50", [&](const Totals& t, int n) {
        return fmt("%.0f %%", Pct(t.wrongMarked[n][kOmitted], t.wrongWords[n][kOmitted]));
    });
    row("correct scores above substituted", [&](const Totals& t, int n) {
        return fmt("%.0f %%", Pct(t.pairsCorrectAbove[n], t.pairs[n]));
    });
    row("TavEvalCOT type 0: substituted content word lowers the total",
        [&](const Totals& t, int n) {
            return t.cotPairs[n] ? fmt("%.0f %%", Pct(t.cotLowered[n], t.cotPairs[n]))
                                 : std::string("-");
        });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<HeldOutSet> sets = SetsOfArguments(&args);
    const std::string modelDir = args.size() > 0 ? args[0] : TAV_ENGINE_TEST_MODEL_DIR;
    const std::string libraryFile = args.size() > 1 ? args[1] : TAV_EVALCOT_LIBRARY_FILE;
    if (modelDir.empty() || !std::filesystem::exists(modelDir + "/vryhmms.dll")) {
        std::fprintf(stderr, "no model in '%s'\n", modelDir.c_str());
        return 2;
    }
    if (!HaveVoices(sets)) {
        std::fprintf(
            stderr,
            "espeak-ng and festival with its voices are needed to speak the held-out sets\n");
        return 2;
    }
    char tmpl[] = "/tmp/tav_engine_eval_XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    Context ctx;
    ctx.work = tmpl;

    // The engine's pronunciations from the trained dictionary.
    {
        const auto dictionary = ReadTrainedDictionary(modelDir + "/dict.txt");
        if (!dictionary) return 2;
        for (const auto& [word, models] : *dictionary)
            ctx.prons.push_back(tav::tools::TaggedPronunciation{word, models});
    }
    if (LocalEvalEngine_Init((modelDir + "/vryhmms.dll").c_str(), ctx.work.c_str()) != 0) {
        std::fprintf(stderr, "the engine does not start with %s/vryhmms.dll\n", modelDir.c_str());
        return 1;
    }

    // The evaluation library with the model padded to its size and the dictionary in its notation.
    ctx.cotModel = ctx.work + "/cot_vryhmms.dll";
    ctx.cotDictionary = ctx.work + "/words.dic";
    tav::EvalCotLibrary lib;
    // TAV_EVAL_NO_COT=1 leaves the evaluation library out.
    const bool haveCot = !std::getenv("TAV_EVAL_NO_COT") && !libraryFile.empty() &&
                         lib.Load(libraryFile) &&
                         tav::tools::PadTrainedModel(modelDir + "/vryhmms.dll", ctx.cotModel,
                                                     kCotModels, kCotStates, kCotTransitions) &&
                         tav::tools::WriteDictionaryFromTrained(modelDir, ctx.cotDictionary);
    if (haveCot)
        ctx.lib = &lib;
    else
        std::fprintf(stderr, "evaluation library not used: %s\n", lib.error().c_str());

    // TAV_EVAL_SENTENCES=n scores only the first n sentences (quick looks while tuning);
    // TAV_EVAL_SETS=k scores only set k (0 espeak-ng, 1 the held-out family, 2 flite).
    if (const char* n = std::getenv("TAV_EVAL_SENTENCES"))
        ctx.sentenceCount = std::clamp(std::atoi(n), 1, kSentences);
    if (const char* only = std::getenv("TAV_EVAL_SETS")) {
        const size_t k =
            static_cast<size_t>(std::clamp(std::atoi(only), 0, static_cast<int>(sets.size()) - 1));
        sets = {sets[k]};
    }
    std::vector<Totals> totals;
    for (const auto& set : sets) totals.push_back(EvaluateSet(set, ctx));
    LocalEvalEngine_Release();
    std::filesystem::remove_all(ctx.work);

    for (size_t k = 0; k < sets.size(); ++k) PrintSet(sets[k], totals[k], ctx.sentenceCount);
    for (size_t k = 0; k < sets.size(); ++k) PrintPupilForms(sets[k], totals[k]);
    PrintSummary(sets, totals);
    return 0;
}
