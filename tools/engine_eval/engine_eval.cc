// Measures how well the local engine and the evaluation library tell a right reading from a wrong
// one, on held-out synthetic speech: sentences over the test vocabulary read correctly, replaced by
// another sentence, with one word substituted or omitted, cut to the first half, or with the words
// reversed; each clean, with white noise at 20 dB SNR, in a reverberant room and with babble at
// 20 dB SNR (talkers of held-out voices reading sentences of their own). Three held-out
// sets are spoken: by espeak-ng voices and at speeds that training never used, by a synthesizer
// family that no training or tuning uses (festival's HTS voice: statistical parametric synthesis,
// where training has espeak-ng's formant synthesis and festival's diphone concatenation), and by
// flite's statistical voices, which nothing else in the project uses (a measure from outside).
// A fourth set holds recordings of a person, when the machine has them (ALSA's speaker-test
// phrases, see heldout.h): there the reference text changes around the recorded words (another
// word in place of one that was said, an unsaid word put in, more words than were read).
// Prints, per set, a table of median sentence scores per condition and the share of words marked as
// badly read, then a table of the recordings as pupils make them (no lead-in, no tail, a clipped
// first phone, a late start, a low level, speech alone, digital silence around the recording or
// between its words, beside the padded recording; the correct,
// substituted and omitted readings, engine only), then one summary table of all sets.
//
// Usage: tav_engine_eval [model folder] [evaluation library] [--tune-set] [--beside=<folder>]
//                        [--quick]
//   model folder: holds "vryhmms.dll" and "dict.txt" (default: the model trained at build time)
//   evaluation library: libTavEvalCOT.so (default: the one built beside this tool)
//   --tune-set: the sets that training variants are chosen by (the espeak-ng set and festival's
//   kal voice, for a model trained without kal) in place of the held-out sets, so that the
//   festival HTS voice stays unheard by every choice
//   --beside=<folder>: a second model scored on the very same recordings; its tables follow the
//   first model's, and a last summary sets the two side by side (first -> second)
//   --quick: without the recordings as pupils make them (a quarter of the time)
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

// Recording conditions: as spoken, with white noise, in a reverberant room, with babble.
enum Noise { kClean, kNoisy, kReverberant, kBabble, kNoises };
const char* const kNoiseNames[kNoises] = {"clean", "20 dB", "reverb", "babble 20 dB"};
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
        // TavEvalCOT's type 0 totals of the correct reading (the padded recording and those with
        // digital silence only).
        std::vector<double> cot;
        int rightMarked = 0, rightWords = 0, substitutedMarked = 0, omittedMarked = 0, pairs = 0,
            correctAbove = 0, speechCut = 0;
    } forms[kNoises][kForms];
};

// A model under measure: its folder, dictionary, and the evaluation library's copies of both.
struct ModelUnderTest {
    std::string dir;
    std::vector<tav::tools::TaggedPronunciation> prons;
    std::string cotModel, cotDictionary;
};

struct Context {
    std::vector<ModelUnderTest> models;
    const tav::EvalCotLibrary* lib = nullptr;  // null: the library is left out
    std::string work;
    int sentenceCount = kSentences;
    bool pupilForms = true;  // --quick leaves the recordings as pupils make them out
    std::vector<bool> formsScored = std::vector<bool>(kForms, true);
    std::vector<std::vector<int16_t>> babble;  // the talkers of the babble
};

double Pct(int a, int b) { return b ? 100.0 * a / b : 0.0; }

// The engine holds one model at a time: the model it was last started with.
int g_engineModel = -1;

