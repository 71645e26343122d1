#pragma once
// The front end a Sphinx model was trained with, as its feat.params names it: pre-emphasis, a
// Hamming window, a mel filter bank of triangles in hertz between lowerf and upperf (unit area,
// edges on FFT bins), the natural log of each filter's energy, a DCT to cepstra, a sine lifter,
// cepstral mean normalisation over the utterance, and the 1s_c_d_dd streams (cepstra, their
// differences over +-2 frames, the differences of those over +-1 frame). Used to compute the
// Sphinx model's own features of speech that the engine's front end sees as well.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tav::sphinx {

struct FrontEndParams {
    double sampleRate = 16000;
    double lowerf = 133.33334, upperf = 6855.4976;
    int filters = 40;
    int cepstra = 13;
    double windowLength = 0.025625;  // seconds
    int frameRate = 100;
    double preEmphasis = 0.97;
    int fftSize = 512;
    enum Transform { kLegacy, kDct, kHtk } transform = kLegacy;
    int lifter = 0;
    bool unitArea = true;
    bool roundFilters = true;
    bool meanNormalise = true;  // cmn batch (or current); none turns it off
    bool removeDc = false;
};

// Parameters from feat.params (pocketsphinx's defaults for what it leaves out); false with a
// reason for a front end this reader does not compute (another feature type, agc, varnorm, an
// LDA transform, another rate).
bool FrontEndFromFeatParams(const std::map<std::string, std::string>& featParams,
                            FrontEndParams* out, std::string* error);

// Rows of 3 x cepstra floats: cepstra c0..c(n-1), their differences, their second differences.
struct SphinxFeatures {
    int rows = 0, columns = 0;
    std::vector<float> data;
    const float* row(int r) const { return &data[static_cast<size_t>(r) * columns]; }
};

// The three streams of cepstra (frames x n, row by row): the cepstra, their differences over
// +-2 frames (c[t+2] - c[t-2]) and the differences of those over +-1 frame, the utterance padded
// with copies of its first and last frame.
SphinxFeatures Streams(const std::vector<float>& cepstra, int frames, int n);

class FrontEnd {
  public:
    explicit FrontEnd(const FrontEndParams& params);
    // Features of 16-bit samples: one row per frame shift, frame t starting at sample t x shift;
    // the last frame may run past the end (zero-padded), as Sphinx's front end ends an utterance.
    SphinxFeatures Compute(const std::vector<int16_t>& samples) const;
    // The static cepstra of one frame of samples (frameSize of them, pre-emphasised by the
    // caller), before mean normalisation.
    void Cepstra(const double* frame, float* out) const;
    // The log energies of the filters of one such frame, of which the cepstra are the DCT.
    void LogMel(const double* frame, double* out) const;
    // The log energies of the filters of every whole frame of samples.
    std::vector<std::vector<double>> LogMelFrames(const std::vector<int16_t>& samples) const;
    // Cepstrum c of the filters' log energies e: lifter[c] x sum over j of dct[c][j] e[j].
    const std::vector<std::vector<double>>& dct() const { return dct_; }
    const std::vector<double>& lifter() const { return lifter_; }

    int frameSize() const { return frameSize_; }
    int frameShift() const { return frameShift_; }
    const FrontEndParams& params() const { return p_; }

  private:
    FrontEndParams p_;
    int frameSize_, frameShift_;
    std::vector<double> window_;
    struct Filter {
        int firstBin = 0;
        std::vector<double> weights;
    };
    std::vector<Filter> filters_;
    std::vector<std::vector<double>> dct_;  // cepstra x filters
    std::vector<double> lifter_;
};

}  // namespace tav::sphinx
