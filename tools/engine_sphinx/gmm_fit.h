#pragma once
// Diagonal Gaussian mixtures fitted by expectation-maximisation to samples, grown from one
// Gaussian by splitting every component in two (as HMM trainers grow their mixtures).
#include <cstdint>
#include <random>
#include <vector>

namespace tav::sphinx {

struct DiagonalMixture {
    int dims = 0;
    std::vector<double> weights;                 // M
    std::vector<std::vector<double>> means;      // M x dims
    std::vector<std::vector<double>> variances;  // M x dims
};

struct FitOptions {
    int mixtures = 32;                  // a power of two
    int iterations = 8;                 // EM rounds after each split
    std::vector<double> varianceFloor;  // per dimension
    double minimumWeight = 1e-4;        // a component below it is dropped
};

// Fits a mixture to `samples` (count x dims, row by row). The same samples and options give the
// same mixture. `threads` share the E step.
DiagonalMixture FitMixture(const std::vector<float>& samples, int dims, const FitOptions& options,
                           int threads = 1);

// Mean log-likelihood of the samples under the mixture (for reports and tests).
double MeanLogLikelihood(const DiagonalMixture& m, const std::vector<float>& samples);

}  // namespace tav::sphinx