bool UseModel(const Context& ctx, int m) {
    if (g_engineModel == m) return true;
    LocalEvalEngine_Release();
    g_engineModel = -1;
    if (LocalEvalEngine_Init((ctx.models[m].dir + "/vryhmms.dll").c_str(), ctx.work.c_str()) != 0)
        return false;
    g_engineModel = m;
    return true;
}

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
    // Where the kept span starts: on a hop of 2000 samples, or (in a recording with digital
    // silence) anywhere; the first place whose samples it holds.
    size_t start = 0;
    while (start + kept <= recording.size() &&
           !std::equal(x.begin(), x.begin() + static_cast<long>(kept),
                       recording.begin() + static_cast<long>(start)))
        ++start;
    const size_t lostBefore = speech.first > start ? 0 : start - speech.first;
    const size_t lostAfter = speech.second > start + kept ? speech.second - start - kept : 0;
    return lostBefore + lostAfter > 1600;
}

// An item of a set: its label and its cases; its speech is speech[i * kConditions + c].
struct Item {
    std::string label;
    std::array<Case, kConditions> cases;
    std::string substitution;  // "said -> written" for the printout
};

// The recordings of one item, made once and scored by every model in turn: each case in each
// recording condition, no speech at all, and the correct, substituted and omitted readings in
// every form a pupil's recording takes.
struct ItemRecordings {
    std::vector<int16_t> main[kConditions][kNoises];
    std::vector<int16_t> silence, noise;
    struct Pupil {
        int form, condition, noise;
        std::vector<int16_t> samples;
        bool cut;  // the trim loses speech of it (correct readings only)
    };
    std::vector<Pupil> pupil;
};

ItemRecordings MakeRecordings(const std::vector<std::vector<int16_t>>& speech, int i,
                              const Context& ctx, std::mt19937& rng) {
    ItemRecordings r;
    // The babble has draws of its own, so that the other conditions' stay as they were.
    std::mt19937 babbleRng(1000 + static_cast<unsigned>(i));
    for (int c = 0; c < kConditions; ++c) {
        const auto& spoken = speech[i * kConditions + c];
        r.main[c][kClean] = Recording(spoken, rng);
        r.main[c][kNoisy] = WithNoise(r.main[c][kClean], spoken, kSnrDb, rng);
        r.main[c][kReverberant] = WithReverb(r.main[c][kClean], rng);
        r.main[c][kBabble] = WithBabble(r.main[c][kClean], spoken, ctx.babble, kSnrDb, babbleRng);
    }
    // No speech at all: two seconds of faint background, and of loud noise.
    std::normal_distribution<double> quiet(0, 30), loud(0, 6000);
    r.silence.resize(32000);
    r.noise.resize(32000);
    for (auto& v : r.silence) v = static_cast<int16_t>(quiet(rng));
    for (auto& v : r.noise) v = static_cast<int16_t>(std::clamp(loud(rng), -32000.0, 32000.0));
    if (!ctx.pupilForms) return r;
    std::mt19937 formRng(7 + static_cast<unsigned>(i));  // the main table's draws stay as they were
    std::mt19937 formBabbleRng(2000 + static_cast<unsigned>(i));
    for (int f = 0; f < kForms; ++f)
        for (int c : {kCorrect, kSubstituted, kOmitted}) {
            const auto& spoken = speech[i * kConditions + c];
            const auto form = static_cast<PupilForm>(f);
            const auto clean = PupilRecording(spoken, form, formRng);
            if (!ctx.formsScored[f]) {
                // The draws of the form are made all the same, so that the other forms' stay.
                WithNoise(clean, spoken, kSnrDb, formRng);
                WithReverb(clean, formRng);
                continue;
            }
            std::vector<int16_t> recordings[kNoises] = {
                clean, WithNoise(clean, spoken, kSnrDb, formRng), WithReverb(clean, formRng),
                WithBabble(clean, spoken, ctx.babble, kSnrDb, formBabbleRng)};
            for (int n = 0; n < kNoises; ++n) {
                recordings[n] = FinishPupilRecording(std::move(recordings[n]), form);
                // Where the speech lies in the recording as it is scored.
                const size_t lead = f == kSilenceAround ? 16000 : 0;
                auto span = SpeechSpan(clean);
                span = {span.first + lead, span.second + lead};
                const bool cut = c == kCorrect && TrimCutsSpeech(recordings[n], span);
                r.pupil.push_back({f, c, n, std::move(recordings[n]), cut});
            }
        }
    return r;
}

