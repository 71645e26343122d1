/*
 * Fits an affine map by weighted least squares and applies it to single frames. MapEstimator keeps
 * only sums of products, never the frames, so its memory does not grow with the data and
 * estimators filled separately can be merged before solving. Solve builds the normal equations
 * from those sums, hands them to SolveSymmetric and measures the error from the same sums. It
 * leaves the sums unchanged, so more frames can be added afterwards.
 */
#include "tools/engine_sphinx/feature_map.h"

#include <cmath>

namespace tav::sphinx {

void LinearMap::Apply(const float* in, double* out) const {
    for (int o = 0; o < outputs; ++o) {
        double v = offset[o];
        const double* row = &matrix[static_cast<size_t>(o) * inputs];
        for (int i = 0; i < inputs; ++i) v += row[i] * in[i];
        out[o] = v;
    }
}

double LinearMap::Explained(int output) const {
    // A variance of 4 with a residual of 1 gives 0.75. An output that never varies reports 0
    // instead of dividing by zero.
    return variance[output] > 0 ? 1.0 - residual[output] / variance[output] : 0.0;
}

MapEstimator::MapEstimator(int inputs, int outputs)
    : in_(inputs),
      out_(outputs),
      xx_(static_cast<size_t>(inputs + 1) * (inputs + 1)),
      xy_(static_cast<size_t>(inputs + 1) * outputs),
      yy_(static_cast<size_t>(outputs)),
      ys_(static_cast<size_t>(outputs)) {}

void MapEstimator::Add(const float* in, const float* out, double weight) {
    const int m = in_ + 1;
    std::vector<double> x(static_cast<size_t>(m));
    for (int i = 0; i < in_; ++i) x[i] = in[i];
    // The appended 1 turns the offset into an ordinary weight, the last one, so one linear system
    // yields both matrix and offset.
    x[in_] = 1;
    for (int i = 0; i < m; ++i) {
        const double wi = weight * x[i];
        double* row = &xx_[static_cast<size_t>(i) * m];
        // Only the lower triangle is filled, as the matrix is symmetric; Solve mirrors it or swaps
        // indices when reading.
        for (int j = 0; j <= i; ++j) row[j] += wi * x[j];
        double* xy = &xy_[static_cast<size_t>(i) * out_];
        for (int o = 0; o < out_; ++o) xy[o] += wi * out[o];
    }
    for (int o = 0; o < out_; ++o) {
        yy_[o] += weight * out[o] * out[o];
        ys_[o] += weight * out[o];
    }
    n_ += weight;
}

void MapEstimator::Merge(const MapEstimator& other) {
    // Both estimators must have been built with the same inputs and outputs, since the loops take
    // their lengths from this one.
    for (size_t k = 0; k < xx_.size(); ++k) xx_[k] += other.xx_[k];
    for (size_t k = 0; k < xy_.size(); ++k) xy_[k] += other.xy_[k];
    for (size_t k = 0; k < yy_.size(); ++k) yy_[k] += other.yy_[k];
    for (size_t k = 0; k < ys_.size(); ++k) ys_[k] += other.ys_[k];
    n_ += other.n_;
}

bool SolveSymmetric(std::vector<double> a, int n, std::vector<double>* b, int columns) {
    // Cholesky: a = L L^T, L in the lower triangle of a.
    for (int j = 0; j < n; ++j) {
        double d = a[static_cast<size_t>(j) * n + j];
        for (int k = 0; k < j; ++k)
            d -= a[static_cast<size_t>(j) * n + k] * a[static_cast<size_t>(j) * n + k];
        // Written as a negation so that NaN is refused too. The factorisation finishes before b is
        // touched, so a failure leaves b as it was.
        if (!(d > 0)) return false;
        d = std::sqrt(d);
        a[static_cast<size_t>(j) * n + j] = d;
        for (int i = j + 1; i < n; ++i) {
            double v = a[static_cast<size_t>(i) * n + j];
            for (int k = 0; k < j; ++k)
                v -= a[static_cast<size_t>(i) * n + k] * a[static_cast<size_t>(j) * n + k];
            a[static_cast<size_t>(i) * n + j] = v / d;
        }
    }
    for (int c = 0; c < columns; ++c) {
        auto at = [&](int i) -> double& { return (*b)[static_cast<size_t>(i) * columns + c]; };
        // Forward substitution solves L y = b, then the loop below solves L^T x = y, reading L by
        // column. For a = 4 and b = 8, L is 2, y is 4 and x is 2.
        for (int i = 0; i < n; ++i) {
            double v = at(i);
            for (int k = 0; k < i; ++k) v -= a[static_cast<size_t>(i) * n + k] * at(k);
            at(i) = v / a[static_cast<size_t>(i) * n + i];
        }
        for (int i = n - 1; i >= 0; --i) {
            double v = at(i);
            for (int k = i + 1; k < n; ++k) v -= a[static_cast<size_t>(k) * n + i] * at(k);
            at(i) = v / a[static_cast<size_t>(i) * n + i];
        }
    }
    return true;
}

bool MapEstimator::Solve(double ridge, LinearMap* map) const {
    const int m = in_ + 1;
    // n_ is the sum of weights, not a count of calls: 39 inputs need a total weight of 160.
    if (n_ < 4.0 * m) return false;
    std::vector<double> a(xx_.size());
    double diag = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) {
            a[static_cast<size_t>(i) * m + j] = a[static_cast<size_t>(j) * m + i] =
                xx_[static_cast<size_t>(i) * m + j];
            if (i == j && i < in_) diag += xx_[static_cast<size_t>(i) * m + i];
        }
    diag /= in_;
    // The ridge scales with the mean diagonal, so its strength does not depend on the units of the
    // inputs: 0.01 with a mean of 50 adds 0.5. The constant's entry is left alone so that the
    // offset is not pulled towards zero.
    for (int i = 0; i < in_; ++i) a[static_cast<size_t>(i) * m + i] += ridge * diag;
    std::vector<double> w = xy_;
    // The map is written only after this succeeds, so a failed solve leaves the caller's map as it
    // was.
    if (!SolveSymmetric(a, m, &w, out_)) return false;
    map->inputs = in_;
    map->outputs = out_;
    map->matrix.assign(static_cast<size_t>(out_) * in_, 0);
    map->offset.assign(static_cast<size_t>(out_), 0);
    map->residual.assign(static_cast<size_t>(out_), 0);
    map->variance.assign(static_cast<size_t>(out_), 0);
    for (int o = 0; o < out_; ++o) {
        for (int i = 0; i < in_; ++i)
            map->matrix[static_cast<size_t>(o) * in_ + i] = w[static_cast<size_t>(i) * out_ + o];
        map->offset[o] = w[static_cast<size_t>(in_) * out_ + o];
        // Residual sum of squares: y'y - 2 w'X'y + w'X'Xw, from the accumulated sums.
        double wxy = 0, wxxw = 0;
        // Uses the sums without the ridge, so this is the error on the actual data. The full
        // formula is needed because ridge weights do not satisfy the plain normal equations.
        for (int i = 0; i < m; ++i) {
            const double wi = w[static_cast<size_t>(i) * out_ + o];
            wxy += wi * xy_[static_cast<size_t>(i) * out_ + o];
            for (int j = 0; j < m; ++j) {
                const size_t ij =
                    i >= j ? static_cast<size_t>(i) * m + j : static_cast<size_t>(j) * m + i;
                wxxw += wi * xx_[ij] * w[static_cast<size_t>(j) * out_ + o];
            }
        }
        const double mean = ys_[o] / n_;
        // Rounding can push a nearly perfect fit slightly below zero, hence the clamp.
        map->residual[o] = std::max(0.0, (yy_[o] - 2 * wxy + wxxw) / n_);
        map->variance[o] = std::max(0.0, yy_[o] / n_ - mean * mean);
    }
    return true;
}

}  // namespace tav::sphinx
