/*
 * Fits a mixture of Gaussians with diagonal covariances to samples stored end to end, dims floats
 * each. FitMixture starts from one component and alternates Split, which doubles the components,
 * with rounds of expectation-maximisation in EmRound. Both score samples through Joint, using
 * tables that Prepare derives from the current mixture; those tables go stale once the mixture
 * changes, so each pass builds its own. MeanLogLikelihood scores a finished mixture the same way.
 */
#include "tools/engine_sphinx/gmm_fit.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tav::sphinx {
namespace {

constexpr double kLog2Pi = 1.8378770664093453;
// Samples per block of the E step: blocks are summed in their order whatever the thread count,
// so that the fit does not depend on it.
constexpr size_t kBlock = 2048;

struct Sums {
    // Soft counts, weighted sums and weighted sums of squares: all that EmRound needs to get
    // weights, means and variances. Add expects both sides to have been reset to the same sizes.
    std::vector<double> n, x, xx;  // M; M x dims; M x dims
    void Reset(size_t m, size_t dims) {
        n.assign(m, 0);
        x.assign(m * dims, 0);
        xx.assign(m * dims, 0);
    }
    void Add(const Sums& o) {
        for (size_t k = 0; k < n.size(); ++k) n[k] += o.n[k];
        for (size_t k = 0; k < x.size(); ++k) x[k] += o.x[k];
        for (size_t k = 0; k < xx.size(); ++k) xx[k] += o.xx[k];
    }
};

// Per component: ln w - 0.5 (dims ln 2 pi + sum ln var), the means and the inverse variances.
struct Prepared {
    std::vector<float> constant, mean, inv;
};

Prepared Prepare(const DiagonalMixture& m) {
    Prepared p;
    const size_t dims = static_cast<size_t>(m.dims);
    for (size_t k = 0; k < m.weights.size(); ++k) {
        // Weights and variances must be positive here, because of the logarithms and the division
        // below. EmRound keeps them so by dropping light components and flooring variances.
        double c = std::log(m.weights[k]) - 0.5 * kLog2Pi * m.dims;
        for (size_t d = 0; d < dims; ++d) {
            c -= 0.5 * std::log(m.variances[k][d]);
            p.mean.push_back(static_cast<float>(m.means[k][d]));
            p.inv.push_back(static_cast<float>(1.0 / m.variances[k][d]));
        }
        p.constant.push_back(static_cast<float>(c));
    }
    return p;
}

// The joint log-likelihoods of one sample in every component; returns their log-sum.
double Joint(const Prepared& p, const float* x, size_t dims, std::vector<double>* out) {
    const size_t m = p.constant.size();
    double best = -1e300;
    for (size_t k = 0; k < m; ++k) {
        const float* mu = &p.mean[k * dims];
        const float* iv = &p.inv[k * dims];
        float s = 0;
        for (size_t d = 0; d < dims; ++d) {
            const float e = x[d] - mu[d];
            s += e * e * iv[d];
        }
        (*out)[k] = p.constant[k] - 0.5 * s;
        best = std::max(best, (*out)[k]);
    }
    // Subtracting the best score before exponentiating avoids underflow. Scores of -1000 and -1001
    // would both become 0 on their own; relative to the best they are 1 and 0.368, giving about
    // -999.69.
    double total = 0;
    for (size_t k = 0; k < m; ++k) total += std::exp((*out)[k] - best);
    return best + std::log(total);
}

void Accumulate(const Prepared& p, const std::vector<float>& samples, size_t dims, size_t begin,
                size_t end, Sums* sums) {
    const size_t m = p.constant.size();
    std::vector<double> joint(m);
    for (size_t i = begin; i < end; ++i) {
        const float* x = &samples[i * dims];
        const double total = Joint(p, x, dims, &joint);
        for (size_t k = 0; k < m; ++k) {
            // The component's share of this sample; the shares of one sample add up to 1.
            const double g = std::exp(joint[k] - total);
            // Tiny shares would hardly move the sums, so skipping them saves the loop over the
            // dimensions.
            if (g < 1e-8) continue;
            sums->n[k] += g;
            double* sx = &sums->x[k * dims];
            double* sxx = &sums->xx[k * dims];
            for (size_t d = 0; d < dims; ++d) {
                sx[d] += g * x[d];
                sxx[d] += g * static_cast<double>(x[d]) * x[d];
            }
        }
    }
}

void EmRound(DiagonalMixture* m, const std::vector<float>& samples, const FitOptions& o,
             int threads) {
    const size_t dims = static_cast<size_t>(m->dims), count = samples.size() / dims;
    const size_t mix = m->weights.size();
    const Prepared p = Prepare(*m);
    // Rounds up so that a partial block is counted: 5000 samples make 3 blocks, the last running
    // from 4096 to 5000.
    const size_t blocks = (count + kBlock - 1) / kBlock;
    std::vector<Sums> sums(blocks);
    for (auto& s : sums) s.Reset(mix, dims);
    auto work = [&](size_t first) {
        // Threads take blocks in strides: with 3 threads and 8 blocks, thread 1 handles 1, 4 and
        // 7. Each block has its own Sums, so no lock is needed. The stride is the thread count,
        // which must therefore be at least 1.
        for (size_t b = first; b < blocks; b += static_cast<size_t>(threads))
            Accumulate(p, samples, dims, b * kBlock, std::min(count, (b + 1) * kBlock), &sums[b]);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, static_cast<size_t>(t));
    // The calling thread does the first share itself, so a count of 1 starts no extra thread.
    work(0);
    for (auto& t : pool) t.join();
    Sums total;
    total.Reset(mix, dims);
    for (const auto& s : sums) total.Add(s);

    DiagonalMixture next;
    next.dims = m->dims;
    for (size_t k = 0; k < mix; ++k) {
        const double w = total.n[k] / static_cast<double>(count);
        // Drops a component that holds too little weight or fewer than two samples' worth of data,
        // so the mixture can come out smaller than it went in.
        if (w < o.minimumWeight || total.n[k] < 2) continue;
        std::vector<double> mean(dims), var(dims);
        for (size_t d = 0; d < dims; ++d) {
            mean[d] = total.x[k * dims + d] / total.n[k];
            // Mean of squares minus squared mean. The floor stops a component on identical samples
            // from reaching variance zero, which Prepare could not invert. A floor that is given
            // needs one entry per dimension.
            var[d] = std::max(total.xx[k * dims + d] / total.n[k] - mean[d] * mean[d],
                              o.varianceFloor.empty() ? 1e-6 : o.varianceFloor[d]);
        }
        next.weights.push_back(w);
        next.means.push_back(std::move(mean));
        next.variances.push_back(std::move(var));
    }
    double sum = 0;
    for (double w : next.weights) sum += w;
    // Restores a sum of 1 after components were dropped: 0.6 and 0.3 become 0.667 and 0.333.
    for (double& w : next.weights) w /= sum;
    *m = std::move(next);
}

// Splits every component in two along the direction its samples spread most (the principal axis
// of the samples it explains best, by power iteration), half a standard deviation either side.
void Split(DiagonalMixture* m, const std::vector<float>& samples) {
    const size_t dims = static_cast<size_t>(m->dims), count = samples.size() / dims;
    const size_t mix = m->weights.size();
    const Prepared p = Prepare(*m);
    std::vector<double> joint(mix);
    std::vector<std::vector<size_t>> members(mix);
    for (size_t i = 0; i < count; ++i) {
        Joint(p, &samples[i * dims], dims, &joint);
        // Each sample counts fully for its best component here, unlike the shared counts in
        // EmRound.
        members[std::max_element(joint.begin(), joint.end()) - joint.begin()].push_back(i);
    }
    DiagonalMixture next;
    next.dims = m->dims;
    for (size_t k = 0; k < mix; ++k) {
        // Start from the axis of the largest variance.
        std::vector<double> v(dims, 0.0), w(dims);
        v[std::max_element(m->variances[k].begin(), m->variances[k].end()) -
          m->variances[k].begin()] = 1;
        double spread = 0;
        for (int round = 0; round < 6 && members[k].size() > 1; ++round) {
            std::fill(w.begin(), w.end(), 0.0);
            for (size_t i : members[k]) {
                const float* x = &samples[i * dims];
                double dot = 0;
                // Projecting each sample on v and adding it back scaled multiplies v by the
                // scatter matrix without ever building that matrix.
                for (size_t d = 0; d < dims; ++d) dot += (x[d] - m->means[k][d]) * v[d];
                for (size_t d = 0; d < dims; ++d) w[d] += dot * (x[d] - m->means[k][d]);
            }
            double norm = 0;
            for (double x : w) norm += x * x;
            norm = std::sqrt(norm);
            // No spread along v, or NaN, ends the iteration before the division by norm.
            if (!(norm > 0)) break;
            spread = norm / static_cast<double>(members[k].size());  // variance along v
            for (size_t d = 0; d < dims; ++d) v[d] = w[d] / norm;
        }
        if (!(spread > 0)) {
            // Too few samples to tell: along every axis at once.
            for (size_t d = 0; d < dims; ++d) v[d] = std::sqrt(m->variances[k][d]);
            // v now holds standard deviations rather than a unit direction, so a spread of 1 makes
            // the shift below half a deviation on each axis: variance 9 moves the mean by 1.5.
            spread = 1;
        }
        for (double sign : {-1.0, 1.0}) {
            std::vector<double> mean = m->means[k];
            // For a unit v and a spread of 4 the deviation is 2, so the two means move 1 to either
            // side.
            for (size_t d = 0; d < dims; ++d) mean[d] += sign * 0.5 * std::sqrt(spread) * v[d];
            // Halving keeps the weights adding up to 1. Both halves keep the parent's variances
            // until the next round re-estimates them.
            next.weights.push_back(m->weights[k] / 2);
            next.means.push_back(std::move(mean));
            next.variances.push_back(m->variances[k]);
        }
    }
    *m = std::move(next);
}

}  // namespace

