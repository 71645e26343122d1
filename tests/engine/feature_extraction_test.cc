#include "engine/feature_extraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/feature_steps.h"

namespace {

using namespace tav::engine;

WaveRecord Wave(std::vector<int16_t> samples) {
    WaveRecord w;
    w.sampleCount = static_cast<int32_t>(samples.size());
    w.samples = std::move(samples);
    return w;
}

// Straightforward reference of the same front end: direct DFT, filters evaluated per bin from their
// definition, plain loops for deltas. Written independently of the engine's code.
std::vector<std::vector<double>> ReferenceFeatures(const std::vector<int16_t>& x, bool meanNorm) {
    const double pi = std::acos(-1.0);
    const int n = static_cast<int>(x.size());
    const int T = static_cast<int>(std::ceil((n - 400.0) / static_cast<double>(0.01f) / 16000.0));
    std::vector<double> e(n - 1);
    for (int i = 1; i < n; ++i) e[i - 1] = static_cast<float>(x[i] - 0.97 * x[i - 1]);
    auto mel = [](double f) { return 1127.0 * std::log(1 + f / 700.0); };
    const double top = mel(8000);
    std::vector<double> p(28);
    for (int i = 0; i < 28; ++i) p[i] = top * i / 27;
    std::vector<std::vector<double>> stat(T, std::vector<double>(13));
    for (int t = 0; t < T; ++t) {
        std::vector<double> frame(512, 0.0);
        for (int i = 0; i < 400; ++i) {
            const int k = t * 160 + i;
            frame[i] = k < n - 1 ? e[k] * (0.54 - 0.46 * std::cos(2 * pi * i / 399)) : 0.0;
        }
        std::vector<double> power(256);
        for (int k = 0; k < 256; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < 400; ++i) {
                re += frame[i] * std::cos(2 * pi * k * i / 512);
                im -= frame[i] * std::sin(2 * pi * k * i / 512);
            }
            power[k] = re * re + im * im;
        }
        double v[26];
        for (int j = 0; j < 26; ++j) {
            double energy = 0;
            for (int k = 1; k < 256; ++k) {
                const double m = mel(k * 31.25);
                const double fLeft = 700 * (std::exp(p[j] / 1127) - 1);
                const double fRight = 700 * (std::exp(p[j + 2] / 1127) - 1);
                const int first = j == 0 ? 0 : static_cast<int>(std::floor(fLeft / 31.25 + 1));
                const int last = static_cast<int>(std::floor(fRight / 31.25));
                if (k < first || k > last) continue;
                const double w = m <= p[j + 1] ? (m - p[j]) / (p[j + 1] - p[j])
                                               : (p[j + 2] - m) / (p[j + 2] - p[j + 1]);
                energy += w * power[k];
            }
            v[j] = std::log(std::max(energy, 1.0));
        }
        for (int c = 1; c <= 12; ++c) {
            double s = 0;
            for (int k = 0; k < 26; ++k) s += v[k] * std::cos(pi / 26 * c * (k + 0.5));
            stat[t][c - 1] = std::sqrt(2.0 / 26) * s * (1 + 11 * std::sin(pi * c / 22));
        }
        double s0 = 0;
        for (int k = 0; k < 26; ++k) s0 += v[k];
        stat[t][12] = std::sqrt(2.0 / 26) * s0;
    }
    if (meanNorm)
        for (int d = 0; d < 13; ++d) {
            double m = 0;
            for (int t = 0; t < T; ++t) m += stat[t][d];
            for (int t = 0; t < T; ++t) stat[t][d] -= m / T;
        }
    auto delta = [&](const std::vector<std::vector<double>>& c) {
        std::vector<std::vector<double>> d(T, std::vector<double>(13));
        auto at = [&](int t, int k) { return c[std::min(std::max(t, 0), T - 1)][k]; };
        for (int t = 0; t < T; ++t)
            for (int k = 0; k < 13; ++k)
                d[t][k] = ((at(t + 1, k) - at(t - 1, k)) + 2 * (at(t + 2, k) - at(t - 2, k))) / 10;
        return d;
    };
    const auto d1 = delta(stat);
    const auto d2 = delta(d1);
    std::vector<std::vector<double>> out(T);
    for (int t = 0; t < T; ++t) {
        out[t] = stat[t];
        out[t].insert(out[t].end(), d1[t].begin(), d1[t].end());
        out[t].insert(out[t].end(), d2[t].begin(), d2[t].end());
    }
    return out;
}

