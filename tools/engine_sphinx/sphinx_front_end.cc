/*
 * Turns 16-bit speech samples into the feature rows a Sphinx acoustic model expects, with settings
 * taken from a parsed feat.params. The settings go through FrontEndFromFeatParams, which checks
 * their ranges, to the FrontEnd constructor, which works out the window, filter, DCT and lifter
 * tables once; the computing methods are const and read those tables. Compute cuts and
 * pre-emphasises frames, takes each through Cepstra and so LogMel, and removes the mean before
 * Streams adds the differences. LogMelFrames stops at the filter energies.
 */
#include "tools/engine_sphinx/sphinx_front_end.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>

#include "engine/feature_steps.h"

// The Hamming window, the power spectrum (FFT) of a windowed frame and the cepstral mean are the
// engine's own (engine/feature_steps.h): the same arithmetic in both front ends. What is Sphinx's
// alone stays here: the mel scale in log10, the triangles in hertz between lowerf and upperf with
// edges rounded to FFT bins and unit area, ln(E + 1e-4), its DCTs and a lifter applied in double,
// pre-emphasis in double across frame edges (the engine rounds it to float and drops the first
// sample), remove_dc, a last frame zero-padded past the end, and the difference streams in place
// of the engine's regression deltas.
namespace tav::sphinx {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Sphinx adds this to every filter energy before its log.
constexpr double kLogFloor = 1e-4;

// 1000 Hz comes out at about 1000 mel. The inverse is needed because filter edges are spaced
// evenly in mel while the triangles' slopes are straight in hertz.
double Mel(double f) { return 2595.0 * std::log10(1.0 + f / 700.0); }
double MelInverse(double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); }

// A missing key counts as success and leaves *out alone, so the default already there stands.
bool Number(const std::map<std::string, std::string>& p, const char* key, double* out) {
    const auto it = p.find(key);
    if (it == p.end()) return true;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    // The whole value must be a number: "0.97x" fails, as does a text without digits.
    if (end == it->second.c_str() || *end != 0) return false;
    *out = v;
    return true;
}

