// Makes the engine's model from a Sphinx acoustic model trained on recorded people (Debian's
// pocketsphinx-en-us), and its dictionary from the CMU pronouncing dictionary that comes with it.
//
// Usage: tav_import_sphinx_model <output folder> [options]
//   --sphinx=<folder>     the Sphinx model (default /usr/share/pocketsphinx/model/en-us/en-us)
//   --dictionary=<file>   the pronouncing dictionary
//                         (default /usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict)
//   --words=<file>        more words for the dictionary, whitespace-separated, beside the test
//                         vocabulary and the words of the recordings kept for testing
//   --bridge=N            recordings of synthetic speech that both front ends see (default 240)
//   --mixtures=N          mixtures per state, a power of two (default 32)
//   --samples=N           draws per state (default 30000)
//   --threads=N           threads (default 1)
//   --base-phones-only    no context-dependent models: every phone said by its base phone
//   --inner-contexts-only context-dependent models inside words only: a word's first and last
//                         phone said by its base phone
//   --context-mixtures=N  mixtures per state of a context-dependent model (default 16)
//   --context-share=F     the weight of a context-dependent model's own senones in its states;
//                         the base phone's senone has the rest (default 1)
//   --residual-scale=F    the share of the map's unexplained variance added to the mixtures
//                         (default 1)
//   --noisy-share=F, --room-share=F
//                         that share of each state's draws goes through the map from the Sphinx
//                         features of the bridge's recordings as recorded to the engine's of
//                         their copies under noise (in a room), each draw with the variance its map
//                         leaves (default 0: every draw through the map between the front ends)
//   --near-vowels-either-way
//                         the vowel of the NEAR words said either way before r (ih r and iy r),
//                         see lexicon.h
//   --babble-share=F      that share of each state's draws goes through the map from the
//                         bridge's recordings as recorded to copies of a third of them under
//                         babble of its own voices at 10-30 dB (copies the map between the front
//                         ends does not learn from; default 0)
//   --noise-share=F       that share of each state's draws is put under white noise or babble
//                         in the Sphinx features, where noise adds (see sphinx_noise.h), at a
//                         ratio to the speech drawn from --noise-snr=LOW,HIGH dB (default 10,30)
//
// The Sphinx model's front end (its feat.params) differs from the engine's, which is fixed: other
// filters, window, DCT scaling, deltas. Both front ends see the same synthetic speech (espeak-ng's
// training voices and festival's ked voice, as recorded, under noise and in rooms); an affine
// map from the Sphinx features to the engine's is learnt from those frames by least squares, and
// every senone's density is carried through it (see tools/engine_model/README.md). The synthetic
// speech decides only the map, never which sounds a phone makes: those stay the Sphinx model's.
// The output folder gets vryhmms.dll, dict.txt and bridge.txt (how much of each engine feature
// the map explains).
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/feature_extraction.h"
#include "engine/hmm_set.h"
#include "engine/speech_trim.h"
#include "tools/engine_model/model_writer.h"
#include "tools/engine_sphinx/feature_map.h"
#include "tools/engine_sphinx/lexicon.h"
#include "tools/engine_sphinx/model_import.h"
#include "tools/engine_sphinx/sphinx_front_end.h"
#include "tools/engine_sphinx/sphinx_model.h"
#include "tools/engine_trainer/corpus.h"
#include "tools/engine_trainer/perturb.h"

