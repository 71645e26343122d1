// Builds the engine's test model: synthesises a corpus with espeak-ng, trains monophone HMMs on it
// and writes the model, its dictionary and held-out recordings of unseen voices into a folder.
//
// Usage: tav_train_engine_model <output folder> [--two-families]
//   Without the option (as the build runs it): espeak-ng speech alone, eight mixtures per state.
//   --two-families: espeak-ng and festival's diphone voice, warped, noisy and reverberant copies,
//   sixteen mixtures per state; about five minutes of one core. Its model scores speech of an
//   unheard synthesizer family better under noise and reverberation but marks substituted words
//   and silence less sharply, so the build does not use it (see tools/engine_model/README.md).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include "engine/feature_extraction.h"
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

// Speech of espeak-ng alone: 480 sentences, every voice at every speed, each recording used once
// with faint background and once with white noise.
std::vector<Utterance> EspeakCorpus(const std::string& out) {
    // Each run of espeak-ng costs about a tenth of a second, so every utterance holds four
    // sentences.
    const auto& voices = TrainingVoices();
    const auto& speeds = TrainingSpeeds();
    const auto sentences = Sentences(42, 480);
    constexpr size_t kPerUtterance = 4;
    std::mt19937 rng(1234);
    std::vector<Utterance> corpus;
    for (size_t i = 0; i + kPerUtterance <= sentences.size(); i += kPerUtterance) {
        std::string text;
        std::vector<std::string> words;
        for (size_t k = i; k < i + kPerUtterance; ++k) {
            text += Join(sentences[k]) + ". ";
            words.insert(words.end(), sentences[k].begin(), sentences[k].end());
        }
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
std::vector<Utterance> TwoFamilyCorpus(const std::string& out) {
    // Every utterance holds four sentences (a run of espeak-ng costs about a tenth of a second).
    // Half the utterances are spoken by espeak-ng (formant synthesis: every voice at every speed),
    // half by festival's ked voice (diphone concatenation) at four speaking rates. festival's HTS
    // voice is never used here: it is the held-out family of tools/engine_eval.
    const auto& voices = TrainingVoices();
    const auto& speeds = TrainingSpeeds();
    const std::vector<double> stretches = {0.8, 0.95, 1.1, 1.25};
    const auto sentences = Sentences(42, 960);
    constexpr size_t kPerUtterance = 4;
    struct Spoken {
        std::vector<int16_t> speech;
        std::vector<std::string> words;
        bool festival;
    };
    std::vector<Spoken> spoken;
    std::vector<std::vector<std::string>> festivalTexts(stretches.size());
    std::vector<std::vector<std::vector<std::string>>> festivalWords(stretches.size());
    for (size_t i = 0; i + kPerUtterance <= sentences.size(); i += kPerUtterance) {
        std::string text;
        std::vector<std::string> words;
        for (size_t k = i; k < i + kPerUtterance; ++k) {
            text += Join(sentences[k]) + ". ";
            words.insert(words.end(), sentences[k].begin(), sentences[k].end());
        }
        const size_t g = i / kPerUtterance;
        if (g % 2) {
            festivalTexts[(g / 2) % stretches.size()].push_back(text);
            festivalWords[(g / 2) % stretches.size()].push_back(words);
            continue;
        }
        const size_t n = g / 2;
        auto speech = Synthesize(text, voices[n % voices.size()],
                                 speeds[(n / voices.size() + n) % speeds.size()], out);
        if (speech.size() >= 3200) spoken.push_back({std::move(speech), words, false});
    }
    for (size_t r = 0; r < stretches.size(); ++r) {
        auto speech = SynthesizeFestival(festivalTexts[r], "ked", stretches[r], out);
        for (size_t k = 0; k < speech.size(); ++k)
            if (speech[k].size() >= 3200)
                spoken.push_back({std::move(speech[k]), festivalWords[r][k], true});
    }

    // Three copies of every recording: as spoken (festival's single speaker with its vocal tract
    // warped), with a warped vocal tract and another tempo under white noise, low rumble or the
    // babble of other talkers at 5 to 30 dB SNR, and warped in a reverberant room with faint noise.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> warp(0.88, 1.12), tempo(0.9, 1.1), snr(5.0, 30.0),
        faintSnr(20.0, 35.0);
    std::uniform_int_distribution<int> reverberance(20, 80), room(30, 100), kind(0, 2);
    std::vector<Utterance> corpus;
    for (size_t u = 0; u < spoken.size(); ++u) {
        const Spoken& s = spoken[u];
        double power = 0;
        Perturbation plain;
        if (s.festival) plain.warp = warp(rng);
        const auto first = Perturb(s.speech, plain, out);
        if (!first.empty()) corpus.push_back(MakeUtterance(Recording(first, rng, &power), s.words));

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
        const auto third = Perturb(s.speech, reverberant, out);
        if (!third.empty()) {
            const auto rec = Recording(third, rng, &power);
            corpus.push_back(MakeUtterance(
                AddNoise(rec, power, faintSnr(rng), NoiseKind::kWhite, {}, rng), s.words));
        }
    }
    std::fprintf(stderr, "%zu recordings synthesised, %zu training utterances\n", spoken.size(),
                 corpus.size());
    return corpus;
}

}  // namespace

int main(int argc, char** argv) {
    const bool twoFamilies = argc == 3 && std::string(argv[2]) == "--two-families";
    if (argc != 2 && !twoFamilies) {
        std::fprintf(stderr, "usage: %s <output folder> [--two-families]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    ::mkdir(out.c_str(), 0755);
    const std::string stamp = out + "/stamp";
    if (!HaveEspeak()) {
        std::fprintf(stderr, "espeak-ng not found: no test model is made\n");
        std::remove((out + "/vryhmms.dll").c_str());
        std::ofstream(stamp) << "no espeak-ng\n";
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();

    std::map<std::string, std::vector<std::string>> lexicon;
    const auto transcriptions = TranscribeAll(Vocabulary());
    for (size_t i = 0; i < Vocabulary().size(); ++i) {
        std::vector<std::string> phones;
        for (const auto& p : transcriptions[i]) phones.push_back(PhoneModelName(p));
        if (phones.empty()) {
            std::fprintf(stderr, "cannot transcribe %s\n", Vocabulary()[i].c_str());
            return 1;
        }
        lexicon[Upper(Vocabulary()[i])] = phones;
    }

    std::vector<Utterance> corpus;
    if (!twoFamilies) {
        corpus = EspeakCorpus(out);
    } else if (HaveFestival()) {
        corpus = TwoFamilyCorpus(out);
    } else {
        std::fprintf(stderr, "festival or its voices not found\n");
        return 1;
    }

    Trainer trainer(lexicon);
    // Eight rounds, the mixtures doubled before the third, fifth and sixth (eight per state); for
    // two families ten rounds, doubled also before the eighth (sixteen): speech of two
    // synthesizers, warped and in rooms, needs more components per state.
    if (twoFamilies)
        trainer.Train(corpus, 10, {2, 4, 5, 7});
    else
        trainer.Train(corpus, 8, {2, 4, 5});
    if (!tav::tools::SaveModelFile(out + "/vryhmms.dll", trainer.desc())) return 1;

    std::ofstream dict(out + "/dict.txt");
    for (const auto& [word, models] : trainer.Dictionary()) {
        dict << word;
        for (int m : models) dict << ' ' << m;
        dict << '\n';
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