// Scores one item's recordings with the model the engine holds, into that model's totals.
void ScoreRecordings(const Item& item, const ItemRecordings& rec, const Context& ctx, int m,
                     Totals* t) {
    const auto& cases = item.cases;
    const ModelUnderTest& mu = ctx.models[m];
    double engineScore[kNoises][kConditions] = {}, cotScore[kNoises][kConditions] = {};
    for (int c = 0; c < kConditions; ++c) {
        std::vector<std::string> reference;
        for (const auto& w : cases[c].reference) reference.push_back(Upper(w));
        for (int n = 0; n < kNoises; ++n) {
            const auto& samples = rec.main[c][n];
            const EngineResult r = ScoreWithEngine(samples, reference, mu.prons, ctx.work);
            t->engine[n][c].push_back(r.score);
            engineScore[n][c] = r.score;
            for (size_t w = 0; w < r.marks.size(); ++w) {
                const bool marked = r.marks[w] > 50;
                if (static_cast<int>(w) == cases[c].wrongWord) {
                    t->wrongMarked[n][c] += marked;
                    ++t->wrongWords[n][c];
                } else if (c == kCorrect) {
                    t->rightMarked[n] += marked;
                    ++t->rightWords[n];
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
            const double a = CotTotal(*ctx.lib, tavEvalCOT_PartA, samples, templates,
                                      mu.cotDictionary, mu.cotModel, ctx.work);
            const double b = CotTotal(*ctx.lib, tavEvalCOT_PartB, samples, templates,
                                      mu.cotDictionary, mu.cotModel, ctx.work);
            if (a < 0 || b < 0) ++t->cotFailures;
            t->cotA[n][c].push_back(a);
            t->cotB[n][c].push_back(b);
            cotScore[n][c] = a;
        }
    }
    std::vector<std::string> reference;
    for (const auto& w : cases[kCorrect].reference) reference.push_back(Upper(w));
    t->silence.push_back(ScoreWithEngine(rec.silence, reference, mu.prons, ctx.work).score);
    t->noise.push_back(ScoreWithEngine(rec.noise, reference, mu.prons, ctx.work).score);

    double correct[kForms][kNoises] = {}, substituted[kForms][kNoises] = {};
    for (const auto& p : rec.pupil) {
        std::vector<std::string> ref;
        for (const auto& w : cases[p.condition].reference) ref.push_back(Upper(w));
        const EngineResult r = ScoreWithEngine(p.samples, ref, mu.prons, ctx.work);
        Totals::Form& form = t->forms[p.noise][p.form];
        for (size_t w = 0; w < r.marks.size(); ++w) {
            const bool marked = r.marks[w] > 50;
            if (static_cast<int>(w) == cases[p.condition].wrongWord)
                (p.condition == kSubstituted ? form.substitutedMarked : form.omittedMarked) +=
                    marked;
            else if (p.condition == kCorrect) {
                form.rightMarked += marked;
                ++form.rightWords;
            }
        }
        if (p.condition == kCorrect) {
            form.correct.push_back(r.score);
            correct[p.form][p.noise] = r.score;
            form.speechCut += p.cut;
            if (ctx.lib &&
                (p.form == kPadded || p.form == kSilenceAround || p.form == kSilenceBetween))
                form.cot.push_back(CotTotal(*ctx.lib, tavEvalCOT_PartA, p.samples,
                                            {Join(cases[kCorrect].reference)}, mu.cotDictionary,
                                            mu.cotModel, ctx.work));
        }
        if (p.condition == kSubstituted) substituted[p.form][p.noise] = r.score;
    }
    if (!rec.pupil.empty())
        for (int f = 0; f < kForms; ++f)
            for (int n = 0; n < kNoises; ++n) {
                ++t->forms[n][f].pairs;
                t->forms[n][f].correctAbove += correct[f][n] > substituted[f][n];
            }
    for (int n = 0; n < kNoises; ++n) {
        ++t->pairs[n];
        t->pairsCorrectAbove[n] += engineScore[n][kCorrect] > engineScore[n][kSubstituted];
        if (!ctx.lib) continue;
        ++t->cotPairs[n];
        t->cotLowered[n] += cotScore[n][kSubstituted] < cotScore[n][kCorrect];
    }
    for (int n = 0; n < kNoises; ++n) {
        std::printf("   %s%-6s:", ctx.models.size() > 1 ? (m ? "second " : "first  ") : "engine ",
                    kNoiseNames[n]);
        for (int c = 0; c < kConditions; ++c) std::printf(" %5.1f", engineScore[n][c]);
        std::printf("\n");
    }
}

// Scores every case of every item with every model, in every recording condition.
std::vector<Totals> ScoreItems(const std::vector<Item>& items,
                               const std::vector<std::vector<int16_t>>& speech, const Context& ctx,
                               std::mt19937& rng) {
    std::vector<Totals> totals(ctx.models.size());
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        std::printf("%2d %-20s %s | %s\n", i, items[i].label.c_str(),
                    Join(items[i].cases[kCorrect].reference).c_str(),
                    items[i].substitution.c_str());
        const ItemRecordings rec = MakeRecordings(speech, i, ctx, rng);
        for (size_t m = 0; m < ctx.models.size(); ++m) {
            if (!UseModel(ctx, static_cast<int>(m))) std::exit(1);
            ScoreRecordings(items[i], rec, ctx, static_cast<int>(m), &totals[m]);
        }
        std::fflush(stdout);
    }
    return totals;
}

std::vector<Totals> EvaluateSet(const HeldOutSet& set, const Context& ctx) {
    const auto sentences = HeldOutSentences(20261217, kSentences);
    std::vector<std::string> contentWords;
    for (const auto& w : Vocabulary())
        if (IsContentWord(w)) contentWords.push_back(w);
    std::mt19937 rng(5);
    std::vector<std::array<Case, kConditions>> allCases;
    std::vector<Item> items;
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
        items.push_back(
            {set.speakers[i % set.speakers.size()].label, cases, "sub " + s[k] + " -> " + other});
    }
    const auto speech = SpeakAll(set, allCases, ctx.work);
    if (speech.empty()) std::exit(1);
    return ScoreItems(items, speech, ctx, rng);
}