bool ParamsFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool FrontEndFromFeatParams(const std::map<std::string, std::string>& p, FrontEndParams* out,
                            std::string* error) {
    // Filled here and copied to *out at the very end, so a failure leaves the caller's parameters
    // as they were.
    FrontEndParams f;
    // The integer settings pass through doubles so that Number can read them all; the casts below
    // drop any fraction.
    double filters = f.filters, cepstra = f.cepstra, frameRate = f.frameRate, fft = f.fftSize,
           lifter = f.lifter;
    if (!Number(p, "samprate", &f.sampleRate) || !Number(p, "lowerf", &f.lowerf) ||
        !Number(p, "upperf", &f.upperf) || !Number(p, "nfilt", &filters) ||
        !Number(p, "ncep", &cepstra) || !Number(p, "wlen", &f.windowLength) ||
        !Number(p, "frate", &frameRate) || !Number(p, "alpha", &f.preEmphasis) ||
        !Number(p, "nfft", &fft) || !Number(p, "lifter", &lifter))
        return ParamsFail(error, "a number in feat.params does not read as one");
    f.filters = static_cast<int>(filters);
    f.cepstra = static_cast<int>(cepstra);
    f.frameRate = static_cast<int>(frameRate);
    f.fftSize = static_cast<int>(fft);
    f.lifter = static_cast<int>(lifter);
    auto value = [&p](const char* key, const char* dflt) {
        const auto it = p.find(key);
        return it == p.end() ? std::string(dflt) : it->second;
    };
    const std::string transform = value("transform", "legacy");
    if (transform == "dct")
        f.transform = FrontEndParams::kDct;
    else if (transform == "htk")
        f.transform = FrontEndParams::kHtk;
    else if (transform != "legacy")
        return ParamsFail(error, "unknown transform " + transform);
    auto yes = [&](const char* key, const char* dflt) { return value(key, dflt) == "yes"; };
    f.unitArea = yes("unit_area", "yes");
    f.roundFilters = yes("round_filters", "yes");
    f.removeDc = yes("remove_dc", "no");
    // Whichever of the four accepted names is given, Compute subtracts the mean of the whole
    // utterance; the name itself is not kept.
    const std::string cmn = value("cmn", "batch");
    if (cmn == "none")
        f.meanNormalise = false;
    else if (cmn != "batch" && cmn != "current" && cmn != "live" && cmn != "prior")
        return ParamsFail(error, "unknown cmn " + cmn);
    if (value("feat", "1s_c_d_dd") != "1s_c_d_dd")
        return ParamsFail(error, "feature type not 1s_c_d_dd");
    if (value("agc", "none") != "none") return ParamsFail(error, "agc is not supported");
    if (value("varnorm", "no") != "no") return ParamsFail(error, "varnorm is not supported");
    if (p.count("lda")) return ParamsFail(error, "an LDA transform is not supported");
    if (f.sampleRate != 16000 || f.frameRate != 100)
        return ParamsFail(error, "the engine's features are at 16 kHz and 100 frames a second");
    // The bit test passes powers of two: 512 & 511 is 0. The window must fit the FFT: 0.025625 s x
    // 16000 is 410 samples, within 512. The negated comparisons of lowerf and upperf also reject a
    // NaN, which strtod can return.
    if (f.filters < 2 || f.filters > 128 || f.cepstra < 2 || f.cepstra > f.filters ||
        f.fftSize < 64 || (f.fftSize & (f.fftSize - 1)) != 0 ||
        f.windowLength * f.sampleRate > f.fftSize || !(f.lowerf >= 0) || !(f.upperf > f.lowerf) ||
        f.upperf > f.sampleRate / 2)
        return ParamsFail(error, "front end parameters out of range");
    *out = f;
    return true;
}

