// Shows why phones of correct readings fail: aligns the held-out sentences of tools/engine_eval
// as the engine does (trim, level, features, phone loop beside the sentence, traceback) and prints,
// per held-out set and recording condition, how the phones of correct readings score, which
// states beat the aligned ones in the frames of failing phones, how long failing vowels are, and
// how the words of correct readings and substituted words score.
//
// Usage: tav_engine_phones [model folder] [--tune-set]
//   --tune-set: the tuning sets (espeak-ng and festival's kal voice) in place of the held-out sets.
//   TAV_EVAL_SENTENCES=n: only the first n sentences; TAV_EVAL_SETS=0|1|2: one set only.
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

#include "engine/feature_extraction.h"
#include "engine/hmm_set.h"
#include "engine/pronunciation_scorer.h"
#include "engine/recognition_network.h"
#include "engine/speech_trim.h"
#include "engine/viterbi_decoder.h"
#include "tools/engine_eval/heldout.h"
#include "tools/engine_trainer/corpus.h"

#ifndef TAV_ENGINE_TEST_MODEL_DIR
#define TAV_ENGINE_TEST_MODEL_DIR ""
#endif

namespace {

using namespace tav::engine;
using namespace tav::heldout;

// One threshold serves the phone pass rule, the phone and word arguments of ScoreAlignment and the
// word marks. The comparisons here are strict, so a score of exactly 0.65 does not pass.
constexpr double kThreshold = 0.65;
// kNoises is the number of conditions and sizes the arrays indexed by this enum. kNoiseNames and
// the fixed table headings in Print follow the same order, so a new condition must be added in all
// of them.
enum Noise { kClean, kNoisy, kReverberant, kNoises };
const char* const kNoiseNames[kNoises] = {"clean", "20 dB", "reverb"};

// The model set with its lookup tables. names and phoneOf run parallel to set.models(), so a model
// index works in all three.
struct Model {
    HmmSet set;
    std::vector<PronunciationEntry> prons;
    std::vector<int32_t> loop;
    // A phone's name repeats here when several models share it as their centre phone.
    std::vector<std::string> names;  // centre phone per model
    // Per model, the first model of its centre phone: a context-dependent model counts as its
    // phone.
    std::vector<int> phoneOf;
};

// One aligned run of a phone that is not a pause. Every frame of the run raises exactly one of
// bestSelf, bestPause and bestOther, so the three add up to frames.
struct Phone {
    int model = 0, word = 0, frames = 0;
    double u = 0;
    bool pass = false;
    bool first = false, last = false;  // first or last phone of the utterance
    // Frames whose best state belongs to: the aligned model, silence or short pause, another phone.
    int bestSelf = 0, bestPause = 0, bestOther = 0;
    // The counts add up to bestOther. Keys are first models of their phones, as in Model::phoneOf.
    std::map<int, int> rivals;  // other phone -> frames it was best in
};

// Result of one recording. It stays empty, with zero counts, when there are no features, decoding
// fails or no path through the sentence is found.
struct Scored {
    std::vector<Phone> phones;
    std::vector<WordResult> words;
    // Lengths in frames of the pause run that opens and the one that closes the alignment; 0 when
    // the alignment starts or ends with a phone.
    int leadPause = 0, tailPause = 0, frames = 0;
};

// Scores a recording against the reference as the bindings do and keeps every phone's details.
Scored Score(Model& m, std::vector<int16_t> samples, const std::vector<std::string>& reference) {
    Scored out;
    // samples is a copy, so trimming and levelling in place leave the caller's recording
    // untouched. The first kept samples are the ones used from here on, and the level is set after
    // the trim so that the cut parts have no influence on it.
    const int32_t kept = TrimSpeech(samples.data(), static_cast<int32_t>(samples.size()));
    samples.resize(static_cast<size_t>(kept));
    NormaliseLevel(samples.data(), kept);
    WaveRecord wave;
    wave.sampleCount = kept;
    wave.samples = samples;
    const FeatureMatrix features = ComputeFeatures(wave, true);
    if (features.empty()) return out;
    RecognitionNetwork net;
    // The order matters: the phone loop goes in first and the sentence second, and the traceback
    // below picks the sentence by index 1 of the start and end nodes.
    net.AddPhoneLoop(m.loop, m.set.shortPauseModel());
    net.AddWordNetwork(reference, static_cast<int32_t>(reference.size()), m.prons,
                       m.set.silenceModel(), m.set.shortPauseModel());
    Decoder d;
    d.SetNetwork(&net);
    d.SetHmmSet(&m.set);
    if (!d.Prepare(features.rows) || !d.Decode(features, features.rows)) return out;
    // Tracing between the sentence's own start and end nodes gives an alignment to the reference
    // even where the loop fits the sound better. It holds one entry per frame.
    const auto a = d.Traceback(net.startNodes()[1], net.endNodes()[1]);
    d.Reset();
    if (!a) return out;
    out.frames = static_cast<int>(a->size());
    const auto models = ScoringModelsOf(m.set);
    out.words =
        ScoreAlignment(*a, static_cast<int32_t>(reference.size()), models, kThreshold, kThreshold)
            .words;
    // The best model of every frame, over the states the engine scores: those of the phone loop
    // and of the sentence's network (a model set with context-dependent models holds many more).
    std::vector<int> scored;
    // Several nodes can carry the same model, so each model is listed once and its states are
    // scored once per frame.
    for (const auto& node : net.nodes())
        if (std::find(scored.begin(), scored.end(), node.model) == scored.end())
            scored.push_back(node.model);
    // The entries are used as indices into phoneOf further down, so each frame needs a model to
    // replace the -1.
    std::vector<int> bestModel(a->size(), -1);
    for (size_t t = 0; t < a->size(); ++t) {
        m.set.StartFrame();
        // Starts far below zero because state scores may be negative; starting from 0 would leave
        // such frames without a best model.
        double best = -1e300;
        for (int k : scored)
            for (int c = 2; c <= 4; ++c) {
                // A model competes with the best of its states 2 to 4, not with the state that was
                // aligned. On a tie the model met first in the network stays.
                const double s = m.set.StateScore(features.row(static_cast<int32_t>(t)), k, c);
                if (s > best) {
                    best = s;
                    bestModel[t] = k;
                }
            }
    }
    const auto isPause = [&](int k) {
        return k == m.set.silenceModel() || k == m.set.shortPauseModel();
    };
    // i is the first frame of the current run and j the one after its last. Both ways through the
    // body must end with i = j, or the loop would read the same run again.
    size_t i = 0;
    while (i < a->size()) {
        // The phone as the engine's scorer cuts it: one model within one word.
        const tav::engine::PhoneRun run = tav::engine::ReadPhoneRun(*a, i);
        const int model = run.modelIndex;
        const size_t j = run.end;
        Phone p;
        // Stored as the first model of the centre phone, so that the tallies put all context
        // variants of a phone together. The pause and vowel tests below use the aligned model
        // itself.
        p.model = m.phoneOf[static_cast<size_t>(model)];
        p.word = (*a)[i].wordIndex;
        p.u = run.Score();
        for (size_t t = i; t < j; ++t) {
            // Both sides are compared as centre phones: a frame won by another context variant of
            // the aligned phone still counts as bestSelf.
            const int b = m.phoneOf[static_cast<size_t>(bestModel[t])];
            if (b == m.phoneOf[static_cast<size_t>(model)])
                ++p.bestSelf;
            else if (isPause(b))
                ++p.bestPause;
            else {
                ++p.bestOther;
                ++p.rivals[b];
            }
        }
        // Pauses are not kept as phones and so never enter the pass rates. Only the first and last
        // run are measured; an alignment that is one single pause sets both lengths.
        if (isPause(model)) {
            if (i == 0) out.leadPause = static_cast<int>(j - i);
            if (j == a->size()) out.tailPause = static_cast<int>(j - i);
            i = j;
            continue;
        }
        p.frames = static_cast<int>(j - i);
        // A vowel must also last at least 4 frames. With u = 0.9 and 3 frames a vowel fails, while
        // a consonant with the same values passes.
        p.pass = p.u > kThreshold && (!models.vowel[model] || p.frames > 3);
        out.phones.push_back(p);
        i = j;
    }
    // Set after the loop because pauses may surround the phones. With a single phone, both flags
    // land on it.
    if (!out.phones.empty()) {
        out.phones.front().first = true;
        out.phones.back().last = true;
    }
    return out;
}

// Sums for one phone in one condition; Print divides them by n for the pass rate and the mean u.
struct PerPhone {
    int n = 0, passed = 0;
    double uSum = 0;
};

// Totals for one condition of one voice set. Each failed phone falls into exactly one of
// vowelShort, failSelf, failPause and failOther, so these four add up to failed. firsts counts the
// utterances that have at least one phone.
struct Tally {
    int phones = 0, failed = 0, vowelShort = 0, firstFailed = 0, lastFailed = 0, firsts = 0;
    int failSelf = 0, failPause = 0, failOther = 0;  // failing phones by what beat them most
    std::array<int, 12> uHistogram{};                // u < 0, 0-0.1, ..., 0.9-1, >= 1
    std::map<int, PerPhone> perPhone;
    // Counts phones, not frames: a failing phone adds at most 1, for its strongest rival.
    std::map<std::pair<int, int>, int> confusions;  // (aligned, rival) -> failing phones
    int words = 0, marked = 0, markedByScore = 0, markedByPass = 0;
    // Kept one by one because Quantile needs the whole distribution, not a sum.
    std::vector<double> correctWordScores, wrongWordScores;
    int wrongWords = 0, wrongMarked = 0;
    double leadPause = 0, tailPause = 0, frames = 0;
    int utterances = 0;
};

// Maps u to one of 12 buckets: 0.42 gives 1 + 4 = 5, which covers 0.4 to 0.5. Negative values are
// caught first, since the cast truncates towards zero and would put -0.05 in with 0 to 0.1.
int Bucket(double u) {
    if (u < 0) return 0;
    if (u >= 1) return 11;
    return 1 + std::min(9, static_cast<int>(u * 10));
}

// Adds one correct reading to the tally. A recording without an alignment still counts as an
// utterance, with zero frames and no phones. models must belong to the set that produced s, since
// it is indexed by model.
void Count(const Scored& s, const ScoringModels& models, Tally& t) {
    ++t.utterances;
    t.leadPause += s.leadPause;
    t.tailPause += s.tailPause;
    t.frames += s.frames;
    for (const Phone& p : s.phones) {
        ++t.phones;
        ++t.uHistogram[static_cast<size_t>(Bucket(p.u))];
        auto& pp = t.perPhone[p.model];
        ++pp.n;
        pp.uSum += p.u;
        pp.passed += p.pass;
        if (p.first) ++t.firsts;
        // Phones that passed leave here; everything below describes failures only.
        if (p.pass) continue;
        ++t.failed;
        if (p.first) ++t.firstFailed;
        if (p.last) ++t.lastFailed;
        // A phone that fails with u above the threshold failed for its length, so asking which
        // model beat it would explain nothing.
        if (p.u > kThreshold && models.vowel[p.model]) {
            ++t.vowelShort;
            continue;
        }
        // The largest of the three counts wins, which need not be more than half the frames: 3
        // own, 2 pause and 2 other counts as own. Ties go to the own phone first, then to the
        // pause. bestOther is the sum over all rivals.
        if (p.bestSelf >= p.bestPause && p.bestSelf >= p.bestOther)
            ++t.failSelf;
        else if (p.bestPause >= p.bestOther)
            ++t.failPause;
        else
            ++t.failOther;
        // Finds the rival that was best in the most frames; on a tie the lowest model index stays,
        // since the map is ordered and the test is strict. One rival frame is enough to record a
        // confusion, even for a phone counted under failSelf.
        int rival = -1, most = 0;
        for (const auto& [k, n] : p.rivals)
            if (n > most) {
                most = n;
                rival = k;
            }
        if (rival >= 0) ++t.confusions[{p.model, rival}];
    }
    for (const WordResult& w : s.words) {
        ++t.words;
        t.correctWordScores.push_back(w.score);
        // Separates the causes of a mark. A marked word with 40 % of its phones passed goes to
        // markedByPass whatever its score; one with exactly 50 % is not good either and goes to
        // markedByScore. A marked word that is good by this test raises only marked.
        const bool good = w.score > kThreshold && w.passPercent > 50;
        if (WordMark(w, static_cast<float>(kThreshold)) > 50) {
            ++t.marked;
            if (w.passPercent < 50)
                ++t.markedByPass;
            else if (!good)
                ++t.markedByScore;
        }
    }
}

// The words of a correct reading marked as badly read, with the phones of each.
void PrintMarked(const Scored& s, const std::vector<std::string>& reference, const Model& m,
                 int noise) {
    // Results and reference words are matched by position, which only works with one result per
    // word.
    if (s.words.size() != reference.size()) return;
    for (size_t w = 0; w < s.words.size(); ++w) {
        if (WordMark(s.words[w], static_cast<float>(kThreshold)) <= 50) continue;
        std::printf("%s: correct %s marked: score %.2f, %d %%:", kNoiseNames[noise],
                    reference[w].c_str(), s.words[w].score, s.words[w].passPercent);
        // The phones lie in one list for the whole utterance, so those of this word are picked by
        // word index and printed as score/frames.
        for (const Phone& p : s.phones)
            if (p.word == static_cast<int>(w))
                std::printf(" %s %.2f/%d", m.names[static_cast<size_t>(p.model)].c_str(), p.u,
                            p.frames);
        std::printf("\n");
    }
}

// A share of nothing prints as 0 instead of dividing by zero, as when a condition has no failed
// phones.
double Pct(int a, int b) { return b ? 100.0 * a / b : 0.0; }

// Takes the vector by value, so sorting leaves the tally's order alone. The position is rounded
// down without interpolation: for 10 values and q = 0.25, 0.25 * 9 = 2.25 picks index 2, the third
// smallest. q must lie within 0 to 1, and no values give 0.
double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// Prints one set's report as Markdown tables followed by the confusion lists. t must point to
// kNoises tallies in the order of Noise.
void Print(const std::string& name, const Tally* t, const Model& m) {
    std::printf("\n## %s\n\n| measure | clean | 20 dB | reverb |\n|---|---|---|---|\n",
                name.c_str());
    // Calls f once per condition, so each measure is written once as a function from a tally to
    // the text of its cell.
    auto row = [&](const char* label, auto f) {
        std::printf("| %s |", label);
        for (int n = 0; n < kNoises; ++n) std::printf(" %s |", f(t[n]).c_str());
        std::printf("\n");
    };
    // Integer counts become doubles through the parameters, so formats must use floating-point
    // conversions. A format with one conversion simply ignores b, and text beyond 63 characters is
    // cut.
    auto fmt = [](const char* f, double a, double b = 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, f, a, b);
        return std::string(buf);
    };
    row("phones of correct readings", [&](const Tally& x) { return fmt("%.0f", x.phones); });
    row("failed", [&](const Tally& x) { return fmt("%.1f %%", Pct(x.failed, x.phones)); });
    row("failed: vowel of 3 frames or fewer with u above threshold",
        [&](const Tally& x) { return fmt("%.1f %% of failed", Pct(x.vowelShort, x.failed)); });
    row("failed: own phone best in most frames (u low against mean)",
        [&](const Tally& x) { return fmt("%.1f %% of failed", Pct(x.failSelf, x.failed)); });
    row("failed: silence or short pause best in most frames",
        [&](const Tally& x) { return fmt("%.1f %% of failed", Pct(x.failPause, x.failed)); });
    row("failed: another phone best in most frames",
        [&](const Tally& x) { return fmt("%.1f %% of failed", Pct(x.failOther, x.failed)); });
    row("first phone of the utterance failed",
        [&](const Tally& x) { return fmt("%.1f %%", Pct(x.firstFailed, x.firsts)); });
    // firsts is the right base here too: an utterance with phones has exactly one first and one
    // last phone.
    row("last phone of the utterance failed",
        [&](const Tally& x) { return fmt("%.1f %%", Pct(x.lastFailed, x.firsts)); });
    row("frames per utterance: leading pause / trailing pause / all", [&](const Tally& x) {
        // The averages run over all utterances counted, including those without an alignment; max
        // avoids a division by zero when there are none.
        const double u = std::max(1, x.utterances);
        return fmt("%.0f / ", x.leadPause / u) + fmt("%.0f / ", x.tailPause / u) +
               fmt("%.0f", x.frames / u);
    });
    row("u: share below 0 / 0-0.3 / 0.3-0.65 / 0.65-0.9 / 0.9 and above", [&](const Tally& x) {
        int lo = x.uHistogram[0], a = 0, b = 0, c = 0, d = 0;
        for (int k = 1; k <= 3; ++k) a += x.uHistogram[static_cast<size_t>(k)];
        for (int k = 4; k <= 7; ++k) b += x.uHistogram[static_cast<size_t>(k)];
        for (int k = 8; k <= 9; ++k) c += x.uHistogram[static_cast<size_t>(k)];
        for (int k = 10; k <= 11; ++k) d += x.uHistogram[static_cast<size_t>(k)];
        // (0.6-0.65 counts with 0.3-0.65 and 0.65-0.7 with 0.65-0.9: the buckets are tenths)
        return fmt("%.0f / ", Pct(lo, x.phones)) + fmt("%.0f / ", Pct(a, x.phones)) +
               fmt("%.0f / ", Pct(b, x.phones)) + fmt("%.0f / ", Pct(c, x.phones)) +
               fmt("%.0f %%", Pct(d, x.phones));
    });
    row("correct words marked above 50",
        [&](const Tally& x) { return fmt("%.1f %%", Pct(x.marked, x.words)); });
    // This row and the next are shares of the marked words, not of all words.
    row("... of them fewer than half the phones passed",
        [&](const Tally& x) { return fmt("%.0f %%", Pct(x.markedByPass, x.marked)); });
    row("... of them word score 0.65 or less",
        [&](const Tally& x) { return fmt("%.0f %%", Pct(x.markedByScore, x.marked)); });
    row("correct word score: 10th / 25th percentile", [&](const Tally& x) {
        return fmt("%.2f / %.2f", Quantile(x.correctWordScores, 0.1),
                   Quantile(x.correctWordScores, 0.25));
    });
    row("substituted word score: median / 75th / 90th percentile", [&](const Tally& x) {
        return fmt("%.2f / ", Quantile(x.wrongWordScores, 0.5)) +
               fmt("%.2f / %.2f", Quantile(x.wrongWordScores, 0.75),
                   Quantile(x.wrongWordScores, 0.9));
    });
    row("substituted word marked above 50",
        [&](const Tally& x) { return fmt("%.0f %%", Pct(x.wrongMarked, x.wrongWords)); });