// The recorded phrases, three items each: the same recording every time, the reference text
// changed around it (the recording cannot be spoken otherwise). A substituted word is a word of the
// same slot that was not said (RIGHT written, "left" said); an omitted word is a content word put
// into the reference between, after or before the said words; "first half only" writes two words
// more than were read; "words reversed" writes the two words the other way round.
std::vector<Totals> EvaluateRecorded(const std::vector<RecordedPhrase>& phrases,
                                     const Context& ctx) {
    std::vector<std::string> contentWords;
    for (const auto& w : Vocabulary())
        if (IsContentWord(w)) contentWords.push_back(Upper(w));
    std::mt19937 rng(9);
    std::vector<Item> items;
    std::vector<std::vector<int16_t>> speech;
    const size_t n = phrases.size();
    for (size_t p = 0; p < n; ++p) {
        const auto recording = ReadSpeechFile(phrases[p].file);
        if (recording.size() < 3200) {
            std::fprintf(stderr, "cannot read %s\n", phrases[p].file.c_str());
            std::exit(1);
        }
        const auto& said = phrases[p].words;
        for (int v = 0; v < 3; ++v) {
            Item item;
            item.label = phrases[p].file.substr(phrases[p].file.rfind('/') + 1);
            auto& cases = item.cases;
            cases[kCorrect] = {said, said, -1};
            cases[kDifferent] = {said, phrases[(p + 1 + v) % n].words, -1};
            const int k = static_cast<int>((p + v) % 2);
            std::vector<std::string> others;
            for (const auto& w : RecordedSlots()[k])
                if (w != said[k]) others.push_back(w);
            cases[kSubstituted] = {said, said, k};
            cases[kSubstituted].reference[k] = others[(p + v) % others.size()];
            const std::string unsaid = contentWords[rng() % contentWords.size()];
            const int at = v == 0 ? 1 : v == 1 ? 2 : 0;
            cases[kOmitted] = {said, said, at};
            cases[kOmitted].reference.insert(cases[kOmitted].reference.begin() + at, unsaid);
            cases[kFirstHalf] = {said, said, -1};
            for (int e = 0; e < 2; ++e)
                cases[kFirstHalf].reference.push_back(contentWords[rng() % contentWords.size()]);
            cases[kReversed] = {said, {said[1], said[0]}, -1};
            item.substitution =
                "sub " + cases[kSubstituted].reference[k] + " written, " + said[k] + " said";
            items.push_back(item);
            for (int c = 0; c < kConditions; ++c) speech.push_back(recording);
        }
    }
    return ScoreItems(items, speech, ctx, rng);
}