TEST(FeatureExtractionTest, FrameCountsFollowTheFloatShift) {
    const struct {
        int32_t samples;
        int32_t frames;
    } cases[] = {{1600, 8}, {16000, 98}, {16400, 101}, {401, 1}, {400, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(FrameCount(c.samples, 16000), c.frames) << c.samples;
        const FeatureMatrix m = ComputeFeatures(Wave(std::vector<int16_t>(c.samples, 0)), true);
        EXPECT_EQ(m.rows, c.frames) << c.samples;
        if (c.frames > 0) {
            EXPECT_EQ(m.columns, 39);
        }
    }
}

TEST(FeatureExtractionTest, SilenceGivesAllZeroFeatures) {
    const FeatureMatrix m = ComputeFeatures(Wave(std::vector<int16_t>(3200, 0)), false);
    ASSERT_EQ(m.rows, 18);
    for (float v : m.data) EXPECT_EQ(v, 0.0f);
}

// Digital silence (a stretch of exact zeros, as a muted or gated microphone gives it) would give
// frames whose every filter has the log energy 0, far below any background, and drag the
// cepstral mean with them. A recording with it gets a faint floor all through, 56 dB below its
// peak, the same every time: its frames of zeros then hold what a faint floor gives. A recording
// without digital silence, even one whose quiet part is all but silent, gets no floor: its
// features are those of its samples as they are.
TEST(FeatureExtractionTest, DigitalSilenceGetsAFaintFloor) {
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0, 300);
    std::vector<int16_t> x(9600);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] =
            static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 300 * i / 16000.0) + noise(rng));
    x[100] = 20000;  // the peak
    // A quiet part that is no digital silence: +-2, spread over more than two steps.
    std::vector<int16_t> quiet = x;
    for (size_t i = 2000; i < 6000; ++i) quiet[i] = i % 2 ? 2 : -2;
    const FeatureMatrix q = ComputeFeatures(Wave(quiet), false);
    const auto ref = ReferenceFeatures(quiet, false);
    ASSERT_EQ(q.rows, static_cast<int32_t>(ref.size()));
    for (int t = 0; t < q.rows; ++t)
        for (int d = 0; d < 13; ++d)
            ASSERT_NEAR(q.row(t)[d], ref[t][d], 2e-3 * (1 + std::fabs(ref[t][d]))) << t << " " << d;

    std::vector<int16_t> silent = x;
    for (size_t i = 2000; i < 6000; ++i) silent[i] = 0;
    const FeatureMatrix a = ComputeFeatures(Wave(silent), false);
    EXPECT_TRUE(a.data == ComputeFeatures(Wave(silent), false).data);  // the same every time
    // White noise at the floor's level, and its mean c0.
    std::normal_distribution<double> faint(0, 20000 / 630.0);
    std::vector<int16_t> floor(9600);
    for (auto& v : floor) v = static_cast<int16_t>(std::lround(faint(rng)));
    const FeatureMatrix f = ComputeFeatures(Wave(floor), false);
    double floorC0 = 0;
    for (int t = 0; t < f.rows; ++t) floorC0 += f.row(t)[12] / f.rows;
    int inside = 0;
    double insideC0 = 0;
    for (int t = 0; t < a.rows; ++t) {
        // Frame t is computed from samples t x 160 to t x 160 + 400 (with the one before, for
        // the pre-emphasis).
        if (t * 160 >= 2000 && t * 160 + 401 <= 6000) {
            ++inside;
            insideC0 += a.row(t)[12];
        }
    }
    ASSERT_GT(inside, 20);
    EXPECT_NEAR(insideC0 / inside, floorC0, 1.0);
    EXPECT_GT(floorC0, 40);  // far above the 0 of frames of zeros
}