namespace {

using namespace tav::sphinx;

struct Options {
    std::string out;
    std::string sphinx = "/usr/share/pocketsphinx/model/en-us/en-us";
    std::string dictionary = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";
    std::string words;
    int bridge = 240;
    int mixtures = 32;
    int samples = 30000;
    int threads = 1;
    double residualScale = 1.0;
    bool contexts = true;      // context-dependent models inside words
    bool edgeContexts = true;  // and at their edges
    int contextMixtures = 16;
    double contextShare = 1.0;
    double noisyShare = 0, roomShare = 0;  // draws through the maps of those conditions
    double babbleShare = 0;                // and through the map of the copies under babble
    bool nearVowels = false;
    double noiseShare = 0;  // draws under noise, added in the Sphinx features
    double noiseSnrLow = 10, noiseSnrHigh = 30;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto text = [&a](const char* key, std::string* v) {
            const std::string k = std::string(key) + "=";
            if (a.rfind(k, 0) != 0) return false;
            *v = a.substr(k.size());
            return !v->empty();
        };
        auto number = [&a](const char* key, int lo, int hi, int* v) {
            const std::string k = std::string(key) + "=";
            if (a.rfind(k, 0) != 0) return false;
            char* end = nullptr;
            const long n = std::strtol(a.c_str() + k.size(), &end, 10);
            if (*end != 0 || n < lo || n > hi) return false;
            *v = static_cast<int>(n);
            return true;
        };
        if (a.empty()) return false;
        if (a == "--base-phones-only") {
            o->contexts = false;
            continue;
        }
        if (a == "--near-vowels-either-way") {
            o->nearVowels = true;
            continue;
        }
        if (a == "--inner-contexts-only") {
            o->edgeContexts = false;
            continue;
        }
        for (auto [key, value] : {std::pair{"--noisy-share=", &o->noisyShare},
                                  std::pair{"--room-share=", &o->roomShare},
                                  std::pair{"--babble-share=", &o->babbleShare},
                                  std::pair{"--noise-share=", &o->noiseShare}}) {
            const size_t k = std::strlen(key);
            if (a.compare(0, k, key) != 0) continue;
            char* end = nullptr;
            *value = std::strtod(a.c_str() + k, &end);
            if (*end != 0 || !(*value >= 0) || *value >= 0.9) return false;
        }
        if (a.rfind("--noisy-share=", 0) == 0 || a.rfind("--room-share=", 0) == 0 ||
            a.rfind("--babble-share=", 0) == 0 || a.rfind("--noise-share=", 0) == 0)
            continue;
        if (a.rfind("--noise-snr=", 0) == 0) {
            if (std::sscanf(a.c_str() + 12, "%lf,%lf", &o->noiseSnrLow, &o->noiseSnrHigh) != 2 ||
                !(o->noiseSnrLow <= o->noiseSnrHigh) || o->noiseSnrLow < SphinxNoise::kLowestSnr ||
                o->noiseSnrHigh > SphinxNoise::kHighestSnr)
                return false;
            continue;
        }
        if (a.rfind("--context-share=", 0) == 0) {
            char* end = nullptr;
            o->contextShare = std::strtod(a.c_str() + 16, &end);
            if (*end != 0 || !(o->contextShare > 0) || o->contextShare > 1) return false;
            continue;
        }
        if (a.rfind("--residual-scale=", 0) == 0) {
            char* end = nullptr;
            o->residualScale = std::strtod(a.c_str() + 17, &end);
            if (*end != 0 || !(o->residualScale >= 0) || o->residualScale > 4) return false;
            continue;
        }
        if (a[0] != '-') {
            if (!o->out.empty()) return false;
            o->out = a;
        } else if (!text("--sphinx", &o->sphinx) && !text("--dictionary", &o->dictionary) &&
                   !text("--words", &o->words) && !number("--bridge", 20, 5000, &o->bridge) &&
                   !number("--mixtures", 1, 256, &o->mixtures) &&
                   !number("--context-mixtures", 1, 256, &o->contextMixtures) &&
                   !number("--samples", 1000, 1000000, &o->samples) &&
                   !number("--threads", 1, 16, &o->threads)) {
            return false;
        }
    }
    // The conditions' draws come first and the rest go through the map between the front ends,
    // so their shares together must leave some.
    const double conditioned = o->noisyShare + o->roomShare + o->babbleShare + o->noiseShare;
    return !o->out.empty() && (o->mixtures & (o->mixtures - 1)) == 0 &&
           (o->contextMixtures & (o->contextMixtures - 1)) == 0 && conditioned < 1;
}

// The words of the recordings of people kept for testing (ALSA's speaker test: "Front Left",
// "Rear Center", "Side Right", ...), which the dictionary must hold to score them.
const std::vector<std::string>& RecordedWords() {
    static const std::vector<std::string> words = {"front",  "rear", "side",
                                                   "center", "left", "right"};
    return words;
}

