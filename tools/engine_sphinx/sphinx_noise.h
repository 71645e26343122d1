#pragma once
// Noise added to a Sphinx senone's draws where noise adds: in the power of each filter of the
// Sphinx front end. A draw (13 cepstra with their differences and second differences, the
// cepstra less the utterance's mean) is put back at the level of a typical utterance (the model's
// initial cepstral mean, -cmninit of feat.params), turned into the log energies of the filters it
// stands for (the inverse DCT of its unliftered cepstra), and a frame of noise is added to each
// filter's energy: white noise or babble, at a chosen ratio to the speech's power. The cepstra of
// the sum less the noisy utterance's mean are the draw under noise; its differences shrink where
// the noise rules the filter (each filter's share of the sum, the first-order change of the log of
// a sum), and the noise's own change from frame to frame is added to them. So the densities of
// recorded people under noise are made from the people's own, as parallel model combination makes
// them, not from synthetic speech; the synthetic speech sets only the level of the noise against
// the mean of the filters' log energies, and gives the babble.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/engine_sphinx/sphinx_front_end.h"

namespace tav::sphinx {

class SphinxNoise {
  public:
    enum Kind { kWhite, kBabble, kKinds };

    // `cmninit`: the model's initial cepstral mean (13 values). `recordings`: recordings of speech
    // at the level the engine scores them, whose speech power sets the noise's level against the
    // mean of their filters' log energies; `babble`: the same talkers' speech, summed, the babble
    // frames are taken from. False with a reason when something is missing.
    bool Build(const FrontEnd& frontEnd, const std::vector<double>& cmninit,
               const std::vector<std::vector<int16_t>>& recordings,
               const std::vector<int16_t>& babble, std::string* error);

    // The draw (3 x 13 Sphinx features, cepstra first) under noise of the kind at `snrDb` below
    // the speech's power, and the mean of the noisy utterance it belongs to in place of the clean
    // one's.
    void Apply(float* draw, Kind kind, double snrDb, std::mt19937& rng) const;

    // How much the mean of an utterance's cepstra moves under noise of the kind at snrDb: set from
    // draws of a typical utterance (`utterance`, rows of 39 Sphinx features less their mean).
    void LearnMeanShift(const std::vector<std::vector<float>>& utterance);

    static constexpr double kLowestSnr = 5, kHighestSnr = 40;

  private:
    // The noise frame (log energies of the filters) of a frame drawn from the kind's pool, at the
    // level of snrDb below a typical utterance's speech.
    std::vector<double> NoiseFrame(Kind kind, double snrDb, std::mt19937& rng) const;
    // The statics (absolute cepstra) of a draw's statics under the noise frame, and each filter's
    // share of the speech in the sum.
    void Mix(const float* statics, const std::vector<double>& noise, double* out,
             std::vector<double>* speechShare) const;
    const std::vector<double>& Shift(Kind kind, double snrDb) const;

    int cepstra_ = 13, filters_ = 25;
    std::vector<std::vector<double>> dct_;  // cepstra x filters
    std::vector<double> lifter_;
    std::vector<double> cmninit_;
    // Log power of a typical utterance's speech against the mean of its filters' log energies.
    double powerOverMeanLogMel_ = 0;
    double meanLogMel_ = 0;  // of the typical utterance (the cmninit)
    // Frames of each kind's noise at unit power: the log energies of the filters.
    std::vector<std::vector<double>> pool_[kKinds];
    // The utterance mean's shift per kind and per whole dB from kLowestSnr to kHighestSnr.
    std::vector<std::vector<double>> shift_[kKinds];
};

}  // namespace tav::sphinx