TEST(FeatureExtractionTest, MatchesAnIndependentReference) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 300);
    std::vector<int16_t> x(4000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(4000 * std::sin(2 * 3.14159265 * 440 * i / 16000.0) *
                                        (i > 1200 && i < 3000 ? 1.0 : 0.1) +
                                    noise(rng));
    for (bool norm : {false, true}) {
        const FeatureMatrix m = ComputeFeatures(Wave(x), norm);
        const auto ref = ReferenceFeatures(x, norm);
        ASSERT_EQ(m.rows, static_cast<int32_t>(ref.size()));
        for (int t = 0; t < m.rows; ++t)
            for (int d = 0; d < 39; ++d)
                ASSERT_NEAR(m.row(t)[d], ref[t][d], 2e-3 * (1 + std::fabs(ref[t][d])))
                    << "frame " << t << " dim " << d;
    }
}

// The power spectrum both front ends use (the engine's 400-sample window, the Sphinx importer's
// 410 and other sizes from feat.params), against a direct DFT of the windowed, zero-padded frame.
TEST(FeatureExtractionTest, PowerSpectrumIsTheDirectDftsOfTheWindowedFrame) {
    const double pi = std::acos(-1.0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-20000, 20000);
    std::vector<std::complex<double>> work;
    std::vector<double> power;
    for (const auto& [length, fftSize] :
         {std::pair{400, 512}, std::pair{410, 512}, std::pair{256, 256}, std::pair{600, 1024},
          std::pair{7, 8}}) {
        const std::vector<double> window = HammingWindow(length);
        ASSERT_EQ(window.size(), static_cast<size_t>(length));
        EXPECT_DOUBLE_EQ(window.front(), 0.08);
        EXPECT_DOUBLE_EQ(window.back(), 0.08);
        std::vector<double> frame(length);
        for (double& v : frame) v = u(rng);
        PowerSpectrum(frame.data(), window, fftSize, &work, &power);
        ASSERT_EQ(power.size(), static_cast<size_t>(fftSize / 2));
        double top = 0;
        std::vector<double> direct(fftSize / 2);
        for (int k = 0; k < fftSize / 2; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < length; ++i) {
                const double w = 0.54 - 0.46 * std::cos(2 * pi * i / (length - 1));
                re += frame[i] * w * std::cos(2 * pi * k * i / fftSize);
                im -= frame[i] * w * std::sin(2 * pi * k * i / fftSize);
            }
            direct[k] = re * re + im * im;
            top = std::max(top, direct[k]);
        }
        for (int k = 0; k < fftSize / 2; ++k)
            ASSERT_NEAR(power[k], direct[k], 1e-9 * top)
                << length << "/" << fftSize << " bin " << k;
    }
}

TEST(FeatureExtractionTest, MeanNormalisedStaticsSumToZero) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(-8000, 8000);
    std::vector<int16_t> x(8000);
    for (auto& s : x) s = static_cast<int16_t>(u(rng));
    const FeatureMatrix m = ComputeFeatures(Wave(x), true);
    for (int d = 0; d < 13; ++d) {
        double sum = 0;
        for (int t = 0; t < m.rows; ++t) sum += m.row(t)[d];
        EXPECT_NEAR(sum, 0.0, 1e-3) << d;
    }
}

TEST(FeatureExtractionTest, RefusesRecordingsBeyondTheMatrixLimit) {
    // 50,000 frames need about 500 s; such a recording gives no matrix instead of a truncated one.
    const int32_t samples = 16000 * 500 + 400;
    EXPECT_GT(FrameCount(samples, 16000), FeatureMatrix::kMaxRows);
    EXPECT_TRUE(ComputeFeatures(Wave(std::vector<int16_t>(samples, 0)), true).empty());
    FeatureMatrix m;
    EXPECT_FALSE(m.Make(0, 39));
    EXPECT_FALSE(m.Make(50000, 39));
    EXPECT_TRUE(m.Make(49999, 1));
}

}  // namespace