// A recording as a microphone gives it: the speech at a random level with faint background on
// both sides; `power` is that of the speech at its level.
std::vector<int16_t> InBackground(const std::vector<int16_t>& speech, std::mt19937& rng,
                                  double* power) {
    std::uniform_real_distribution<double> gain(0.3, 1.0), faint(15.0, 80.0);
    const double g = gain(rng);
    *power = tav::trainer::Power(speech) * g * g;
    std::normal_distribution<double> background(0, faint(rng));
    std::vector<int16_t> out;
    auto put = [&](double v) {
        out.push_back(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
    };
    for (int i = 0; i < 8000; ++i) put(background(rng));
    for (int16_t s : speech) put(s * g + background(rng));
    for (int i = 0; i < 8000; ++i) put(background(rng));
    return out;
}

// The bridge: synthetic recordings of sentences over the test vocabulary, spoken by espeak-ng's
// training voices and festival's diphone voice ked (never a voice of the tuning or held-out sets),
// each as recorded, under white noise or low rumble at 10-30 dB and in a room.
struct Bridge {
    std::vector<std::vector<int16_t>> recordings;
    // Recordings of the same speech: as recorded, then under noise or in a room.
    std::vector<std::pair<size_t, size_t>> noisy, rooms, babbled;
    std::vector<size_t> asRecorded;  // the recordings as recorded
    std::vector<int16_t> babble;     // four of the bridge's sentences, summed
    // The recordings the map between the front ends learns from: all but the babble copies,
    // which only teach the map of the noisy copies.
    size_t betweenFrontEnds = 0;
};

// A third of the bridge's recordings as recorded again under babble of four other sentences of
// its own voices, at 10-30 dB. `speech` and `powers` are those of the recordings as recorded, in
// their order.
void AddBabbleCopies(const std::vector<std::vector<int16_t>>& speech,
                     const std::vector<double>& powers, Bridge* b) {
    std::mt19937 rng(66);
    std::uniform_real_distribution<double> snr(10.0, 30.0);
    const size_t n = b->asRecorded.size();
    for (size_t k = 0; k < n / 3 && n > 1; ++k) {
        const size_t which = (k * 7) % n;
        const size_t at = b->asRecorded[which];
        std::vector<const std::vector<int16_t>*> talkers;
        for (size_t t = 1; talkers.size() < 4 && t < speech.size(); ++t) {
            const auto& other = speech[(which * 13 + t * 29) % speech.size()];
            if (&other != &speech[which] && other.size() >= 3200) talkers.push_back(&other);
        }
        b->recordings.push_back(tav::trainer::AddNoise(b->recordings[at], powers[which], snr(rng),
                                                       tav::trainer::NoiseKind::kBabble, talkers,
                                                       rng));
        b->babbled.push_back({at, b->recordings.size() - 1});
    }
}

Bridge BridgeSpeech(int count, bool babble, const std::string& work) {
    using namespace tav::trainer;
    const auto& vocab = Vocabulary();
    std::mt19937 rng(65);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        std::string text;
        for (int s = 0; s < 3; ++s) {
            const int n = 3 + static_cast<int>(rng() % 4);
            for (int k = 0; k < n; ++k)
                text += vocab[rng() % vocab.size()] + (k + 1 < n ? " " : ". ");
        }
        texts.push_back(text);
    }
    std::vector<std::vector<int16_t>> speech(texts.size());
    std::vector<std::string> festival;
    std::vector<size_t> festivalOf;
    const std::vector<double> stretches = {0.85, 1.0, 1.2};
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i % 3 == 2 && HaveFestival()) {
            festival.push_back(texts[i]);
            festivalOf.push_back(i);
            continue;
        }
        const auto& voices = TrainingVoices();
        const auto& speeds = TrainingSpeeds();
        speech[i] = Synthesize(texts[i], voices[i % voices.size()],
                               speeds[(i / voices.size() + i) % speeds.size()], work);
    }
    for (size_t r = 0; r < stretches.size(); ++r) {
        std::vector<std::string> part;
        std::vector<size_t> where;
        for (size_t k = r; k < festival.size(); k += stretches.size()) {
            part.push_back(festival[k]);
            where.push_back(festivalOf[k]);
        }
        if (part.empty()) continue;
        auto spoken = SynthesizeFestival(part, "ked", stretches[r], work);
        for (size_t k = 0; k < spoken.size() && k < where.size(); ++k) speech[where[k]] = spoken[k];
    }
    Bridge b;
    auto& recordings = b.recordings;
    std::vector<double> powers;  // of each recording as recorded
    std::uniform_real_distribution<double> snr(10.0, 30.0), rt60(0.2, 0.8), dtr(-2.0, 10.0);
    for (size_t i = 0; i < speech.size(); ++i) {
        if (speech[i].size() < 3200) continue;
        double power = 0;
        const auto clean = InBackground(speech[i], rng, &power);
        recordings.push_back(clean);
        const size_t at = recordings.size() - 1;
        b.asRecorded.push_back(at);
        powers.push_back(power);
        if (i % 3 == 0) {
            recordings.push_back(AddNoise(clean, power, snr(rng),
                                          i % 2 ? NoiseKind::kWhite : NoiseKind::kRumble, {}, rng));
            b.noisy.push_back({at, recordings.size() - 1});
        } else if (i % 3 == 1) {
            Perturbation room;
            room.rt60 = rt60(rng);
            room.directToReverberantDb = dtr(rng);
            room.roomSeed = static_cast<unsigned>(rng());
            const auto wet = Perturb(speech[i], room, work);
            if (!wet.empty()) {
                recordings.push_back(InBackground(wet, rng, &power));
                b.rooms.push_back({at, recordings.size() - 1});
            }
        }
    }
    // Babble of the bridge's own voices: four sentences spoken in turn by its voices, summed.
    std::vector<double> sum;
    for (size_t t = 0; t < 4 && t < speech.size(); ++t) {
        const auto& talker = speech[(t * 37 + 5) % speech.size()];
        if (talker.size() > sum.size()) sum.resize(talker.size(), 0.0);
        for (size_t k = 0; k < talker.size(); ++k) sum[k] += talker[k];
    }
    for (double v : sum)
        b.babble.push_back(static_cast<int16_t>(std::clamp(v * 0.5, -32768.0, 32767.0)));
    b.betweenFrontEnds = recordings.size();
    if (babble) {
        std::vector<std::vector<int16_t>> spoken;
        for (const auto& s : speech)
            if (s.size() >= 3200) spoken.push_back(s);
        AddBabbleCopies(spoken, powers, &b);
    }
    return b;
}

