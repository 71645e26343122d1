#include "engine/feature_extraction.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>

#include "engine/feature_steps.h"
#include "engine/speech_trim.h"

namespace tav::engine {
namespace {

constexpr double kFrameLength = 0.025;
constexpr float kFrameShift =
    0.01f;  // handed over as a float; its exact value decides frame counts
constexpr double kPreEmphasis = 0.97;
constexpr int kFilters = 26;
constexpr int kCepstra = 13;
constexpr int kLifter = 22;
constexpr int kStatic = 13;
constexpr double kPi = 3.14159265358979323846;

double Mel(double f) { return 1127.0 * std::log(1.0 + f / 700.0); }

// In-place iterative radix-2 FFT of a power-of-two length.
// The twiddle factors of every stage of a transform of n points, stage after stage, each stage's
// in the order its butterflies take them: w_0 = 1 and w_k = w_(k-1) x e^(-2 pi i / len), the
// running product the butterflies once made themselves, so the same values to the bit. Made once
// per size and thread.
const std::vector<std::complex<double>>& Twiddles(size_t n) {
    thread_local size_t size = 0;
    thread_local std::vector<std::complex<double>> table;
    if (size != n) {
        table.clear();
        for (size_t len = 2; len <= n; len <<= 1) {
            const double ang = -2 * kPi / static_cast<double>(len);
            const std::complex<double> wl(std::cos(ang), std::sin(ang));
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                table.push_back(w);
                w *= wl;
            }
        }
        size = n;
    }
    return table;
}

void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    const std::vector<std::complex<double>>& twiddles = Twiddles(n);
    for (size_t len = 2; len <= n; len <<= 1) {
        // The stages before this one hold 1 + 2 + ... + len / 4 factors.
        const std::complex<double>* w = twiddles.data() + (len / 2 - 1);
        for (size_t i = 0; i < n; i += len) {
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w[k];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct Filter {
    int firstBin = 0;
    int lastBin = -1;
    std::vector<double> weights;  // for bins firstBin..lastBin
};

std::vector<Filter> MakeFilterBank(int sampleRate, int fftSize) {
    const double top = Mel(sampleRate / 2.0);
    double edges[kFilters + 2];
    edges[0] = 0;
    for (int i = 1; i <= kFilters; ++i) edges[i] = top * i / (kFilters + 1);
    edges[kFilters + 1] = top;
    const double w = (sampleRate / 2.0) / (fftSize / 2);
    std::vector<Filter> bank(kFilters);
    for (int j = 0; j < kFilters; ++j) {
        const double left = edges[j], centre = edges[j + 1], right = edges[j + 2];
        Filter& f = bank[j];
        if (left == 0) {
            f.firstBin = 0;
        } else {
            const double fLeft = 700.0 * (std::exp(left / 1127.0) - 1.0);
            f.firstBin = static_cast<int>(std::floor(fLeft / w + 1));
        }
        const double fRight = 700.0 * (std::exp(right / 1127.0) - 1.0);
        f.lastBin = std::min(static_cast<int>(std::floor(fRight / w)), fftSize / 2 - 1);
        for (int k = f.firstBin; k <= f.lastBin; ++k) {
            const double m = Mel(k * w);
            f.weights.push_back(m <= centre ? (m - left) / (centre - left)
                                            : (right - m) / (right - centre));
        }
    }
    return bank;
}

// Lifter weights of c1..c12, built once: the lifter and the cepstrum count never change.
const std::vector<float>& LifterWeights() {
    static const std::vector<float> weights = [] {
        std::vector<float> w(kCepstra - 1);
        for (int n = 1; n < kCepstra; ++n)
            w[n - 1] = static_cast<float>(1.0 + (kLifter / 2.0) * std::sin(kPi * n / kLifter));
        return w;
    }();
    return weights;
}

// Regression deltas over a window of 2 frames, clamping at the ends.
void Deltas(const FeatureMatrix& in, int inCol, FeatureMatrix* out, int outCol) {
    const int t1 = in.rows - 1;
    for (int t = 0; t < in.rows; ++t) {
        for (int d = 0; d < kStatic; ++d) {
            auto v = [&](int k) {
                return static_cast<double>(in.row(std::clamp(k, 0, t1))[inCol + d]);
            };
            out->row(t)[outCol + d] =
                static_cast<float>((1 * (v(t + 1) - v(t - 1)) + 2 * (v(t + 2) - v(t - 2))) / 10.0);
        }
    }
}

}  // namespace

std::vector<double> HammingWindow(int length) {
    std::vector<double> w(static_cast<size_t>(std::max(length, 0)));
    for (int i = 0; i < length; ++i) w[i] = 0.54 - 0.46 * std::cos(2 * kPi * i / (length - 1));
    return w;
}

void PowerSpectrum(const double* frame, const std::vector<double>& window, int fftSize,
                   std::vector<std::complex<double>>* work, std::vector<double>* power) {
    std::vector<std::complex<double>>& a = *work;
    a.assign(static_cast<size_t>(fftSize), {});
    for (size_t i = 0; i < window.size(); ++i) a[i] = {frame[i] * window[i], 0.0};
    Fft(a);
    power->resize(static_cast<size_t>(fftSize / 2));
    for (int k = 0; k < fftSize / 2; ++k) (*power)[k] = std::norm(a[k]);
}

void SubtractColumnMeans(float* data, int rows, int columns) {
    for (int d = 0; d < columns; ++d) {
        double sum = 0;
        for (int t = 0; t < rows; ++t) sum += data[static_cast<size_t>(t) * columns + d];
        const float mean = static_cast<float>(sum / rows);
        for (int t = 0; t < rows; ++t) data[static_cast<size_t>(t) * columns + d] -= mean;
    }
}

bool FeatureMatrix::Make(int32_t r, int32_t c) {
    if (r < 1 || r > kMaxRows || c < 1) {
        rows = columns = 0;
        data.clear();
        return false;
    }
    rows = r;
    columns = c;
    data.assign(static_cast<size_t>(r) * c, 0.0f);
    return true;
}

int64_t FrameCount(int64_t sampleCount, int32_t sampleRate) {
    const double q = (static_cast<double>(sampleCount) - sampleRate * kFrameLength) /
                     static_cast<double>(kFrameShift) / sampleRate;
    return static_cast<int64_t>(std::ceil(q));
}

FeatureMatrix ComputeFeatures(const WaveRecord& wave, bool meanNormalise) {
    FeatureMatrix result;
    const int32_t count =
        std::min<int32_t>(wave.sampleCount, static_cast<int32_t>(wave.samples.size()));
    if (wave.sampleRate <= 0 || count < 2) return result;
    const int64_t frames = FrameCount(count, wave.sampleRate);
    if (frames < 1 || frames > FeatureMatrix::kMaxRows) return result;
    const int T = static_cast<int>(frames);
    const int L = static_cast<int>(0.5 + kFrameLength * wave.sampleRate);
    const int H = static_cast<int>(wave.sampleRate * static_cast<double>(kFrameShift) + 0.5);
    int M = 2;
    while (M < L) M <<= 1;

    // Frames of digital silence would have every filter's log energy at ln 1 = 0, far below any
    // background the acoustic model has heard, and drag the cepstral mean with them: the
    // recording gets the floor its silence left out (see FloorForDigitalSilence). A recording
    // without digital silence gets no floor: its samples are used unchanged.
    const std::vector<float> signal = WithSilenceFloor(wave.samples.data(), count);
    std::vector<float> emph(count - 1);
    for (int i = 1; i < count; ++i)
        emph[i - 1] = static_cast<float>(signal[i] - kPreEmphasis * signal[i - 1]);

    const std::vector<double> hamming = HammingWindow(L);
    const std::vector<Filter> bank = MakeFilterBank(wave.sampleRate, M);
    const std::vector<float>& lifter = LifterWeights();

    FeatureMatrix statics, deltas, accels;
    statics.Make(T, kStatic);
    deltas.Make(T, kStatic);
    accels.Make(T, kStatic);
    result.Make(T, 3 * kStatic);

    std::vector<double> frame(L);
    std::vector<std::complex<double>> buf;
    std::vector<double> power;
    double channels[kFilters];
    const double s = std::sqrt(2.0 / kFilters);
    // The cosines of the cepstra, the same for every frame.
    double cosines[kCepstra][kFilters];
    for (int n = 1; n < kCepstra; ++n)
        for (int k = 0; k < kFilters; ++k) cosines[n][k] = std::cos(kPi / kFilters * n * (k + 0.5));
    const int emphCount = count - 1;
    for (int t = 0; t < T; ++t) {
        const int start = t * H;
        for (int i = 0; i < L; ++i) frame[i] = start + i < emphCount ? emph[start + i] : 0.0;
        PowerSpectrum(frame.data(), hamming, M, &buf, &power);
        for (int j = 0; j < kFilters; ++j) {
            const Filter& f = bank[j];
            double e = 0;
            for (int k = f.firstBin; k <= f.lastBin; ++k) e += f.weights[k - f.firstBin] * power[k];
            channels[j] = static_cast<float>(std::log(std::max(e, 1.0)));
        }
        float* row = statics.row(t);
        for (int n = 1; n < kCepstra; ++n) {
            double c = 0;
            for (int k = 0; k < kFilters; ++k) c += channels[k] * cosines[n][k];
            row[n - 1] = static_cast<float>(s * c) * lifter[n - 1];
        }
        double c0 = 0;
        for (int k = 0; k < kFilters; ++k) c0 += channels[k];
        row[12] = static_cast<float>(s * c0);
    }

    if (meanNormalise) SubtractColumnMeans(statics.data.data(), T, kStatic);
    Deltas(statics, 0, &deltas, 0);
    Deltas(deltas, 0, &accels, 0);
    for (int t = 0; t < T; ++t) {
        float* out = result.row(t);
        for (int d = 0; d < kStatic; ++d) {
            out[d] = statics.row(t)[d];
            out[kStatic + d] = deltas.row(t)[d];
            out[2 * kStatic + d] = accels.row(t)[d];
        }
    }
    return result;
}

}  // namespace tav::engine
