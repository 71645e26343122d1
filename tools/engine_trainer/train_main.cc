// Builds the engine's test model: synthesises a corpus with espeak-ng, trains monophone HMMs on it
// and writes the model, its dictionary and held-out recordings of unseen voices into a folder.
//
// Usage: tav_train_engine_model <output folder> [options]
//   No option: espeak-ng speech alone, eight mixtures per state (about 75 s of one core).
//   --two-families: espeak-ng and festival's diphone voice, warped, noisy and reverberant copies,
//   sixteen mixtures per state (see tools/engine_model/README.md).
//   --variance-floor=F: variance floor as a share of the global variance (default 0.1).
//   --dynamic-variance-floor=F: the floor of the deltas and accelerations alone (default: the
//   same).
//   --mixtures=4|8|16|32: mixtures per state.
//   --noise-only=N: N recordings of background or noise alone, aligned with silence.
//   --with-espeak-corpus: with --two-families, the espeak-ng corpus of the default model as well.
//   --festival-voices=ked,kal: with --two-families, festival's diphone voices (default ked alone).
//   slt, festival's HTS voice, is the held-out family of tools/engine_eval: a model trained with it
//   has heard that family and only measures how far training alone can take the scores.
//   --festival-lexicon: with --two-families, festival's speech aligned with festival's own
//   pronunciations where they differ from espeak-ng's.
//   --warp=R: with --two-families, vocal-tract warps from 1 - R to 1 + R (default 0.12).
//   --festival-warp=R: the warps of festival's speech alone (default: those of --warp).
//   --festival-f0=F,...: festival's voices speak at these mean pitches in Hz, each for an equal
//   share of festival's recordings (0: the voice's own; default 0 alone).
//   --festival-sentences=N: festival speaks N sentences (default 480; beyond that, new ones).
//   --room-share=F: with --two-families, that share of the reverberant copies is made in rooms
//   of the statistical kind (noise tails, reverberation times of 0.2-0.9 s, direct sound 2 dB
//   below to 10 dB above the tail) in place of sox's reverb (default 0).
//   --espeak-variants=N: with --two-families, N voice variants of espeak-ng drawn at random (the
//   same every run): each scales the frequencies of formants 1-5 on their own (88-114 %),
//   their heights (75-125 %) and widths (80-140 %), speaks at a random pitch base (70-200 Hz) and
//   range, with a random spectral tilt, flutter and roughness, a third of them breathy. They are
//   written into a private copy of espeak-ng's data folder in the output folder (removed when the
//   corpus is made) and speak a share of espeak-ng's recordings beside the stock voices, which
//   speak the rest (default 0: the stock voices alone, the same bytes as before).
//   --espeak-variant-share=F: that share of espeak-ng's recordings is spoken by the variants
//   (default 0.5).
//   --espeak-variant-formants=LO,HI: the range of the formant frequency factors, in per cent
//   (default 88,114).
//   --espeak-variant-seed=S: the seed the variants are drawn from (default 77).
//   --gnuspeech=N: with --two-families, N recordings more (four sentences each, from a seed of
//   their own) spoken by gnuspeech's articulatory synthesis (tools/engine_trainer/gnuspeech, run by
//   node: its male, female, large and small child voices at three tempos), aligned with the phones
//   gnuspeech says it spoke, with the same warped, noisy and reverberant copies (default 0).
//   --gnuspeech-voices=V,...: the gnuspeech voices that speak (male, female, large_child,
//   small_child; default all four).
//   --festival-to-gnuspeech=F: with --two-families, that share of festival's recordings is spoken
//   by gnuspeech in place of festival (the same sentences, gnuspeech's voices and tempos in turn);
//   festival's voices, rates and pitches keep equal shares of the rest (default 0).
//   --threads=N: threads that align the corpus in each round (the model can differ in the last
//   bits between thread counts, never between runs with the same count).
//   --weak-forms: the alignment of training may read function words in their weak forms
//   (WeakForms: "a" as ax, "and" as ax n), as running speech says them.
//   --from=<folder>: no training; copies the model and dictionary of the folder (a model trained
//   once by hand) and writes the held-out recordings beside them.
//   --dictionary-of=<folder>: no training; copies the folder's model and writes its dictionary
//   with the weak forms of function words beside it (for a model trained before they were listed).
//   Every trained model's dictionary holds them: each word's transcription first, then its weak
//   forms.
//   --more-words=W,...: with --dictionary-of, the dictionary gains these words as espeak-ng
//   transcribes them (to measure a model on recordings of words it was not made for).
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "engine/feature_extraction.h"
#include "engine/hmm_set.h"
#include "engine/speech_trim.h"
#include "tools/engine_model/model_writer.h"
#include "tools/engine_trainer/corpus.h"
#include "tools/engine_trainer/perturb.h"
#include "tools/engine_trainer/trainer.h"

using namespace tav::trainer;

