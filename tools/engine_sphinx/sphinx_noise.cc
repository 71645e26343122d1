/*
 * Adds noise to 39-value Sphinx draws by way of the log energies of the front end's filters. Build
 * has to succeed first: it copies the front end's tables, fixes the noise level and fills a pool
 * of noise frames for each kind. LearnMeanShift then runs the same mixing over clean rows to fill
 * the shift table, and Apply mixes a random pool frame into a draw and subtracts the learned
 * shift. Build sets that table back to zero, so LearnMeanShift has to follow each Build.
 */
#include "tools/engine_sphinx/sphinx_noise.h"

#include <algorithm>
#include <cmath>

namespace tav::sphinx {
namespace {

// Turns decibels into a natural log of power: 10 dB becomes 2.3026, a factor of ten.
constexpr double kLn10Over10 = 2.302585092994046 / 10;

double MeanSquare(const std::vector<int16_t>& x) {
    double sum = 0;
    for (int16_t v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0 : sum / static_cast<double>(x.size());
}

}  // namespace

bool SphinxNoise::Build(const FrontEnd& frontEnd, const std::vector<double>& cmninit,
                        const std::vector<std::vector<int16_t>>& recordings,
                        const std::vector<int16_t>& babble, std::string* error) {
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    dct_ = frontEnd.dct();
    lifter_ = frontEnd.lifter();
    cepstra_ = static_cast<int>(dct_.size());
    filters_ = cepstra_ ? static_cast<int>(dct_[0].size()) : 0;
    // Later loops and buffers have 13 written into them, so a front end of another size must stop
    // here, as must an empty table.
    if (cepstra_ != 13 || filters_ < cepstra_)
        return fail("the noise is added in a front end of 13 cepstra");
    if (cmninit.size() != 13) return fail("feat.params gives no -cmninit of 13 cepstra");
    cmninit_ = cmninit;
    // The typical utterance's mean log energy of a filter.
    meanLogMel_ = 0;
    for (int k = 0; k < filters_; ++k) {
        double x = 0;
        // Dividing by the lifter undoes the liftering, and the transpose of the cosine table
        // serves as its inverse; Mix does the same for each draw.
        for (int c = 0; c < cepstra_; ++c) x += dct_[c][k] * cmninit_[c] / lifter_[c];
        meanLogMel_ += x / filters_;
    }
    // The speech's log power against the mean log energy of its filters, over the recordings.
    double sum = 0;
    int counted = 0;
    for (const auto& r : recordings) {
        const auto frames = frontEnd.LogMelFrames(r);
        const double power = MeanSquare(r);
        // Silence has no log power and a recording too short for a frame has no mean, so neither
        // counts towards the average.
        if (frames.empty() || power <= 0) continue;
        double mean = 0;
        for (const auto& f : frames)
            for (double v : f) mean += v;
        mean /= static_cast<double>(frames.size() * frames[0].size());
        sum += std::log(power) - mean;
        ++counted;
    }
    if (counted == 0) return fail("no recordings set the level of the noise");
    powerOverMeanLogMel_ = sum / counted;
    // The pools: white noise and the babble, at unit power.
    std::mt19937 rng(67);
    std::normal_distribution<double> normal(0, 1000);
    std::vector<int16_t> white(16000 * 4);
    for (auto& v : white) v = static_cast<int16_t>(std::lround(normal(rng)));
    const std::pair<Kind, const std::vector<int16_t>*> sources[] = {{kWhite, &white},
                                                                    {kBabble, &babble}};
    for (const auto& [kind, source] : sources) {
        const double power = MeanSquare(*source);
        pool_[kind] = frontEnd.LogMelFrames(*source);
        if (pool_[kind].empty() || power <= 0) return fail("no noise to take frames from");
        // Subtracting the log power scales the frames to unit power, so NoiseFrame can set a level
        // by adding one number.
        for (auto& f : pool_[kind])
            for (double& v : f) v -= std::log(power);
    }
    // One entry for each whole dB from 5 to 40, 36 in all.
    for (auto& s : shift_)
        s.assign(static_cast<size_t>(kHighestSnr - kLowestSnr + 1), std::vector<double>(13, 0.0));
    return true;
}

std::vector<double> SphinxNoise::NoiseFrame(Kind kind, double snrDb, std::mt19937& rng) const {
    const auto& pool = pool_[kind];
    // The pool must not be empty, or the upper bound would wrap round; a successful Build
    // guarantees that.
    std::vector<double> n = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
    const double level = meanLogMel_ + powerOverMeanLogMel_ - snrDb * kLn10Over10;
    for (double& v : n) v += level;
    return n;
}

void SphinxNoise::Mix(const float* statics, const std::vector<double>& noise, double* out,
                      std::vector<double>* speechShare) const {
    std::vector<double> plain(static_cast<size_t>(cepstra_));
    for (int c = 0; c < cepstra_; ++c) plain[c] = (statics[c] + cmninit_[c]) / lifter_[c];
    std::vector<double> mixed(static_cast<size_t>(filters_));
    speechShare->resize(static_cast<size_t>(filters_));
    for (int k = 0; k < filters_; ++k) {
        double x = 0;
        for (int c = 0; c < cepstra_; ++c) x += dct_[c][k] * plain[c];
        const double hi = std::max(x, noise[k]), lo = std::min(x, noise[k]);
        // The log of a sum of two energies, with the larger taken out so that the exponential
        // cannot overflow. Equal energies give hi + 0.693 and a speech share of 0.5.
        mixed[k] = hi + std::log1p(std::exp(lo - hi));
        (*speechShare)[k] = std::exp(x - mixed[k]);
    }
    for (int c = 0; c < cepstra_; ++c) {
        double v = 0;
        for (int k = 0; k < filters_; ++k) v += dct_[c][k] * mixed[k];
        out[c] = v * lifter_[c];
    }
}

const std::vector<double>& SphinxNoise::Shift(Kind kind, double snrDb) const {
    // Levels outside the table use its nearest end. 12.4 dB becomes 7.4, rounds to 7 and reads the
    // entry for 12 dB.
    const double at = std::clamp(snrDb, kLowestSnr, kHighestSnr) - kLowestSnr;
    return shift_[kind][static_cast<size_t>(std::lround(at))];
}

void SphinxNoise::LearnMeanShift(const std::vector<std::vector<float>>& utterance) {
    std::vector<double> share, mixed(13);
    for (int kind = 0; kind < kKinds; ++kind)
        for (size_t s = 0; s < shift_[kind].size(); ++s) {
            // The index stays below 36, so each kind and level gets a seed of its own and the
            // table comes out the same each time.
            std::mt19937 rng(static_cast<unsigned>(1000 * kind + s));
            std::vector<double> sum(13, 0.0);
            for (const auto& row : utterance) {
                Mix(row.data(), NoiseFrame(static_cast<Kind>(kind), kLowestSnr + s, rng),
                    mixed.data(), &share);
                for (int c = 0; c < 13; ++c) sum[c] += mixed[c] - (row[c] + cmninit_[c]);
            }
            for (int c = 0; c < 13; ++c)
                shift_[kind][s][c] = utterance.empty() ? 0 : sum[c] / utterance.size();
        }
}

void SphinxNoise::Apply(float* draw, Kind kind, double snrDb, std::mt19937& rng) const {
    std::vector<double> share, mixed(13);
    Mix(draw, NoiseFrame(kind, snrDb, rng), mixed.data(), &share);
    const std::vector<double>& shift = Shift(kind, snrDb);
    // The differences (and their differences) in the filters' log energies: the speech's, each
    // filter's by its share of the sum, and the noise's own, by the noise's share.
    auto moved = [&](const float* d, const std::vector<double>& noiseChange, float* out) {
        // Working from a copy lets input and output be the same array, as in the calls below.
        std::vector<double> plain(13);
        for (int c = 0; c < 13; ++c) plain[c] = d[c] / lifter_[c];
        std::vector<double> change(static_cast<size_t>(filters_));
        for (int k = 0; k < filters_; ++k) {
            double x = 0;
            for (int c = 0; c < 13; ++c) x += dct_[c][k] * plain[c];
            // With a share of 0.9 a filter keeps nine tenths of the speech's change and takes one
            // tenth of the noise's.
            change[k] = share[k] * x + (1 - share[k]) * noiseChange[k];
        }
        for (int c = 0; c < 13; ++c) {
            double v = 0;
            for (int k = 0; k < filters_; ++k) v += dct_[c][k] * change[k];
            out[c] = static_cast<float>(v * lifter_[c]);
        }
    };
    // Each call advances rng, so one Apply uses seven frames in a fixed order: one for the
    // cepstra, then six for the differences.
    const auto frame = [&] { return NoiseFrame(kind, snrDb, rng); };
    // The noise's change over the frames of a difference (t + 2 against t - 2) and of a second
    // difference (t + 3, t - 1 against t + 1, t - 3).
    const auto a = frame(), b = frame(), c = frame(), d = frame(), e = frame(), f = frame();
    std::vector<double> first(static_cast<size_t>(filters_)), second(static_cast<size_t>(filters_));
    for (int k = 0; k < filters_; ++k) {
        first[k] = a[k] - b[k];
        second[k] = (c[k] - d[k]) - (e[k] - f[k]);
    }
    moved(draw + 13, first, draw + 13);
    moved(draw + 26, second, draw + 26);
    for (int k = 0; k < 13; ++k) draw[k] = static_cast<float>(mixed[k] - cmninit_[k] - shift[k]);
}

}  // namespace tav::sphinx
