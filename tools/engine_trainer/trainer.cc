#include "tools/engine_trainer/trainer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "engine/hmm_set.h"
#include "engine/recognition_network.h"
#include "engine/viterbi_decoder.h"

namespace tav::trainer {

using engine::FeatureMatrix;

namespace {
constexpr int kSil = 0, kSp = 1;
// State of model m, emitting state s (0-2): sil owns 0-2, phone k (from 2) owns 3k-3 .. 3k-1; the
// short pause uses the middle silence state.
int StateOf(int model, int s) {
    if (model == kSp) return 1;
    if (model == kSil) return s;
    return 3 * (model - 1) + s;
}
}  // namespace

// The variance floor is a share of the global variance of each dimension (a tenth by default). A
// broad floor keeps states that are far from a frame from scoring it extremely low, so that the
// mean state score of a frame stays near the scores of plausible phones and a phone aligned with
// the wrong speech scores low against it.
Trainer::Trainer(const std::map<std::string, std::vector<std::string>>& lexicon,
                 double varianceFloor, int threads)
    : lexicon_(lexicon), varianceFloor_(varianceFloor), threads_(std::max(1, threads)) {
    phones_ = {"sil", "sp"};
    for (const auto& [word, phones] : lexicon_)
        for (const auto& p : phones)
            if (!phoneIndex_.count(p) && p != "sil" && p != "sp") {
                phoneIndex_[p] = static_cast<int>(phones_.size());
                phones_.push_back(p);
            }
    phoneIndex_["sil"] = kSil;
    phoneIndex_["sp"] = kSp;
}

std::vector<int> Trainer::WordModels(const std::string& word, bool festival) const {
    std::vector<int> out;
    if (festival) {
        // Only phones the lexicon has: the model set is that of the lexicon.
        auto it = festivalLexicon_.find(word);
        if (it != festivalLexicon_.end() &&
            std::all_of(it->second.begin(), it->second.end(),
                        [&](const std::string& p) { return phoneIndex_.count(p) > 0; })) {
            for (const auto& p : it->second) out.push_back(phoneIndex_.at(p));
            return out;
        }
    }
    auto it = lexicon_.find(word);
    if (it == lexicon_.end()) return out;
    for (const auto& p : it->second) out.push_back(phoneIndex_.at(p));
    return out;
}

bool Trainer::PhoneModels(const std::vector<std::string>& phones, std::vector<int>* models) const {
    models->clear();
    for (const auto& p : phones) {
        const auto it = phoneIndex_.find(p);
        if (it == phoneIndex_.end() || it->second == kSil || it->second == kSp) return false;
        models->push_back(it->second);
    }
    return !models->empty();
}

std::map<std::string, std::vector<int>> Trainer::Dictionary() const {
    std::map<std::string, std::vector<int>> d;
    for (const auto& [word, phones] : lexicon_) d[word] = WordModels(word);
    return d;
}

void Trainer::Estimate(const std::vector<StateStats>& stats, const std::vector<double>& selfLoops) {
    const int models = static_cast<int>(phones_.size());
    const auto previous = desc_.states;
    desc_ = tools::ModelFileDesc();
    desc_.named = true;
    desc_.states.resize(3 * (models - 1));
    for (size_t s = 0; s < desc_.states.size(); ++s) {
        const StateStats& mixtures = stats[s];
        double total = 0;
        for (const Stats& st : mixtures) total += st.n;
        auto& out = desc_.states[s];
        for (size_t k = 0; k < mixtures.size(); ++k) {
            const Stats& st = mixtures[k];
            if (st.n < 4 && s < previous.size() && k < previous[s].means.size()) {
                // Too few frames: keep the previous estimate of this component, at a small weight.
                out.weights.push_back(0.01f);
                out.means.push_back(previous[s].means[k]);
                out.variances.push_back(previous[s].variances[k]);
                continue;
            }
            std::array<float, 39> mean{}, var{};
            for (int d = 0; d < 39; ++d) {
                const double m = st.n > 0 ? st.sum[d] / st.n : 0;
                const double v = st.n > 1 ? st.sq[d] / st.n - m * m : floor_[d] * 10;
                mean[d] = static_cast<float>(m);
                var[d] = static_cast<float>(std::max(v, floor_[d]));
            }
            out.weights.push_back(
                static_cast<float>(total > 0 ? std::max(st.n / total, 0.01) : 1.0));
            out.means.push_back(mean);
            out.variances.push_back(var);
        }
    }
    for (int m = 0; m < models; ++m) {
        tools::ModelDesc ms;
        ms.name = phones_[m];
        ms.states = {StateOf(m, 0), StateOf(m, 1), StateOf(m, 2)};
        if (m == kSp) {
            ms.transition = static_cast<int>(desc_.transitions.size());
            desc_.transitions.push_back(tools::TeeModel(0.5f, 0.5f));
        } else {
            ms.transition = static_cast<int>(desc_.transitions.size());
            desc_.transitions.push_back(tools::LeftToRight(static_cast<float>(selfLoops[m])));
        }
        desc_.models.push_back(ms);
    }
}

void Trainer::Split() {
    for (auto& st : desc_.states) {
        tools::ModelStateDesc next;
        for (size_t k = 0; k < st.means.size(); ++k)
            for (float sign : {-1.0f, 1.0f}) {
                auto mean = st.means[k];
                for (int d = 0; d < 39; ++d) mean[d] += sign * 0.2f * std::sqrt(st.variances[k][d]);
                next.weights.push_back(st.weights[k] / 2);
                next.means.push_back(mean);
                next.variances.push_back(st.variances[k]);
            }
        st = next;
    }
}

int Trainer::BestMixture(int state, const float* x) const {
    const auto& st = desc_.states[state];
    int best = 0;
    double bestScore = -1e300;
    for (size_t k = 0; k < st.means.size(); ++k) {
        double g = std::log(std::max(st.weights[k], 1e-6f));
        for (int d = 0; d < 39; ++d) {
            const double diff = x[d] - st.means[k][d];
            g -= 0.5 * (diff * diff / st.variances[k][d] + std::log(st.variances[k][d]));
        }
        if (g > bestScore) {
            bestScore = g;
            best = static_cast<int>(k);
        }
    }
    return best;
}

void Trainer::Train(const std::vector<Utterance>& corpus, int rounds,
                    const std::vector<int>& splitBefore) {
    const int models = static_cast<int>(phones_.size());
    const size_t stateCount = 3 * (models - 1);
    Stats global;
    for (const auto& u : corpus)
        for (int t = 0; t < u.features.rows; ++t) global.Add(u.features.row(t));
    for (int d = 0; d < 39; ++d) {
        const double m = global.sum[d] / global.n;
        const double share = d >= 13 && dynamicFloor_ >= 0 ? dynamicFloor_ : varianceFloor_;
        floor_[d] = std::max(1e-4, share * (global.sq[d] / global.n - m * m));
    }

    // Flat start: every utterance split evenly over the states of its phone sequence.
    std::vector<StateStats> stats(stateCount, StateStats(1));
    std::vector<double> selfLoops(models, 0.6);
    for (const auto& u : corpus) {
        std::vector<int> seq = {StateOf(kSil, 0), StateOf(kSil, 1), StateOf(kSil, 2)};
        for (size_t i = 0; i < u.words.size(); ++i) {
            std::vector<int> said;
            const bool own = i < u.said.size() && PhoneModels(u.said[i], &said);
            for (int m : own ? said : WordModels(u.words[i], u.festival))
                for (int s = 0; s < 3; ++s) seq.push_back(StateOf(m, s));
        }
        for (int s = 0; s < 3; ++s) seq.push_back(StateOf(kSil, s));
        const int T = u.features.rows;
        if (T < static_cast<int>(seq.size())) continue;
        for (int t = 0; t < T; ++t)
            stats[seq[static_cast<size_t>(t) * seq.size() / T]][0].Add(u.features.row(t));
    }
    Estimate(stats, selfLoops);

    std::vector<engine::PronunciationEntry> prons, festivalProns;
    for (const auto& [word, phones] : lexicon_) {
        prons.push_back({word, WordModels(word)});
        festivalProns.push_back({word, WordModels(word, true)});
        const auto weak = weakForms_.find(word);
        if (weak == weakForms_.end()) continue;
        for (const auto& form : weak->second) {
            if (!std::all_of(form.begin(), form.end(),
                             [&](const std::string& p) { return phoneIndex_.count(p) > 0; }))
                continue;
            engine::PronunciationEntry entry{word, {}};
            for (const auto& p : form) entry.models.push_back(phoneIndex_.at(p));
            prons.push_back(entry);
            festivalProns.push_back(entry);
        }
    }

    for (int round = 0; round < rounds; ++round) {
        if (std::find(splitBefore.begin(), splitBefore.end(), round) != splitBefore.end()) Split();
        const size_t mixtures = desc_.states[0].means.size();
        const std::string bytes = tools::WriteModelFile(desc_);
        engine::HmmSet set;
        if (set.LoadFromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size()) != engine::ModelLoadResult::kOk)
            return;
        // The utterances are aligned by `threads_` workers, utterance u by worker u % threads_;
        // their sums are added in worker order, so a run gives the same model every time. The HMM
        // set keeps the scores of the frame being decoded, so every worker has a copy of its own.
        struct Partial {
            std::vector<StateStats> stats;
            std::vector<double> frames, visits;
            double total = 0;
            int aligned = 0;
        };
        std::vector<Partial> parts(static_cast<size_t>(threads_));
        auto work = [&](int worker) {
            Partial& p = parts[static_cast<size_t>(worker)];
            p.stats.assign(stateCount, StateStats(mixtures));
            p.frames.assign(models, 0);
            p.visits.assign(models, 0);
            engine::HmmSet own;
            if (worker > 0 &&
                own.LoadFromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size()) != engine::ModelLoadResult::kOk)
                return;
            engine::HmmSet* models = worker > 0 ? &own : &set;
            engine::Decoder decoder;
            for (size_t k = static_cast<size_t>(worker); k < corpus.size();
                 k += static_cast<size_t>(threads_)) {
                const Utterance& u = corpus[k];
                engine::RecognitionNetwork net;
                const auto& lexiconProns = u.festival ? festivalProns : prons;
                if (u.said.empty()) {
                    net.AddWordNetwork(u.words, static_cast<int>(u.words.size()), lexiconProns,
                                       kSil, kSp);
                } else {
                    // The words as the synthesizer said them; a word it said otherwise elsewhere
                    // in the utterance may take either, one without its own phones the lexicon's.
                    std::vector<engine::PronunciationEntry> own;
                    std::vector<int> models;
                    for (size_t i = 0; i < u.words.size(); ++i)
                        if (i < u.said.size() && PhoneModels(u.said[i], &models) &&
                            std::none_of(own.begin(), own.end(),
                                         [&](const engine::PronunciationEntry& e) {
                                             return e.word == u.words[i] && e.models == models;
                                         }))
                            own.push_back({u.words[i], models});
                    for (const auto& word : u.words)
                        if (std::none_of(own.begin(), own.end(),
                                         [&](const engine::PronunciationEntry& e) {
                                             return e.word == word;
                                         }))
                            for (const auto& entry : lexiconProns)
                                if (entry.word == word) own.push_back(entry);
                    net.AddWordNetwork(u.words, static_cast<int>(u.words.size()), own, kSil, kSp);
                }
                decoder.SetNetwork(&net);
                decoder.SetHmmSet(models);
                if (!decoder.Prepare(u.features.rows) ||
                    !decoder.Decode(u.features, u.features.rows))
                    continue;
                // Only alignments that reach the end of the sentence are used.
                const auto a = decoder.Traceback(net.startNodes()[0], net.endNodes()[0]);
                decoder.Reset();
                if (!a || a->empty() || a->back().modelIndex != kSil) continue;
                ++p.aligned;
                p.total += a->back().pathScore / u.features.rows;
                int prevCode = -1;
                for (int t = 0; t < u.features.rows; ++t) {
                    const int code = (*a)[t].stateCode;
                    const int m = code / 10, s = code % 10 - 2;
                    const int state = StateOf(m, s);
                    p.stats[state][BestMixture(state, u.features.row(t))].Add(u.features.row(t));
                    p.frames[m] += 1;
                    if (code != prevCode) p.visits[m] += 1;
                    prevCode = code;
                }
            }
        };
        std::vector<std::thread> workers;
        for (int w = 1; w < threads_; ++w) workers.emplace_back(work, w);
        work(0);
        for (auto& w : workers) w.join();
        std::vector<StateStats> next(stateCount, StateStats(mixtures));
        std::vector<double> frames(models, 0), visits(models, 0);
        double total = 0;
        int aligned = 0;
        for (const Partial& p : parts) {
            for (size_t s = 0; s < stateCount; ++s)
                for (size_t k = 0; k < mixtures; ++k) next[s][k].Merge(p.stats[s][k]);
            for (int m = 0; m < models; ++m) {
                frames[m] += p.frames[m];
                visits[m] += p.visits[m];
            }
            total += p.total;
            aligned += p.aligned;
        }
        for (int m = 0; m < models; ++m)
            if (frames[m] > 0) selfLoops[m] = std::clamp(1.0 - visits[m] / frames[m], 0.1, 0.95);
        Estimate(next, selfLoops);
        std::fprintf(stderr,
                     "round %d: %d utterances aligned, mean log-likelihood per frame %.2f\n",
                     round + 1, aligned, aligned ? total / aligned : 0.0);
    }
}

}  // namespace tav::trainer
