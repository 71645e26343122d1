#pragma once
// Log-likelihoods of Sphinx features in the model's senones, every density of every stream
// counted (pocketsphinx keeps only the best few of each codebook, which changes the sum little).
#include <vector>

#include "tools/engine_sphinx/sphinx_model.h"

namespace tav::sphinx {

class SenoneScorer {
  public:
    // Variances below `varianceFloor` are raised to it, as pocketsphinx does (-varfloor).
    explicit SenoneScorer(const Model& model, float varianceFloor = 1e-4f);
    // ln p(features | senone) for one frame of 3 x cepstra floats.
    double Score(const float* frame, int senone) const;
    // ln N(x | density) of one stream of one codebook.
    double Density(const float* x, int codebook, int stream, int density) const;

  private:
    const Model& m_;
    std::vector<float> invVar_;    // as the codebooks' variances, inverted after the floor
    std::vector<double> logNorm_;  // per codebook, stream and density
};

// The best path of free phone recognition over the base phones (three-state left-to-right
// phones with the model's transitions, a phone insertion penalty in nats): the base phone of
// every frame. A check that the model, its front end and their reading fit together.
std::vector<int> RecognisePhones(const Model& model, const SenoneScorer& scorer,
                                 const std::vector<const float*>& frames, double insertionPenalty);

}  // namespace tav::sphinx
