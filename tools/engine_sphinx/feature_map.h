#pragma once
// An affine map from one front end's features to another's, learnt by least squares from frames
// of the same speech seen by both (the Sphinx model's features and the engine's), with the
// variance of what it leaves unexplained in every output dimension.
#include <vector>

namespace tav::sphinx {

struct LinearMap {
    int inputs = 0, outputs = 0;
    std::vector<double> matrix;    // outputs x inputs, row by row
    std::vector<double> offset;    // outputs
    std::vector<double> residual;  // variance of the error per output
    std::vector<double> variance;  // variance of the output per output, for the explained share

    void Apply(const float* in, double* out) const;
    // The share of an output's variance the map explains (1 - residual / variance).
    double Explained(int output) const;
};

// Accumulates weighted pairs of frames and solves for the map.
class MapEstimator {
  public:
    MapEstimator(int inputs, int outputs);
    void Add(const float* in, const float* out, double weight = 1.0);
    void Merge(const MapEstimator& other);
    // The least-squares map; `ridge` is added to the diagonal of the inputs' scatter (relative to
    // its mean diagonal) so that nearly dependent inputs stay stable. False without enough frames.
    bool Solve(double ridge, LinearMap* map) const;
    double frames() const { return n_; }

  private:
    int in_, out_;
    double n_ = 0;
    std::vector<double> xx_;  // (in+1) x (in+1), the input with a constant 1 appended
    std::vector<double> xy_;  // (in+1) x out
    std::vector<double> yy_;  // out: sum of squares
    std::vector<double> ys_;  // out: sum
};

// Solves the symmetric positive-definite system a x = b in place (b holds columns rhs); false
// when a is not positive definite.
bool SolveSymmetric(std::vector<double> a, int n, std::vector<double>* b, int columns);

}  // namespace tav::sphinx
