#pragma once
// Flat-start training of monophone HMMs with Viterbi re-estimation, on the engine's own features,
// network builder and decoder.
#include <map>
#include <string>
#include <vector>

#include "engine/feature_extraction.h"
#include "tools/engine_model/model_writer.h"

namespace tav::trainer {

struct Utterance {
    engine::FeatureMatrix features;
    std::vector<std::string> words;  // upper case
    // Spoken by a festival voice: aligned with festival's own pronunciations where the trainer has
    // them (festival and espeak-ng pronounce some words differently).
    bool festival = false;
    // The phones (model names) each word was spoken with, as the synthesizer reports them; empty,
    // or empty for a word, or with a phone the model set lacks: the lexicon's pronunciation.
    std::vector<std::vector<std::string>> said;
};

class Trainer {
  public:
    // Phones per word (model names of PhoneModelName); every word of every utterance needs one.
    // `varianceFloor`: the floor of every variance as a share of the global variance of its
    // dimension. `threads`: how many threads align the corpus in each round.
    explicit Trainer(const std::map<std::string, std::vector<std::string>>& lexicon,
                     double varianceFloor = 0.1, int threads = 1);

    // A floor of its own for the variances of the deltas and accelerations (feature columns 13-38),
    // as a share of their global variance; by default they take the floor of the cepstra.
    void SetDynamicVarianceFloor(double share) { dynamicFloor_ = share; }

    // Pronunciations of festival's voices (model names of PhoneModelName) for the words where they
    // differ from the lexicon; used to align the utterances marked `festival` only.
    void SetFestivalLexicon(const std::map<std::string, std::vector<std::string>>& lexicon) {
        festivalLexicon_ = lexicon;
    }

    // Further pronunciations of words (model names of PhoneModelName, upper-case words), the weak
    // forms of running speech: the alignment of every round after the flat start may take them in
    // place of the lexicon's, so that reduced vowels train the phones they are said with.
    void SetWeakForms(const std::map<std::string, std::vector<std::vector<std::string>>>& forms) {
        weakForms_ = forms;
    }

    // Flat start, then rounds of Viterbi re-estimation; the mixtures of every state are doubled
    // before each round listed in splitBefore.
    void Train(const std::vector<Utterance>& corpus, int rounds,
               const std::vector<int>& splitBefore = {});
    const tools::ModelFileDesc& desc() const { return desc_; }
    // Word -> model indices, for form files.
    std::map<std::string, std::vector<int>> Dictionary() const;

  private:
    struct Stats {
        double n = 0;
        std::array<double, 39> sum{}, sq{};
        void Add(const float* x) {
            n += 1;
            for (int d = 0; d < 39; ++d) {
                sum[d] += x[d];
                sq[d] += static_cast<double>(x[d]) * x[d];
            }
        }
        void Merge(const Stats& o) {
            n += o.n;
            for (int d = 0; d < 39; ++d) {
                sum[d] += o.sum[d];
                sq[d] += o.sq[d];
            }
        }
    };
    std::vector<int> WordModels(const std::string& word, bool festival = false) const;
    // The models of `phones`; false when the model set lacks one of them or there are none.
    bool PhoneModels(const std::vector<std::string>& phones, std::vector<int>* models) const;
    using StateStats = std::vector<Stats>;  // per mixture
    void Estimate(const std::vector<StateStats>& stats, const std::vector<double>& selfLoops);
    void Split();
    int BestMixture(int state, const float* x) const;

    std::map<std::string, std::vector<std::string>> lexicon_, festivalLexicon_;
    std::map<std::string, std::vector<std::vector<std::string>>> weakForms_;
    std::vector<std::string> phones_;  // model names, index = model index (0 sil, 1 sp)
    std::map<std::string, int> phoneIndex_;
    double varianceFloor_;
    double dynamicFloor_ = -1;  // < 0: varianceFloor_
    int threads_;
    std::array<double, 39> floor_{};

    tools::ModelFileDesc desc_;
};

}  // namespace tav::trainer