namespace {

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::vector<std::string>> Sentences(unsigned seed, int count) {
    const auto& vocab = Vocabulary();
    std::mt19937 rng(seed);
    std::vector<std::string> pool;
    std::vector<std::vector<std::string>> out;
    std::uniform_int_distribution<int> len(3, 6);
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> s;
        const int n = len(rng);
        for (int k = 0; k < n; ++k) {
            if (pool.empty()) {
                pool = vocab;
                std::shuffle(pool.begin(), pool.end(), rng);
            }
            s.push_back(pool.back());
            pool.pop_back();
        }
        out.push_back(s);
    }
    return out;
}

std::string Join(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

// Sentences spoken as one recording.
constexpr size_t kPerUtterance = 4;

// The sentences [first, first + kPerUtterance) as one recording's text, and their words.
struct UtteranceText {
    std::string text;
    std::vector<std::string> words;
};
UtteranceText JoinUtterance(const std::vector<std::vector<std::string>>& sentences, size_t first) {
    UtteranceText u;
    for (size_t k = first; k < first + kPerUtterance; ++k) {
        u.text += Join(sentences[k]) + ". ";
        u.words.insert(u.words.end(), sentences[k].begin(), sentences[k].end());
    }
    return u;
}

// The training copy of a recording: a random level, half a second of faint background on each
// side as a microphone records it, and with `noisy` white noise over the whole at 15 to 35 dB SNR.
std::vector<int16_t> Augment(const std::vector<int16_t>& speech, std::mt19937& rng, bool noisy) {
    std::uniform_real_distribution<double> gain(0.3, 1.0), snr(15.0, 35.0), faint(15.0, 80.0);
    const double g = gain(rng);
    double power = 0;
    for (int16_t s : speech) power += static_cast<double>(s) * s;
    power = power / static_cast<double>(std::max<size_t>(speech.size(), 1)) * g * g;
    const double noiseSd = noisy ? std::sqrt(power / std::pow(10.0, snr(rng) / 10)) : 0.0;
    std::normal_distribution<double> background(0, faint(rng)), noise(0, 1);
    std::vector<int16_t> out;
    out.reserve(speech.size() + 16000);
    auto put = [&](double v) {
        out.push_back(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
    };
    for (int i = 0; i < 8000; ++i) put(background(rng) + noiseSd * noise(rng));
    for (int16_t s : speech) put(s * g + noiseSd * noise(rng));
    for (int i = 0; i < 8000; ++i) put(background(rng) + noiseSd * noise(rng));
    return out;
}

// A recording as a microphone gives it: the speech at a random level with half a second of faint
// background on each side. `power` receives the power of the speech at that level.
std::vector<int16_t> Recording(const std::vector<int16_t>& speech, std::mt19937& rng,
                               double* power) {
    std::uniform_real_distribution<double> gain(0.3, 1.0), faint(15.0, 80.0);
    const double g = gain(rng);
    *power = Power(speech) * g * g;
    std::normal_distribution<double> background(0, faint(rng));
    std::vector<int16_t> out;
    out.reserve(speech.size() + 16000);
    auto put = [&](double v) {
        out.push_back(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
    };
    for (int i = 0; i < 8000; ++i) put(background(rng));
    for (int16_t s : speech) put(s * g + background(rng));
    for (int i = 0; i < 8000; ++i) put(background(rng));
    return out;
}

Utterance MakeUtterance(std::vector<int16_t> pcm, const std::vector<std::string>& words) {
    Utterance u;
    // The engine levels every recording before its features; train on the same.
    tav::engine::NormaliseLevel(pcm.data(), static_cast<int32_t>(pcm.size()));
    tav::engine::WaveRecord w;
    w.sampleCount = static_cast<int32_t>(pcm.size());
    w.samples = std::move(pcm);
    u.features = tav::engine::ComputeFeatures(w, true);
    for (const auto& x : words) u.words.push_back(Upper(x));
    return u;
}

struct Options {
    std::string out;
    bool twoFamilies = false;
    double varianceFloor = 0.1;
    int mixtureSplits = 3;          // mixtures per state: 2 to this power
    int noiseOnly = 0;              // recordings of background or noise alone, aligned with silence
    bool withEspeakCorpus = false;  // two families and the espeak-ng corpus of the default model
    int threads = 1;                // threads that align the corpus
    std::string from;               // a folder holding a trained model to use in place of training
    std::string dictionaryOf;       // a folder whose dictionary gains the weak forms
    std::vector<std::string> moreWords;  // with dictionaryOf: words added, as espeak-ng says them
    bool weakForms = false;  // training aligns with the weak forms of function words too
    // With --two-families: festival's diphone voices, and vocal-tract warps from 1 - warpRange to
    // 1 + warpRange.
    std::vector<std::string> festivalVoices = {"ked"};
    double warpRange = 0.12;
    double dynamicFloor = -1;      // floor of the deltas and accelerations; < 0: varianceFloor
    bool festivalLexicon = false;  // festival's speech aligned with festival's pronunciations
    // Warps of festival's speech alone from 1 - festivalWarp to 1 + festivalWarp; < 0: warpRange.
    double festivalWarp = -1;
    // Mean pitches (Hz) festival's voices speak at, each for an equal share of festival's
    // recordings; 0: the voice's own.
    std::vector<double> festivalF0 = {0};
    int festivalSentences = 480;  // sentences festival speaks (from 480 on, new ones are added)
    // Share of the reverberant copies made in a room of the statistical kind (RoomResponse) in
    // place of sox's reverb.
    double roomShare = 0;
    // espeak-ng voice variants of our own (RandomEspeakVariant) and the share of espeak-ng's
    // recordings they speak.
    int espeakVariants = 0;
    double variantShare = 0.5;
    unsigned variantSeed = 77;
    VariantRanges variantRanges;
    int gnuspeech = 0;  // recordings spoken by gnuspeech
    std::vector<std::string> gnuspeechVoices = {"male", "female", "large_child", "small_child"};
    double festivalToGnuspeech = 0;  // share of festival's recordings gnuspeech speaks instead
};

// Speech of espeak-ng alone: 480 sentences, every voice at every speed, each recording used once
// with faint background and once with white noise.
std::vector<Utterance> EspeakCorpus(const std::string& out) {
    // Each run of espeak-ng costs about a tenth of a second, so every utterance holds four
    // sentences.
    const auto& voices = TrainingVoices();
    const auto& speeds = TrainingSpeeds();
    const auto sentences = Sentences(42, 480);
    std::mt19937 rng(1234);
    std::vector<Utterance> corpus;
    for (size_t i = 0; i + kPerUtterance <= sentences.size(); i += kPerUtterance) {
        const auto [text, words] = JoinUtterance(sentences, i);
        const size_t n = i / kPerUtterance;
        const auto speech = Synthesize(text, voices[n % voices.size()],
                                       speeds[(n / voices.size() + n) % speeds.size()], out);
        if (speech.size() < 3200) continue;
        corpus.push_back(MakeUtterance(Augment(speech, rng, false), words));
        corpus.push_back(MakeUtterance(Augment(speech, rng, true), words));
    }
    std::fprintf(stderr, "%zu utterances synthesised\n", corpus.size());
    return corpus;
}

// Speech of two synthesizer families, warped, noisy and reverberant (see README).
std::vector<Utterance> TwoFamilyCorpus(const std::string& out, const Options& opt) {
    const auto& festivalVoices = opt.festivalVoices;
    const double warpRange = opt.warpRange;
    const double festivalWarp = opt.festivalWarp >= 0 ? opt.festivalWarp : warpRange;
    // Every utterance holds four sentences (a run of espeak-ng costs about a tenth of a second).
    // Half the utterances are spoken by espeak-ng (formant synthesis: every voice at every speed),
    // half by festival's diphone voices (diphone concatenation: ked, and kal when asked for), each
    // at four speaking rates. festival's HTS voice is never used here: it is the held-out family of
    // tools/engine_eval.
    const auto& voices = TrainingVoices();
    const auto& speeds = TrainingSpeeds();
    const std::vector<double> stretches = {0.8, 0.95, 1.1, 1.25};
    const auto sentences = Sentences(42, 960);
    // Voice variants of our own in a private copy of espeak-ng's data: every recording whose turn
    // comes up by the share is spoken by the next variant, the others by the next stock voice.
    const std::string espeakData = out + "/espeak";
    std::vector<std::string> variants;
    if (opt.espeakVariants > 0) {
        if (!CopyEspeakData(espeakData)) {
            std::fprintf(stderr, "cannot copy espeak-ng's data folder\n");
            return {};
        }
        std::mt19937 variantRng(opt.variantSeed);
        for (int k = 0; k < opt.espeakVariants; ++k) {
            const std::string name = "tavvariant" + std::to_string(k);
            if (!AddEspeakVariant(espeakData, name,
                                  RandomEspeakVariant(variantRng, opt.variantRanges))) {
                std::fprintf(stderr, "cannot write the espeak-ng variant %s\n", name.c_str());
                return {};
            }
            variants.push_back("en-us+" + name);
        }
    }
    size_t stockTurn = 0, variantTurn = 0;
    struct Spoken {
        std::vector<int16_t> speech;
        std::vector<std::string> words;
        bool festival;
        std::vector<std::vector<std::string>> said = {};  // gnuspeech's phones of each word
    };
    std::vector<Spoken> spoken;
    // Festival's utterances go round the voices, rates and pitches: group r is spoken by voice
    // r / (rates * pitches) at rate (r / pitches) % rates and pitch r % pitches.
    const auto& pitches = opt.festivalF0;
    const size_t groups = stretches.size() * festivalVoices.size() * pitches.size();
    std::vector<std::vector<std::string>> festivalTexts(groups);
    std::vector<std::vector<std::vector<std::string>>> festivalWords(groups);
    // festival's recordings that gnuspeech speaks in their place: every one whose turn comes up by
    // the share; the kept ones go round festival's groups in turn.
    std::vector<UtteranceText> toGnuspeech;
    size_t festivalTurn = 0, festivalKept = 0;
    for (size_t i = 0; i + kPerUtterance <= sentences.size(); i += kPerUtterance) {
        auto [text, words] = JoinUtterance(sentences, i);
        const size_t g = i / kPerUtterance;
        if (g % 2) {
            const size_t n = festivalTurn++;
            const double moved = opt.festivalToGnuspeech;
            if (std::floor((n + 1) * moved) > std::floor(n * moved)) {
                toGnuspeech.push_back({text, words});
                continue;
            }
            festivalTexts[festivalKept % groups].push_back(text);
            festivalWords[festivalKept % groups].push_back(words);
            ++festivalKept;
            continue;
        }
        const size_t n = g / 2;
        std::vector<int16_t> speech;
        if (!variants.empty() &&
            std::floor((n + 1) * opt.variantShare) > std::floor(n * opt.variantShare)) {
            const size_t v = variantTurn++;
            speech = Synthesize(text, variants[v % variants.size()],
                                speeds[(v / variants.size() + v) % speeds.size()], out, espeakData);
        } else {
            const size_t m = variants.empty() ? n : stockTurn++;
            speech = Synthesize(text, voices[m % voices.size()],
                                speeds[(m / voices.size() + m) % speeds.size()], out);
        }
        if (speech.size() >= 3200) spoken.push_back({std::move(speech), words, false});
    }
    if (!variants.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(espeakData, ec);
        std::fprintf(stderr, "%zu recordings by %zu espeak-ng variants, %zu by stock voices\n",
                     variantTurn, variants.size(), stockTurn);
    }
    if (opt.festivalSentences > 480) {
        // More sentences for festival alone, from a seed of their own, four to a recording.
        const auto more = Sentences(43, opt.festivalSentences - 480);
        size_t g = sentences.size() / kPerUtterance / 2;
        for (size_t i = 0; i + kPerUtterance <= more.size(); i += kPerUtterance, ++g) {
            auto [text, words] = JoinUtterance(more, i);
            festivalTexts[g % groups].push_back(std::move(text));
            festivalWords[g % groups].push_back(std::move(words));
        }
    }
    for (size_t r = 0; r < groups; ++r) {
        auto speech = SynthesizeFestival(
            festivalTexts[r], festivalVoices[r / (stretches.size() * pitches.size())],
            stretches[(r / pitches.size()) % stretches.size()], out, pitches[r % pitches.size()]);
        for (size_t k = 0; k < speech.size(); ++k)
            if (speech[k].size() >= 3200)
                spoken.push_back({std::move(speech[k]), festivalWords[r][k], true});
    }

    if (opt.gnuspeech > 0 || !toGnuspeech.empty()) {
        // gnuspeech's recordings go round its voices and tempos as festival's do: group r is spoken
        // by voice r / tempos at tempo r % tempos. Its own sentences come first, then those taken
        // from festival.
        const auto& gnuVoices = opt.gnuspeechVoices;
        const std::vector<double> gnuTempos = {0.85, 1.0, 1.15};
        const size_t gnuGroups = gnuVoices.size() * gnuTempos.size();
        const auto more = Sentences(44, static_cast<int>(kPerUtterance) * opt.gnuspeech);
        std::vector<std::vector<std::string>> texts(gnuGroups);
        std::vector<std::vector<std::vector<std::string>>> words(gnuGroups);
        size_t g = 0;
        for (size_t i = 0; i + kPerUtterance <= more.size(); i += kPerUtterance, ++g) {
            auto [text, w] = JoinUtterance(more, i);
            texts[g % gnuGroups].push_back(std::move(text));
            words[g % gnuGroups].push_back(std::move(w));
        }
        for (auto& [text, w] : toGnuspeech) {
            texts[g % gnuGroups].push_back(std::move(text));
            words[g % gnuGroups].push_back(std::move(w));
            ++g;
        }
        size_t recordings = 0, ownPhones = 0;
        for (size_t r = 0; r < gnuGroups; ++r) {
            if (texts[r].empty()) continue;
            auto speech = SynthesizeGnuspeech(texts[r], gnuVoices[r / gnuTempos.size()],
                                              gnuTempos[r % gnuTempos.size()], out);
            if (speech.empty()) {
                std::fprintf(stderr, "gnuspeech could not speak\n");
                return {};
            }
            for (size_t k = 0; k < speech.size(); ++k) {
                if (speech[k].pcm.size() < 3200) continue;
                // The phones it said, word by word, when its words are the sentence's words.
                std::vector<std::vector<std::string>> said;
                const auto spokenWords = GnuspeechWords(speech[k].phones);
                if (spokenWords.size() == words[r][k].size()) {
                    for (const auto& postures : spokenWords)
                        said.push_back(GnuspeechModelNames(postures));
                    ++ownPhones;
                }
                spoken.push_back({std::move(speech[k].pcm), words[r][k], false, said});
                ++recordings;
            }
        }
        std::fprintf(stderr, "%zu recordings by gnuspeech, %zu aligned with the phones it spoke\n",
                     recordings, ownPhones);
    }

    // Three copies of every recording: as spoken (festival's single speaker with its vocal tract
    // warped), with a warped vocal tract and another tempo under white noise, low rumble or the
    // babble of other talkers at 5 to 30 dB SNR, and warped in a reverberant room with faint noise.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> espeakWarp(1 - warpRange, 1 + warpRange),
        festivalWarps(1 - festivalWarp, 1 + festivalWarp), tempo(0.9, 1.1), snr(5.0, 30.0),
        faintSnr(20.0, 35.0);
    std::uniform_int_distribution<int> reverberance(20, 80), room(30, 100), kind(0, 2);
    std::mt19937 roomRng(4321);
    std::uniform_real_distribution<double> share(0.0, 1.0), rt60(0.2, 0.9),
        directToReverberant(-2.0, 10.0);
    std::vector<Utterance> corpus;
    for (size_t u = 0; u < spoken.size(); ++u) {
        const Spoken& s = spoken[u];
        auto& warp = s.festival ? festivalWarps : espeakWarp;
        double power = 0;
        Perturbation plain;
        if (s.festival) plain.warp = warp(rng);
        const auto first = Perturb(s.speech, plain, out);
        if (!first.empty()) corpus.push_back(MakeUtterance(Recording(first, rng, &power), s.words));
        const size_t before = corpus.size() - (first.empty() ? 0 : 1);

        Perturbation moved;
        moved.warp = warp(rng);
        moved.tempo = tempo(rng);
        const auto second = Perturb(s.speech, moved, out);
        if (!second.empty()) {
            const auto rec = Recording(second, rng, &power);
            std::vector<const std::vector<int16_t>*> talkers;
            for (int k = 0; k < 4; ++k)
                talkers.push_back(
                    &spoken[(u + 1 + rng() % (spoken.size() - 1)) % spoken.size()].speech);
            corpus.push_back(MakeUtterance(
                AddNoise(rec, power, snr(rng), static_cast<NoiseKind>(kind(rng)), talkers, rng),
                s.words));
        }

        Perturbation reverberant;
        reverberant.warp = warp(rng);
        reverberant.reverberance = reverberance(rng);
        reverberant.roomScale = room(rng);
        // The rooms of the statistical kind draw from a generator of their own, so that every
        // other copy is the same with or without them.
        if (opt.roomShare > 0 && share(roomRng) < opt.roomShare) {
            reverberant.reverberance = 0;
            reverberant.rt60 = rt60(roomRng);
            reverberant.directToReverberantDb = directToReverberant(roomRng);
            reverberant.roomSeed = static_cast<unsigned>(roomRng());
        }
        const auto third = Perturb(s.speech, reverberant, out);
        if (!third.empty()) {
            const auto rec = Recording(third, rng, &power);
            corpus.push_back(MakeUtterance(
                AddNoise(rec, power, faintSnr(rng), NoiseKind::kWhite, {}, rng), s.words));
        }
        for (size_t k = before; k < corpus.size(); ++k) {
            corpus[k].festival = s.festival;
            corpus[k].said = s.said;
        }
    }
    std::fprintf(stderr, "%zu recordings synthesised, %zu training utterances\n", spoken.size(),
                 corpus.size());
    return corpus;
}

// Recordings without speech, aligned with silence alone: faint background, white noise or low
// rumble at levels from a quiet room to loud noise. The silence model then claims noise that the
// phones would otherwise share, so that noise alone scores near zero against any sentence.
void AddNoiseOnly(int count, std::vector<Utterance>& corpus) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> length(12000, 40000), kind(0, 2);
    std::uniform_real_distribution<double> level(1.0, 4.0);  // log10 of the standard deviation
    for (int i = 0; i < count; ++i) {
        std::vector<int16_t> pcm(static_cast<size_t>(length(rng)));
        const double sd = std::pow(10.0, level(rng));
        std::normal_distribution<double> white(0, 1);
        double a = 0, b = 0;
        const int k = kind(rng);
        for (auto& v : pcm) {
            double x = white(rng);
            if (k == 1) {
                a += 0.1 * (x - a);
                b += 0.1 * (a - b);
                x = b * 5;
            }
            v = static_cast<int16_t>(std::clamp(x * (k == 2 ? 30.0 : sd), -32768.0, 32767.0));
        }
        corpus.push_back(MakeUtterance(std::move(pcm), {}));
    }
}

// The items of a comma-separated option value, empty ones included (the caller refuses them).
std::vector<std::string> CommaList(const std::string& list) {
    std::vector<std::string> items;
    for (size_t b = 0; b <= list.size();) {
        size_t e = list.find(',', b);
        if (e == std::string::npos) e = list.size();
        items.push_back(list.substr(b, e - b));
        b = e + 1;
    }
    return items;
}

// The numbers of a comma-separated option value; false when an item is empty or not wholly a
// number.
bool NumberList(const std::string& list, std::vector<double>* numbers) {
    numbers->clear();
    for (const std::string& item : CommaList(list)) {
        char* end = nullptr;
        const double number = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != 0) return false;
        numbers->push_back(number);
    }
    return true;
}

bool ParseOptions(int argc, char** argv, Options* o) {
    if (argc < 2) return false;
    o->out = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name, double* v) {
            const std::string prefix = std::string(name) + "=";
            if (a.rfind(prefix, 0) != 0) return false;
            char* end = nullptr;
            *v = std::strtod(a.c_str() + prefix.size(), &end);
            return end && *end == 0;
        };
        double v = 0;
        if (a == "--two-families") {
            o->twoFamilies = true;
            o->mixtureSplits = 4;
        } else if (value("--variance-floor", &v) && v > 0 && v < 1) {
            o->varianceFloor = v;
        } else if (value("--dynamic-variance-floor", &v) && v > 0 && v < 1) {
            o->dynamicFloor = v;
        } else if (value("--mixtures", &v) && (v == 4 || v == 8 || v == 16 || v == 32)) {
            o->mixtureSplits = static_cast<int>(std::lround(std::log2(v)));
        } else if (a.rfind("--from=", 0) == 0 && a.size() > 7) {
            o->from = a.substr(7);
        } else if (a.rfind("--dictionary-of=", 0) == 0 && a.size() > 16) {
            o->dictionaryOf = a.substr(16);
        } else if (a.rfind("--more-words=", 0) == 0 && a.size() > 13) {
            o->moreWords = CommaList(a.substr(13));
        } else if (a == "--weak-forms") {
            o->weakForms = true;
        } else if (a.rfind("--festival-voices=", 0) == 0) {
            o->festivalVoices.clear();
            for (const std::string& voice : CommaList(a.substr(18))) {
                if (voice != "ked" && voice != "kal" && voice != "slt") return false;
                o->festivalVoices.push_back(voice);
            }
        } else if (value("--warp", &v) && v >= 0 && v <= 0.3) {
            o->warpRange = v;
        } else if (value("--festival-warp", &v) && v >= 0 && v <= 0.3) {
            o->festivalWarp = v;
        } else if (a.rfind("--festival-f0=", 0) == 0) {
            if (!NumberList(a.substr(14), &o->festivalF0)) return false;
            for (const double hz : o->festivalF0)
                if (!(hz == 0 || (hz >= 60 && hz <= 400))) return false;
        } else if (value("--room-share", &v) && v >= 0 && v <= 1) {
            o->roomShare = v;
        } else if (value("--festival-sentences", &v) && v >= 480 && v <= 4000) {
            o->festivalSentences = static_cast<int>(v);
        } else if (a == "--festival-lexicon") {
            o->festivalLexicon = true;
        } else if (a == "--with-espeak-corpus") {
            o->withEspeakCorpus = true;
        } else if (value("--espeak-variants", &v) && v >= 0 && v <= 1000 && v == std::floor(v)) {
            o->espeakVariants = static_cast<int>(v);
        } else if (value("--espeak-variant-seed", &v) && v >= 0 && v <= 1e9 && v == std::floor(v)) {
            o->variantSeed = static_cast<unsigned>(v);
        } else if (value("--espeak-variant-share", &v) && v > 0 && v <= 1) {
            o->variantShare = v;
        } else if (a.rfind("--espeak-variant-formants=", 0) == 0) {
            std::vector<double> range;
            if (!NumberList(a.substr(26), &range) || range.size() != 2 || !(range[0] >= 50) ||
                !(range[1] <= 200) || !(range[0] <= range[1]))
                return false;
            o->variantRanges.formantLow = range[0] / 100;
            o->variantRanges.formantHigh = range[1] / 100;
        } else if (value("--gnuspeech", &v) && v >= 0 && v <= 2000 && v == std::floor(v)) {
            o->gnuspeech = static_cast<int>(v);
        } else if (a.rfind("--gnuspeech-voices=", 0) == 0) {
            o->gnuspeechVoices.clear();
            for (const std::string& voice : CommaList(a.substr(19))) {
                if (voice != "male" && voice != "female" && voice != "large_child" &&
                    voice != "small_child")
                    return false;
                o->gnuspeechVoices.push_back(voice);
            }
        } else if (value("--festival-to-gnuspeech", &v) && v >= 0 && v <= 1) {
            o->festivalToGnuspeech = v;
        } else if (value("--threads", &v) && v >= 1 && v <= 16) {
            o->threads = static_cast<int>(v);
        } else if (value("--noise-only", &v) && v >= 0 && v <= 2000) {
            o->noiseOnly = static_cast<int>(v);
        } else {
            return false;
        }
    }
    // The variants speak a share of the two-family corpus' espeak-ng recordings; gnuspeech's
    // recordings join that corpus.
    return (o->espeakVariants == 0 && o->gnuspeech == 0 && o->festivalToGnuspeech == 0) ||
           o->twoFamilies;
}

