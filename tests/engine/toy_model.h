#pragma once
// Small hand-made acoustic models and feature matrices for exact engine tests.
#include <string>
#include <vector>

#include "engine/feature_extraction.h"
#include "tools/engine_model/model_writer.h"

namespace enginetest {

// Model indices of the toy set.
enum ToyModel { kSil = 0, kSp = 1, kA = 2, kB = 3, kK = 4, kA2 = 5 };

// Named set: "sil", "sp" (tee over sil's middle state), "a" (vowel), "b", "k", and "a2", a copy of
// "a" with its own states. Every state is one unit-variance Gaussian whose mean differs only in
// dimension 0: sil 0, a/a2 10, b 20, k 30.
tav::tools::ModelFileDesc ToyModelDesc(bool named = true);
std::string ToyModelBytes(bool named = true);

// A feature matrix whose frame t has dimension 0 = values[t] and all other dimensions 0.
tav::engine::FeatureMatrix Frames(const std::vector<float>& values);

// Log-likelihood the toy model gives a frame of value v in a state of mean mu.
double ToyScore(float v, float mu);

}  // namespace enginetest