    std::printf(
        "\nPer phone (clean, 20 dB, reverb): passed %% and mean u\n\n"
        "| phone | n | clean | 20 dB | reverb |\n|---|---|---|---|---|\n");
    // The clean tally decides which phones get a row, and n is its count. Another condition may
    // have aligned a phone a different number of times, or not at all, which prints as a dash.
    for (const auto& [k, pp] : t[kClean].perPhone) {
        std::printf("| %s | %d |", m.names[static_cast<size_t>(k)].c_str(), pp.n);
        for (int n = 0; n < kNoises; ++n) {
            const auto it = t[n].perPhone.find(k);
            if (it == t[n].perPhone.end())
                std::printf(" - |");
            else
                std::printf(" %.0f %% %.2f |", Pct(it->second.passed, it->second.n),
                            it->second.uSum / std::max(1, it->second.n));
        }
        std::printf("\n");
    }
    for (int n = 0; n < kNoises; ++n) {
        // The count comes first in the pair so that sorting through reverse iterators puts the
        // most frequent confusions at the front. Only the first 16 are printed.
        std::vector<std::pair<int, std::pair<int, int>>> c;
        for (const auto& [pair, count] : t[n].confusions) c.push_back({count, pair});
        std::sort(c.rbegin(), c.rend());
        std::printf("\nFailing phones by the phone best in most of their frames (%s):",
                    kNoiseNames[n]);
        for (size_t k = 0; k < std::min<size_t>(c.size(), 16); ++k)
            std::printf(" %s>%s %d", m.names[static_cast<size_t>(c[k].second.first)].c_str(),
                        m.names[static_cast<size_t>(c[k].second.second)].c_str(), c[k].first);
        std::printf("\n");
    }
}

}  // namespace