// Relies on ranges such as FrontEndFromFeatParams enforces and checks none itself. The defaults
// give frames of 410 samples, 160 apart.
FrontEnd::FrontEnd(const FrontEndParams& params) : p_(params) {
    frameSize_ = static_cast<int>(p_.windowLength * p_.sampleRate + 0.5);
    frameShift_ = static_cast<int>(p_.sampleRate / p_.frameRate + 0.5);
    window_ = engine::HammingWindow(frameSize_);

    // Triangles in hertz between edges equally spaced in mel, placed on FFT bins.
    const double melMin = Mel(p_.lowerf), melMax = Mel(p_.upperf);
    // n filters need n + 2 edges and so n + 1 gaps, 41 for 40 filters. Filter i takes edges i, i +
    // 1 and i + 2, so each one's falling side lies under the next one's rising side.
    const double width = (melMax - melMin) / (p_.filters + 1);
    const double binHz = p_.sampleRate / p_.fftSize;
    for (int i = 0; i < p_.filters; ++i) {
        double f[3];
        for (int j = 0; j < 3; ++j) {
            f[j] = MelInverse((i + j) * width + melMin);
            // With bins 31.25 Hz apart, 133.33 Hz is 4.27 bins, which rounds to bin 4, or 125 Hz.
            if (p_.roundFilters) f[j] = static_cast<int>(f[j] / binHz + 0.5) * binHz;
        }
        Filter filter;
        filter.firstBin = -1;
        for (int k = 0; k <= p_.fftSize / 2; ++k) {
            const double hz = k * binHz;
            if (hz < f[0]) continue;
            // Bins rise in frequency, so the first one past the upper edge ends the filter. The
            // bin at half the sample rate is left out of every filter.
            if (hz > f[2] || k == p_.fftSize / 2) break;
            if (filter.firstBin < 0) filter.firstBin = k;
            // lo climbs from 0 to 1 up to the middle edge and hi falls from 1 to 0 after it; the
            // smaller of the two is the triangle.
            double lo = (hz - f[0]) / (f[1] - f[0]), hi = (f[2] - hz) / (f[2] - f[1]);
            if (p_.unitArea) {
                // A triangle of height 2 / base has area 1: from 125 to 250 Hz the peak is 0.016.
                lo *= 2 / (f[2] - f[0]);
                hi *= 2 / (f[2] - f[0]);
            }
            filter.weights.push_back(std::min(lo, hi));
        }
        // A filter too narrow to hold a bin keeps no weights, so its energy is 0 in LogMel; the -1
        // must still go, since firstBin is used as an index.
        if (filter.firstBin < 0) filter.firstBin = 0;
        filters_.push_back(std::move(filter));
    }

    const int n = p_.filters;
    dct_.assign(static_cast<size_t>(p_.cepstra), std::vector<double>(static_cast<size_t>(n)));
    for (int i = 0; i < p_.cepstra; ++i)
        for (int j = 0; j < n; ++j) {
            double c = std::cos(kPi / n * i * (j + 0.5));
            switch (p_.transform) {
                case FrontEndParams::kDct:
                    // This scaling makes the rows orthonormal; row 0, whose cosines are all 1,
                    // needs the smaller factor.
                    c *= i == 0 ? std::sqrt(1.0 / n) : std::sqrt(2.0 / n);
                    break;
                case FrontEndParams::kHtk:
                    // The same factor for row 0 too, so c0 is sqrt(2) times that of kDct.
                    c *= std::sqrt(2.0 / n);
                    break;
                case FrontEndParams::kLegacy:
                    // The original Sphinx front end: the first filter at half weight, divided
                    // by the filter count.
                    c *= (j == 0 ? 0.5 : 1.0) / n;
                    break;
            }
            dct_[i][j] = c;
        }
    lifter_.assign(static_cast<size_t>(p_.cepstra), 1.0);
    // Without a lifter the factors stay 1. A lifter of 22 gives 1 for c0 and 1 + 11 x sin(pi / 2)
    // = 12 for c11.
    if (p_.lifter > 0)
        for (int i = 0; i < p_.cepstra; ++i)
            lifter_[i] = 1 + p_.lifter / 2.0 * std::sin(i * kPi / p_.lifter);
}

void FrontEnd::Cepstra(const double* frame, float* out) const {
    std::vector<double> log(filters_.size());
    LogMel(frame, log.data());
    for (int c = 0; c < p_.cepstra; ++c) {
        double v = 0;
        for (size_t j = 0; j < log.size(); ++j) v += log[j] * dct_[c][j];
        out[c] = static_cast<float>(v * lifter_[c]);
    }
}

void FrontEnd::LogMel(const double* frame, double* out) const {
    // Declared outside the branch because frame may point into it until the spectrum is taken; the
    // caller's samples are const and stay as they are.
    std::vector<double> centred;
    if (p_.removeDc) {
        double mean = 0;
        for (int i = 0; i < frameSize_; ++i) mean += frame[i];
        mean /= frameSize_;
        centred.resize(static_cast<size_t>(frameSize_));
        for (int i = 0; i < frameSize_; ++i) centred[i] = frame[i] - mean;
        frame = centred.data();
    }
    std::vector<std::complex<double>> work;
    std::vector<double> power;
    engine::PowerSpectrum(frame, window_, p_.fftSize, &work, &power);
    for (size_t i = 0; i < filters_.size(); ++i) {
        double e = 0;
        for (size_t k = 0; k < filters_[i].weights.size(); ++k)
            e += power[filters_[i].firstBin + k] * filters_[i].weights[k];
        // The floor keeps digital silence finite: an energy of 0 gives ln(1e-4), about -9.21.
        out[i] = std::log(e + kLogFloor);
    }
}