// Learns the map from the Sphinx features (Sphinx order) of the first recording of each pair to
// the engine's (engine order) of the second, each levelled first as the engine levels what it
// scores: of the same recording, the map between the two front ends; of a recording and its copy
// under noise or in a room, how that condition moves the engine's view of what the Sphinx model
// sees as recorded. The sums of every pair are merged in the pairs' order, so the map is the same
// whatever the thread count.
bool LearnMap(const std::vector<std::vector<int16_t>>& recordings,
              const std::vector<std::pair<size_t, size_t>>& pairs, const FrontEnd& frontEnd,
              int threads, LinearMap* map, double* frames) {
    std::vector<MapEstimator> parts(pairs.size(), MapEstimator(39, 39));
    std::atomic<size_t> next{0};
    auto levelled = [&recordings](size_t i) {
        std::vector<int16_t> pcm = recordings[i];
        tav::engine::NormaliseLevel(pcm.data(), static_cast<int32_t>(pcm.size()));
        return pcm;
    };
    auto work = [&] {
        for (size_t i; (i = next++) < pairs.size();) {
            const auto from = levelled(pairs[i].first);
            tav::engine::WaveRecord w;
            w.samples = levelled(pairs[i].second);
            w.sampleCount = static_cast<int32_t>(w.samples.size());
            const auto x = tav::engine::ComputeFeatures(w, true);
            const auto y = frontEnd.Compute(from);
            for (int r = 0; r < std::min(x.rows, y.rows); ++r) parts[i].Add(y.row(r), x.row(r));
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    MapEstimator all(39, 39);
    for (const auto& part : parts) all.Merge(part);
    *frames = all.frames();
    return all.Solve(1e-6, map);
}

std::vector<std::string> ReadWords(const std::string& path) {
    std::vector<std::string> words;
    std::ifstream in(path);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: %s <output folder> [--sphinx=<folder>] [--dictionary=<file>] "
                     "[--words=<file>] [--bridge=N] [--mixtures=N] [--samples=N] [--threads=N] "
                     "[--base-phones-only | --inner-contexts-only] [--context-mixtures=N] "
                     "[--context-share=F] [--residual-scale=F] [--noisy-share=F] "
                     "[--room-share=F]\n",
                     argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Model model;
    std::string error;
    if (!LoadModel(opt.sphinx, &model, &error)) {
        std::fprintf(stderr, "cannot read the Sphinx model: %s\n", error.c_str());
        return 1;
    }
    FrontEndParams params;
    if (!FrontEndFromFeatParams(model.featParams, &params, &error)) {
        std::fprintf(stderr, "cannot compute the Sphinx model's features: %s\n", error.c_str());
        return 1;
    }
    auto cmu = ReadCmuDictionary(opt.dictionary);
    if (opt.nearVowels) cmu = NearVowelsEitherWay(cmu);
    if (cmu.empty()) {
        std::fprintf(stderr, "cannot read the dictionary %s\n", opt.dictionary.c_str());
        return 1;
    }
    if (!tav::trainer::HaveEspeak()) {
        std::fprintf(stderr, "espeak-ng is needed to speak the bridge between the front ends\n");
        return 1;
    }
    ::mkdir(opt.out.c_str(), 0755);

    const Bridge bridge = BridgeSpeech(opt.bridge, opt.babbleShare > 0, opt.out);
    const auto& recordings = bridge.recordings;
    std::remove((opt.out + "/synth.wav").c_str());
    const FrontEnd frontEnd(params);
    LinearMap map;
    double frames = 0;
    std::vector<std::pair<size_t, size_t>> same;
    for (size_t i = 0; i < bridge.betweenFrontEnds; ++i) same.push_back({i, i});
    if (!LearnMap(recordings, same, frontEnd, opt.threads, &map, &frames)) {
        std::fprintf(stderr, "the map between the front ends cannot be learnt\n");
        return 1;
    }
    std::vector<Condition> conditions;
    for (const auto& [pairs, share] :
         {std::pair{&bridge.noisy, opt.noisyShare}, std::pair{&bridge.rooms, opt.roomShare},
          std::pair{&bridge.babbled, opt.babbleShare}}) {
        if (share <= 0) continue;
        Condition c;
        double n = 0;
        if (!LearnMap(recordings, *pairs, frontEnd, opt.threads, &c.map, &n)) {
            std::fprintf(stderr, "the map of a recording condition cannot be learnt\n");
            return 1;
        }
        c.share = share;
        conditions.push_back(c);
    }
    SphinxNoise noise;
    if (opt.noiseShare > 0) {
        std::vector<double> cmninit;
        const auto it = model.featParams.find("cmninit");
        if (it != model.featParams.end()) {
            std::stringstream in(it->second);
            for (std::string v; std::getline(in, v, ',');) cmninit.push_back(std::atof(v.c_str()));
        }
        std::vector<std::vector<int16_t>> clean;
        for (size_t i : bridge.asRecorded) {
            clean.push_back(recordings[i]);
            tav::engine::NormaliseLevel(clean.back().data(),
                                        static_cast<int32_t>(clean.back().size()));
        }
        if (!noise.Build(frontEnd, cmninit, clean, bridge.babble, &error)) {
            std::fprintf(stderr, "the noise cannot be added: %s\n", error.c_str());
            return 1;
        }
        // A typical utterance: a quarter silence, the rest the speech phones' senones alike.
        std::vector<WeightedSenone> typical;
        const ModelDefinition& d = model.mdef;
        const int sil = d.BasePhone("SIL");
        int speechPhones = 0;
        for (int p = 0; p < static_cast<int>(d.basePhones.size()); ++p)
            speechPhones += !d.phones[p].filler && p != sil;
        for (int p = 0; p < static_cast<int>(d.basePhones.size()); ++p) {
            if (d.phones[p].filler && p != sil) continue;
            const double share = p == sil ? 0.25 : 0.75 / speechPhones;
            for (int senone : d.phones[p].senones)
                typical.push_back(
                    {senone, share / static_cast<double>(d.phones[p].senones.size())});
        }
        std::mt19937 rng(68);
        const auto draws = SampleSphinxFeatures(model, typical, 6000, 1e-4f, rng);
        std::vector<std::vector<float>> utterance;
        for (size_t k = 0; k + 39 <= draws.size(); k += 39)
            utterance.emplace_back(draws.begin() + static_cast<long>(k),
                                   draws.begin() + static_cast<long>(k + 39));
        noise.LearnMeanShift(utterance);
        Condition c;
        c.map = map;
        c.share = opt.noiseShare;
        c.noise = {&noise, opt.noiseSnrLow, opt.noiseSnrHigh};
        conditions.push_back(c);
    }
    std::fprintf(stderr, "map learnt from %zu recordings\n", bridge.betweenFrontEnds);

    // The dictionary's pronunciations, then the models that say them: the base phones, and with
    // contexts every context-dependent model a pronunciation names that the Sphinx model has.
    std::vector<std::string> words = tav::trainer::Vocabulary();
    words.insert(words.end(), RecordedWords().begin(), RecordedWords().end());
    if (!opt.words.empty()) {
        const auto more = ReadWords(opt.words);
        words.insert(words.end(), more.begin(), more.end());
    }
    std::vector<Unit> units = BaseUnits(model);
    std::map<std::string, int> phoneSet;
    for (size_t u = 0; u < units.size(); ++u) phoneSet[units[u].name] = static_cast<int>(u);
    std::vector<std::string> missing;
    const auto prons = Pronunciations(words, cmu, tav::trainer::WeakForms(), phoneSet, &missing);
    for (const auto& w : missing) std::fprintf(stderr, "no pronunciation of %s\n", w.c_str());
    if (opt.contexts) {
        std::map<std::string, bool> named;
        for (const auto& p : prons)
            for (const auto& name : ContextNames(p.phones)) {
                if (phoneSet.count(name) || named.count(name)) continue;
                const bool inner =
                    name.find('-') != std::string::npos && name.find('+') != std::string::npos;
                if (!inner && !opt.edgeContexts) continue;
                Unit u;
                named[name] = ContextUnit(model, name, opt.contextShare, &u);
                if (named[name]) units.push_back(std::move(u));
            }
    }

    ImportOptions io;
    io.mixtures = opt.mixtures;
    io.contextMixtures = opt.contextMixtures;
    io.samples = opt.samples;
    io.threads = opt.threads;
    io.residualScale = opt.residualScale;
    ImportedModel imported;
    if (!ImportModel(model, map, units, io, &imported, &error, conditions)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!tav::tools::SaveModelFile(opt.out + "/vryhmms.dll", imported.desc)) {
        std::fprintf(stderr, "cannot write %s/vryhmms.dll\n", opt.out.c_str());
        return 1;
    }
    std::ofstream(opt.out + "/dict.txt")
        << DictionaryText(prons, imported.modelIndex, opt.contexts);

    std::ostringstream report;
    report << "Map from the Sphinx model's features to the engine's, learnt from "
           << bridge.betweenFrontEnds << " recordings (" << static_cast<long>(frames)
           << " frames):\n";
    const char* groups[] = {"cepstrum", "delta", "acceleration"};
    for (int d = 0; d < 39; ++d) {
        char line[160];
        std::snprintf(line, sizeof line, "%-12s %-3s variance %8.3f unexplained %7.3f (%4.1f %%)\n",
                      groups[d / 13],
                      d % 13 == 12 ? "c0" : ("c" + std::to_string(d % 13 + 1)).c_str(),
                      map.variance[d], map.residual[d], 100.0 * (1 - map.Explained(d)));
        report << line;
    }
    std::ofstream(opt.out + "/bridge.txt") << report.str();
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%zu models, %zu states, %zu dictionary entries in %.0f s\n",
                 imported.desc.models.size(), imported.desc.states.size(), prons.size(), secs);
    return 0;
}