// Writes the dictionary beside the model in `folder`: each word's pronunciation, then the weak
// forms of the word (WeakForms) whose phones the model has, in the model's own indices.
bool WriteDictionary(const std::string& folder,
                     const std::map<std::string, std::vector<int>>& words) {
    tav::engine::HmmSet set;
    if (set.Load(folder + "/vryhmms.dll") != tav::engine::ModelLoadResult::kOk) return false;
    std::map<std::string, int> index;
    for (int m = 0; m < set.modelCount(); ++m)
        index.emplace(tav::engine::CentrePhone(set.models()[m].name), m);
    std::ofstream dict(folder + "/dict.txt");
    for (const auto& [word, models] : words) {
        std::vector<std::vector<int>> forms = {models};
        std::string lower = word;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto weak = WeakForms().find(lower);
        for (const auto& phones :
             weak == WeakForms().end() ? std::vector<std::vector<std::string>>() : weak->second) {
            std::vector<int> form;
            for (const auto& p : phones)
                if (index.count(p)) form.push_back(index.at(p));
            if (form.size() == phones.size() &&
                std::find(forms.begin(), forms.end(), form) == forms.end())
                forms.push_back(form);
        }
        for (const auto& form : forms) {
            dict << word;
            for (int m : form) dict << ' ' << m;
            dict << '\n';
        }
    }
    return static_cast<bool>(dict);
}