std::vector<std::vector<double>> FrontEnd::LogMelFrames(const std::vector<int16_t>& samples) const {
    std::vector<std::vector<double>> rows;
    std::vector<double> frame(static_cast<size_t>(frameSize_));
    const int n = static_cast<int>(samples.size());
    // No padded frame here, unlike Compute: 1000 samples with the default sizes give 4 rows, and
    // fewer than 410 give none.
    for (int start = 0; start + frameSize_ <= n; start += frameShift_) {
        for (int i = 0; i < frameSize_; ++i) {
            const int k = start + i;
            frame[i] = samples[k] - p_.preEmphasis * (k >= 1 ? samples[k - 1] : 0.0);
        }
        rows.emplace_back(filters_.size());
        LogMel(frame.data(), rows.back().data());
    }
    return rows;
}

SphinxFeatures FrontEnd::Compute(const std::vector<int16_t>& samples) const {
    const int n = static_cast<int>(samples.size());
    if (n <= 0) return {};
    // Whole frames, then the rest of the samples as one more, zero-padded frame.
    int frames = n >= frameSize_ ? (n - frameSize_) / frameShift_ + 1 : 0;
    // For 1000 samples, 590 / 160 + 1 is 4 whole frames; 4 x 160 = 640 is still before the end, so
    // a fifth starts there. An utterance shorter than one frame gets a single padded one.
    if (frames * frameShift_ < n) ++frames;
    const int nc = p_.cepstra;
    std::vector<float> cep(static_cast<size_t>(frames) * nc);
    std::vector<double> frame(static_cast<size_t>(frameSize_));
    for (int t = 0; t < frames; ++t) {
        const int start = t * frameShift_;
        for (int i = 0; i < frameSize_; ++i) {
            const int k = start + i;
            const double x = k < n ? samples[k] : 0.0;
            const double prev = k >= 1 && k - 1 < n ? samples[k - 1] : 0.0;
            // The padding is zero after pre-emphasis. Computed by the formula, the first sample
            // past the end would be -0.97 times the last one.
            frame[i] = k < n ? x - p_.preEmphasis * prev : 0.0;
        }
        Cepstra(frame.data(), &cep[static_cast<size_t>(t) * nc]);
    }
    // Must come before Streams copies the cepstra. The differences are hardly touched by it, since
    // a constant cancels in them.
    if (p_.meanNormalise) engine::SubtractColumnMeans(cep.data(), frames, nc);
    return Streams(cep, frames, nc);
}

SphinxFeatures Streams(const std::vector<float>& cep, int frames, int nc) {
    SphinxFeatures f;
    // Sizes that do not fit give an empty result with 0 rows; values beyond frames x nc are
    // ignored.
    if (frames <= 0 || nc <= 0 || cep.size() < static_cast<size_t>(frames) * nc) return f;
    f.rows = frames;
    f.columns = 3 * nc;
    f.data.resize(static_cast<size_t>(frames) * f.columns);
    // The utterance is padded with copies of its first and last frame.
    auto c = [&](int t, int k) {
        return static_cast<double>(cep[static_cast<size_t>(std::clamp(t, 0, frames - 1)) * nc + k]);
    };
    for (int t = 0; t < frames; ++t) {
        float* row = &f.data[static_cast<size_t>(t) * f.columns];
        for (int k = 0; k < nc; ++k) {
            row[k] = static_cast<float>(c(t, k));
            row[nc + k] = static_cast<float>(c(t + 2, k) - c(t - 2, k));
            // With d[t] = c[t+2] - c[t-2] this is d[t+1] - d[t-1], taken from the padded cepstra
            // and not from padded differences. Away from the ends, cepstra of t squared give d =
            // 8t and a second difference of 16.
            row[2 * nc + k] =
                static_cast<float>((c(t + 3, k) - c(t - 1, k)) - (c(t + 1, k) - c(t - 3, k)));
        }
    }
    return f;
}

}  // namespace tav::sphinx
