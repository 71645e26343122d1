// Builds the engine's test model: synthesises a corpus with espeak-ng, trains monophone HMMs on it
// and writes the model, its dictionary and held-out recordings of unseen voices into a folder.
//
// Usage: tav_train_engine_model <output folder>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include "engine/feature_extraction.h"
#include "engine/speech_trim.h"
#include "tools/engine_model/model_writer.h"
#include "tools/engine_trainer/corpus.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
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

    const std::vector<std::string> voices = {"en-us+m1", "en-us+m2", "en-us+m3", "en-us+m4",
                                             "en-us+f1", "en-us+f2", "en-us+f3", "en-us+klatt"};
    const int speeds[] = {130, 160, 190};
    // Each run of espeak-ng costs about a tenth of a second, so every utterance holds four
    // sentences: 240 sentences in 60 runs.
    const auto sentences = Sentences(42, 240);
    constexpr size_t kPerUtterance = 4;
    std::vector<Utterance> corpus;
    for (size_t i = 0; i + kPerUtterance <= sentences.size(); i += kPerUtterance) {
        std::string text;
        std::vector<std::string> words;
        for (size_t k = i; k < i + kPerUtterance; ++k) {
            text += Join(sentences[k]) + ". ";
            words.insert(words.end(), sentences[k].begin(), sentences[k].end());
        }
        const size_t n = i / kPerUtterance;
        auto pcm = Synthesize(text, voices[n % voices.size()], speeds[(n / voices.size()) % 3], out);
        if (pcm.size() < 3200) continue;
        corpus.push_back(MakeUtterance(std::move(pcm), words));
    }
    std::fprintf(stderr, "%zu utterances synthesised\n", corpus.size());

    Trainer trainer(lexicon);
    trainer.Train(corpus, 7, {2, 4});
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
                .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
            list << name << '|' << Upper(Join(s)) << '\n';
        }
    std::remove((out + "/synth.wav").c_str());
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "test model trained in %.1f s\n", secs);
    std::ofstream(stamp) << "trained\n";
    return 0;
}