void PrintSet(const std::string& name, const std::string& speakers, const Totals& t,
              int itemCount) {
    std::printf("\n%s: %d items, %s", name.c_str(), itemCount, speakers.c_str());
    std::printf(
        "; noise: white, %.0f dB SNR; reverb: RT60 %.1f s, direct to reverberant %.0f dB; babble: "
        "%d held-out talkers, %.0f dB SNR\n\n",
        kSnrDb, kRt60, kDirectToReverberantDb, kBabbleTalkers, kSnrDb);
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
void PrintPupilForms(const std::string& name, const Totals& t) {
    std::printf(
        "\n%s, recordings as pupils make them (engine; clean / 20 dB / reverb / babble 20 "
        "dB):\n\n| "
        "recording | "
        "correct reading median | correct words marked above 50 | substituted word marked | "
        "omitted word marked | correct above substituted | trim cuts more than 0.1 s of the "
        "correct reading | TavEvalCOT type 0 median, correct reading (of 20) "
        "|\n|---|---|---|---|---|---|---|---|\n",
        name.c_str());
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
        if (!t.forms[kClean][f].correct.empty())
            std::printf(
                "| %s | %s | %s %% | %s %% | %s %% | %s %% | %s %% | %s |\n", kPupilFormNames[f],
                cell(f, "%.1f", [](const Form& x) { return Median(x.correct); }).c_str(),
                cell(f, "%.1f", [](const Form& x) { return Pct(x.rightMarked, x.rightWords); })
                    .c_str(),
                cell(f, "%.0f", [](const Form& x) { return Pct(x.substitutedMarked, x.pairs); })
                    .c_str(),
                cell(f, "%.0f", [](const Form& x) { return Pct(x.omittedMarked, x.pairs); })
                    .c_str(),
                cell(f, "%.0f", [](const Form& x) { return Pct(x.correctAbove, x.pairs); }).c_str(),
                cell(f, "%.0f",
                     [](const Form& x) {
                         return Pct(x.speechCut, static_cast<int>(x.correct.size()));
                     })
                    .c_str(),
                t.forms[kClean][f].cot.empty() ? "-" : cell(f, "%.1f", [](const Form& x) {
                                                           return Median(x.cot);
                                                       }).c_str());
}

std::string Fmt(const char* f, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// The measures of the summary, each a text per totals and recording condition.
struct Measure {
    const char* name;
    std::string (*value)(const Totals&, int);
};
const Measure kMeasures[] = {
    {"engine median, correct reading",
     [](const Totals& t, int n) { return Fmt("%.1f", Median(t.engine[n][kCorrect])); }},
    {"correct words marked above 50",
     [](const Totals& t, int n) { return Fmt("%.1f %%", Pct(t.rightMarked[n], t.rightWords[n])); }},
    {"substituted word marked above 50",
     [](const Totals& t, int n) {
         return Fmt("%.0f %%", Pct(t.wrongMarked[n][kSubstituted], t.wrongWords[n][kSubstituted]));
     }},
    {"omitted word marked above 50",
     [](const Totals& t, int n) {
         return Fmt("%.0f %%", Pct(t.wrongMarked[n][kOmitted], t.wrongWords[n][kOmitted]));
     }},
    {"correct scores above substituted",
     [](const Totals& t, int n) {
         return Fmt("%.0f %%", Pct(t.pairsCorrectAbove[n], t.pairs[n]));
     }},
    {"TavEvalCOT type 0: substituted content word lowers the total",
     [](const Totals& t, int n) {
         return t.cotPairs[n] ? Fmt("%.0f %%", Pct(t.cotLowered[n], t.cotPairs[n]))
                              : std::string("-");
     }},
};

// The summary: one column per set and recording condition; with two models each cell reads
// "first -> second".
void PrintSummary(const std::vector<std::string>& names,
                  const std::vector<std::vector<Totals>>& totals,
                  const std::vector<size_t>& models) {
    std::printf("\n| measure |");
    for (const auto& name : names)
        for (int n = 0; n < kNoises; ++n) std::printf(" %s: %s |", name.c_str(), kNoiseNames[n]);
    std::printf("\n|---|");
    for (size_t k = 0; k < names.size() * kNoises; ++k) std::printf("---|");
    std::printf("\n");
    for (const Measure& measure : kMeasures) {
        std::printf("| %s |", measure.name);
        for (const auto& set : totals)
            for (int n = 0; n < kNoises; ++n) {
                std::string cell;
                for (size_t m : models)
                    cell += (cell.empty() ? "" : " -> ") + measure.value(set[m], n);
                std::printf(" %s |", cell.c_str());
            }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<HeldOutSet> sets = SetsOfArguments(&args);
    std::string beside;
    bool quick = false;
    for (auto it = args.begin(); it != args.end();)
        if (it->rfind("--beside=", 0) == 0) {
            beside = it->substr(9);
            it = args.erase(it);
        } else if (*it == "--quick") {
            quick = true;
            it = args.erase(it);
        } else {
            ++it;
        }
    const std::string modelDir = args.size() > 0 ? args[0] : TAV_ENGINE_TEST_MODEL_DIR;
    const std::string libraryFile = args.size() > 1 ? args[1] : TAV_EVALCOT_LIBRARY_FILE;
    std::vector<std::string> dirs = {modelDir};
    if (!beside.empty()) dirs.push_back(beside);
    for (const auto& dir : dirs)
        if (dir.empty() || !std::filesystem::exists(dir + "/vryhmms.dll")) {
            std::fprintf(stderr, "no model in '%s'\n", dir.c_str());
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
    ctx.pupilForms = !quick;
    ctx.babble = BabbleTalkers(ctx.work);
    if (ctx.babble.empty()) {
        std::fprintf(stderr, "the talkers of the babble cannot be spoken\n");
        return 2;
    }

    tav::EvalCotLibrary lib;
    // TAV_EVAL_NO_COT=1 leaves the evaluation library out.
    bool haveCot = !std::getenv("TAV_EVAL_NO_COT") && !libraryFile.empty() && lib.Load(libraryFile);
    for (size_t m = 0; m < dirs.size(); ++m) {
        ModelUnderTest mu;
        mu.dir = dirs[m];
        // The engine's pronunciations from the trained dictionary.
        const auto dictionary = ReadTrainedDictionary(mu.dir + "/dict.txt");
        if (!dictionary) return 2;
        for (const auto& [word, models] : *dictionary)
            mu.prons.push_back(tav::tools::TaggedPronunciation{word, models});
        // The evaluation library's model padded to its size and the dictionary in its notation.
        mu.cotModel = ctx.work + "/cot_vryhmms_" + std::to_string(m) + ".dll";
        mu.cotDictionary = ctx.work + "/words_" + std::to_string(m) + ".dic";
        haveCot = haveCot &&
                  tav::tools::PadTrainedModel(mu.dir + "/vryhmms.dll", mu.cotModel, kCotModels,
                                              kCotStates, kCotTransitions) &&
                  tav::tools::WriteDictionaryFromTrained(mu.dir, mu.cotDictionary);
        ctx.models.push_back(std::move(mu));
        if (!UseModel(ctx, static_cast<int>(m))) {
            std::fprintf(stderr, "the engine does not start with %s/vryhmms.dll\n",
                         dirs[m].c_str());
            return 1;
        }
    }
    if (haveCot)
        ctx.lib = &lib;
    else
        std::fprintf(stderr, "evaluation library not used: %s\n", lib.error().c_str());

    // TAV_EVAL_SENTENCES=n scores only the first n sentences (quick looks while tuning);
    // TAV_EVAL_SETS=k scores only set k (0 espeak-ng, 1 the held-out family, 2 flite; with
    // --tune-set 0 espeak-ng, 1 kal; the last number, one past the synthetic sets, the recordings
    // of people alone).
    // TAV_EVAL_FORMS=k,... scores only those recordings as pupils make them (numbered as printed,
    // from 0).
    if (const char* forms = std::getenv("TAV_EVAL_FORMS")) {
        ctx.formsScored.assign(kForms, false);
        for (const char* p = forms; *p;) {
            char* end = nullptr;
            const long f = std::strtol(p, &end, 10);
            if (end == p) break;
            if (f >= 0 && f < kForms) ctx.formsScored[f] = true;
            p = *end ? end + 1 : end;
        }
    }
    if (const char* n = std::getenv("TAV_EVAL_SENTENCES"))
        ctx.sentenceCount = std::clamp(std::atoi(n), 1, kSentences);
    const auto people = RecordedPeople();
    bool withPeople = !people.empty();
    if (const char* only = std::getenv("TAV_EVAL_SETS")) {
        const int k = std::clamp(std::atoi(only), 0, static_cast<int>(sets.size()));
        withPeople = withPeople && k == static_cast<int>(sets.size());
        sets = k < static_cast<int>(sets.size()) ? std::vector<HeldOutSet>{sets[k]}
                                                 : std::vector<HeldOutSet>{};
    }
    std::vector<std::vector<Totals>> totals;
    std::vector<std::string> names, speakers;
    std::vector<int> itemCounts;
    for (const auto& set : sets) {
        totals.push_back(EvaluateSet(set, ctx));
        names.push_back(set.name);
        std::string list = "speakers";
        for (const auto& sp : set.speakers) list += " [" + sp.label + "]";
        speakers.push_back(list);
        itemCounts.push_back(ctx.sentenceCount);
    }
    if (withPeople) {
        totals.push_back(EvaluateRecorded(people, ctx));
        names.push_back("recorded people (ALSA's speaker-test phrases)");
        speakers.push_back(std::to_string(people.size()) + " recordings, each with 3 references");
        itemCounts.push_back(static_cast<int>(people.size()) * 3);
    }
    LocalEvalEngine_Release();
    std::filesystem::remove_all(ctx.work);

    for (size_t m = 0; m < dirs.size(); ++m) {
        if (dirs.size() > 1)
            std::printf("\n## %s model: %s\n", m ? "second" : "first", dirs[m].c_str());
        for (size_t k = 0; k < totals.size(); ++k)
            PrintSet(names[k], speakers[k], totals[k][m], itemCounts[k]);
        if (ctx.pupilForms)
            for (size_t k = 0; k < totals.size(); ++k) PrintPupilForms(names[k], totals[k][m]);
        PrintSummary(names, totals, {m});
    }
    if (dirs.size() > 1) {
        std::printf("\n## %s -> %s\n", dirs[0].c_str(), dirs[1].c_str());
        PrintSummary(names, totals, {0, 1});
    }
    return 0;
}