DiagonalMixture FitMixture(const std::vector<float>& samples, int dims, const FitOptions& o,
                           int threads) {
    DiagonalMixture m;
    m.dims = dims;
    const size_t count = samples.size() / static_cast<size_t>(dims);
    if (count == 0) return m;
    // One Gaussian over all samples, then split and re-estimated until the mixture is full.
    m.weights = {1.0};
    // These values are only placeholders. A lone component takes a share of 1 in every sample, so
    // the first round replaces them with the overall mean and variance.
    m.means.assign(1, std::vector<double>(static_cast<size_t>(dims), 0.0));
    m.variances.assign(1, std::vector<double>(static_cast<size_t>(dims), 1.0));
    EmRound(&m, samples, o, 1);
    // Components double each time, so a target of 6 can end with 8 when none are dropped.
    while (static_cast<int>(m.weights.size()) < o.mixtures) {
        const size_t before = m.weights.size();
        Split(&m, samples);
        for (int i = 0; i < o.iterations; ++i) EmRound(&m, samples, o, threads);
        if (m.weights.size() <= before) break;  // components died: no more to gain
    }
    return m;
}

double MeanLogLikelihood(const DiagonalMixture& m, const std::vector<float>& samples) {
    const size_t dims = static_cast<size_t>(m.dims), count = samples.size() / dims;
    const Prepared p = Prepare(m);
    std::vector<double> joint(m.weights.size());
    double total = 0;
    for (size_t i = 0; i < count; ++i) total += Joint(p, &samples[i * dims], dims, &joint);
    // An average per sample, in natural logarithms, so sample sets of different sizes can be
    // compared; no samples give 0.
    return count ? total / static_cast<double>(count) : 0.0;
}

}  // namespace tav::sphinx