// A dictionary as WriteDictionary writes it: the first pronunciation of each word.
std::map<std::string, std::vector<int>> ReadDictionary(const std::string& path) {
    std::map<std::string, std::vector<int>> words;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word;
        std::vector<int> models;
        fields >> word;
        for (int m; fields >> m;) models.push_back(m);
        if (!word.empty()) words.emplace(word, models);
    }
    return words;
}

// Trains the model on the corpus the options ask for and writes it and its dictionary.
bool TrainModel(const Options& opt) {
    const std::string& out = opt.out;
    std::map<std::string, std::vector<std::string>> lexicon;
    const auto transcriptions = TranscribeAll(Vocabulary());
    for (size_t i = 0; i < Vocabulary().size(); ++i) {
        std::vector<std::string> phones;
        for (const auto& p : transcriptions[i]) phones.push_back(PhoneModelName(p));
        if (phones.empty()) {
            std::fprintf(stderr, "cannot transcribe %s\n", Vocabulary()[i].c_str());
            return false;
        }
        lexicon[Upper(Vocabulary()[i])] = phones;
    }

    std::vector<Utterance> corpus;
    if (!opt.twoFamilies) {
        corpus = EspeakCorpus(out);
    } else if (HaveFestival() && std::all_of(opt.festivalVoices.begin(), opt.festivalVoices.end(),
                                             HaveFestivalVoice)) {
        corpus = TwoFamilyCorpus(out, opt);
        if (opt.withEspeakCorpus) {
            // The espeak-ng corpus of the default model beside it: espeak-ng speech as the build
            // model learns it keeps the phones as sharp for that family.
            auto more = EspeakCorpus(out);
            corpus.insert(corpus.end(), std::make_move_iterator(more.begin()),
                          std::make_move_iterator(more.end()));
        }
    } else {
        std::fprintf(stderr, "festival or its voices not found\n");
        return false;
    }

    if (corpus.empty()) {
        std::fprintf(stderr, "no training speech\n");
        return false;
    }
    if (opt.noiseOnly > 0) AddNoiseOnly(opt.noiseOnly, corpus);

    Trainer trainer(lexicon, opt.varianceFloor, opt.threads);
    if (opt.weakForms) {
        std::map<std::string, std::vector<std::vector<std::string>>> weak;
        for (const auto& [word, forms] : WeakForms())
            if (lexicon.count(Upper(word))) weak[Upper(word)] = forms;
        trainer.SetWeakForms(weak);
    }
    if (opt.dynamicFloor > 0) trainer.SetDynamicVarianceFloor(opt.dynamicFloor);
    if (opt.twoFamilies && opt.festivalLexicon) {
        // festival's voices say some words otherwise than espeak-ng's transcription (the r of
        // "park", the vowel of "was", "a" as a schwa): their speech is aligned with what they say.
        const auto said = TranscribeFestival(Vocabulary(), out);
        if (said.size() != Vocabulary().size()) {
            std::fprintf(stderr, "cannot read festival's pronunciations\n");
            return false;
        }
        std::map<std::string, std::vector<std::string>> festivalLexicon;
        for (size_t i = 0; i < said.size(); ++i) {
            std::vector<std::string> phones;
            for (const auto& p : said[i]) phones.push_back(p == "hh" ? "h" : p);
            if (!phones.empty() && phones != lexicon[Upper(Vocabulary()[i])])
                festivalLexicon[Upper(Vocabulary()[i])] = phones;
        }
        std::fprintf(stderr, "%zu words aligned with festival's own pronunciation\n",
                     festivalLexicon.size());
        trainer.SetFestivalLexicon(festivalLexicon);
    }
    // Two rounds on single Gaussians, then the mixtures doubled before the third and the fifth
    // round and every other round from the sixth (eight per state from the sixth, sixteen from the
    // eighth); three rounds after the last doubling.
    std::vector<int> splits;
    for (int k = 0; k < opt.mixtureSplits; ++k) splits.push_back(k < 2 ? 2 + 2 * k : 1 + 2 * k);
    trainer.Train(corpus, splits.back() + 3, splits);
    if (!tav::tools::SaveModelFile(out + "/vryhmms.dll", trainer.desc())) return false;

    return WriteDictionary(out, trainer.Dictionary());
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: %s <output folder> [--two-families] [--variance-floor=F] "
                     "[--dynamic-variance-floor=F] "
                     "[--mixtures=4|8|16|32] [--noise-only=N] [--with-espeak-corpus] [--threads=N] "
                     "[--festival-voices=ked,kal] [--warp=R] [--festival-lexicon] "
                     "[--festival-warp=R] [--festival-f0=F,...] [--festival-sentences=N] "
                     "[--room-share=F] [--espeak-variants=N] [--espeak-variant-share=F] "
                     "[--espeak-variant-formants=LO,HI] [--espeak-variant-seed=S] "
                     "[--gnuspeech=N] [--gnuspeech-voices=V,...] [--festival-to-gnuspeech=F] "
                     "[--weak-forms] | --from=<model folder> | "
                     "--dictionary-of=<model folder> [--more-words=W,...]\n",
                     argv[0]);
        return 2;
    }
    const std::string& out = opt.out;
    ::mkdir(out.c_str(), 0755);
    const std::string stamp = out + "/stamp";
    if (!HaveEspeak()) {
        std::fprintf(stderr, "espeak-ng not found: no test model is made\n");
        std::remove((out + "/vryhmms.dll").c_str());
        std::ofstream(stamp) << "no espeak-ng\n";
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();

    if (!opt.dictionaryOf.empty()) {
        // A model trained before the weak forms: its model copied, its dictionary with them.
        std::filesystem::copy_file(opt.dictionaryOf + "/vryhmms.dll", out + "/vryhmms.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        auto words = ReadDictionary(opt.dictionaryOf + "/dict.txt");
        if (!opt.moreWords.empty()) {
            // Words the model was not made for (to measure it on recordings that say them), in
            // the model's phones as espeak-ng transcribes them.
            tav::engine::HmmSet set;
            if (set.Load(out + "/vryhmms.dll") != tav::engine::ModelLoadResult::kOk) return 1;
            std::map<std::string, int> index;
            for (int m = 0; m < set.modelCount(); ++m)
                index.emplace(tav::engine::CentrePhone(set.models()[m].name), m);
            const auto said = TranscribeAll(opt.moreWords);
            for (size_t i = 0; i < said.size() && i < opt.moreWords.size(); ++i) {
                std::vector<int> models;
                for (const auto& p : said[i])
                    if (index.count(PhoneModelName(p)))
                        models.push_back(index.at(PhoneModelName(p)));
                if (!models.empty() && models.size() == said[i].size())
                    words.emplace(Upper(opt.moreWords[i]), models);
                else
                    std::fprintf(stderr, "cannot transcribe %s\n", opt.moreWords[i].c_str());
            }
        }
        return !words.empty() && WriteDictionary(out, words) ? 0 : 1;
    }
    if (!opt.from.empty()) {
        // The committed model: copied, not trained.
        for (const char* name : {"vryhmms.dll", "dict.txt"}) {
            std::ifstream in(opt.from + "/" + name, std::ios::binary);
            std::ofstream copy(out + "/" + name, std::ios::binary);
            if (!in || !(copy << in.rdbuf())) {
                std::fprintf(stderr, "cannot copy %s/%s\n", opt.from.c_str(), name);
                return 1;
            }
        }
    } else if (!TrainModel(opt)) {
        return 1;
    }

    // Held-out recordings: new sentences in voices the training never heard.
    std::ofstream list(out + "/heldout.txt");
    const auto test = Sentences(7, 6);
    int n = 0;
    for (const char* voice : {"en-us+m6", "en-us+f4"})
        for (const auto& s : test) {
            const auto pcm = Synthesize(Join(s), voice, 160, out);
            const std::string name = "heldout_" + std::to_string(n++) + ".raw";
            std::ofstream(out + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(pcm.data()),
                       static_cast<std::streamsize>(pcm.size() * 2));
            list << name << '|' << Upper(Join(s)) << '\n';
        }
    std::remove((out + "/synth.wav").c_str());
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "test model trained in %.1f s\n", secs);
    std::ofstream(stamp) << "trained\n";
    return 0;
}