// Returns 2 when the model, voices, dictionary or work folder cannot be had, 1 when speaking the
// sentences yields nothing, and 0 after all reports.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Runs before args[0] is read as the model folder, since it is given the list by pointer and
    // may change it.
    auto sets = SetsOfArguments(&args);
    const std::string dir = !args.empty() ? args[0] : TAV_ENGINE_TEST_MODEL_DIR;
    Model m;
    if (m.set.Load(dir + "/vryhmms.dll") != ModelLoadResult::kOk) {
        std::fprintf(stderr, "no model in '%s'\n", dir.c_str());
        return 2;
    }
    if (!HaveVoices(sets)) {
        std::fprintf(stderr, "espeak-ng and festival with its voices are needed\n");
        return 2;
    }
    // The name is added before the search, so the search always succeeds, at the latest at the
    // model itself. Centre phones a, b, a give phoneOf 0, 1, 0.
    for (const auto& model : m.set.models()) {
        m.names.push_back(CentrePhone(model.name));
        m.phoneOf.push_back(static_cast<int>(
            std::find(m.names.begin(), m.names.end(), m.names.back()) - m.names.begin()));
    }
    m.loop = BuildLoopModels(m.set);
    {
        const auto dictionary = ReadTrainedDictionary(dir + "/dict.txt");
        if (!dictionary) return 2;
        for (const auto& [word, models] : *dictionary)
            m.prons.push_back(PronunciationEntry{word, models});
    }
    const ScoringModels models = ScoringModelsOf(m.set);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tav_engine_phones_XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const std::string work = tmpl;
    int count = kSentences;
    // Text that is not a number reads as 0 and is raised to 1; values above kSentences are lowered
    // to it.
    if (const char* n = std::getenv("TAV_EVAL_SENTENCES"))
        count = std::clamp(std::atoi(n), 1, count);
    // The index is clamped to the sets present, so a number too large picks the last set and text
    // that is not a number the first.
    if (const char* only = std::getenv("TAV_EVAL_SETS"))
        sets = {sets[static_cast<size_t>(
            std::clamp(std::atoi(only), 0, static_cast<int>(sets.size()) - 1))]};

    // The full list is requested even for a short run, and count then takes its beginning. The
    // fixed seed is passed on every run.
    const auto sentences = HeldOutSentences(20261217, kSentences);
    std::vector<std::string> content;
    for (const auto& w : tav::trainer::Vocabulary())
        if (tav::trainer::IsContentWord(w)) content.push_back(w);
    for (const auto& set : sets) {
        // Each sentence read correctly and with one content word replaced by another.
        std::mt19937 rng(5);
        // texts and speakerOf hold two entries per sentence: 2 * i is the correct reading and 2 *
        // i + 1 the one with the substituted word. wrong and substitute hold one entry per
        // sentence. The generator starts afresh for each set, so every set gets the same
        // substitutions.
        std::vector<std::string> texts;
        std::vector<size_t> speakerOf;
        std::vector<int> wrong;
        std::vector<std::string> substitute;
        for (int i = 0; i < count; ++i) {
            const auto& s = sentences[static_cast<size_t>(i)];
            std::vector<int> at;
            for (size_t k = 0; k < s.size(); ++k)
                if (tav::trainer::IsContentWord(s[k])) at.push_back(static_cast<int>(k));
            // Needs at least one content word in every sentence, as the remainder by zero is
            // undefined.
            const int k = at[rng() % at.size()];
            std::string other;
            // Draws again until the word occurs nowhere in the sentence, so the substitute can't
            // match another reference word. This ends only if the vocabulary has a content word
            // outside the sentence.
            do other = content[rng() % content.size()];
            while (std::find(s.begin(), s.end(), other) != s.end());
            auto sub = s;
            sub[static_cast<size_t>(k)] = other;
            texts.push_back(Join(s));
            texts.push_back(Join(sub));
            // Both readings of a sentence get the same speaker, so they differ in the word and not
            // in the voice. Speakers take turns: with three of them, sentences 0 to 3 get 0, 1, 2,
            // 0.
            speakerOf.push_back(static_cast<size_t>(i) % set.speakers.size());
            speakerOf.push_back(static_cast<size_t>(i) % set.speakers.size());
            wrong.push_back(k);
            substitute.push_back(other);
        }
        const auto speech = Speak(set, texts, speakerOf, work);
        if (speech.empty()) return 1;
        Tally t[kNoises];
        for (int i = 0; i < count; ++i) {
            // Built from the correct sentence for both readings, so the substituted recording is
            // scored against the word that was not said.
            std::vector<std::string> reference;
            for (const auto& w : sentences[static_cast<size_t>(i)]) reference.push_back(Upper(w));
            for (int c = 0; c < 2; ++c) {
                const auto& spoken = speech[static_cast<size_t>(2 * i + c)];
                // Noise and reverberation are each applied to the same clean recording, so the
                // conditions stay comparable. All three calls share one generator; changing their
                // order or number changes the recordings that follow.
                std::vector<int16_t> rec[kNoises];
                rec[kClean] = Recording(spoken, rng);
                rec[kNoisy] = WithNoise(rec[kClean], spoken, kSnrDb, rng);
                rec[kReverberant] = WithReverb(rec[kClean], rng);
                for (int n = 0; n < kNoises; ++n) {
                    const Scored s = Score(m, rec[n], reference);
                    if (c == 0) {
                        Count(s, models, t[n]);
                        if (std::getenv("TAV_EVAL_VERBOSE")) PrintMarked(s, reference, m, n);
                        continue;
                    }
                    // The substituted word: the word result at its position when the alignment
                    // holds one result per word.
                    if (s.words.size() != reference.size()) continue;
                    // The substitution replaced one word by one, so its position in the sentence
                    // is also its position in the reference.
                    const WordResult& w =
                        s.words[static_cast<size_t>(wrong[static_cast<size_t>(i)])];
                    t[n].wrongWordScores.push_back(w.score);
                    ++t[n].wrongWords;
                    const bool marked = WordMark(w, static_cast<float>(kThreshold)) > 50;
                    t[n].wrongMarked += marked;
                    // For a substituted word the mark is the wanted outcome, so the verbose output
                    // lists the ones that slipped through.
                    if (!marked && std::getenv("TAV_EVAL_VERBOSE"))
                        std::printf(
                            "%s: %s read for %s kept score %.2f, %d %% of %d phones\n",
                            kNoiseNames[n], substitute[static_cast<size_t>(i)].c_str(),
                            reference[static_cast<size_t>(wrong[static_cast<size_t>(i)])].c_str(),
                            w.score, w.passPercent, w.phoneCount);
                }
            }
        }
        Print(set.name, t, m);
        // Output to a file or pipe is buffered, so flushing here makes each set's report visible
        // before the next set is spoken and scored.
        std::fflush(stdout);
    }
    std::filesystem::remove_all(work);
    return 0;
}
