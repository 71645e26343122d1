#pragma once
// The acoustic model: five-state HMMs (states 1 and 5 non-emitting) whose emitting states are
// diagonal Gaussian mixtures over 39-dimensional feature vectors, read from the model file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tav::engine {

inline constexpr int kFeatureDim = 39;
// Log value of an impossible event (probability 0).
inline constexpr double kLogZero = -1e10;

// Sum of two log values, ln(e^a + e^b), with the engine's floor for tiny sums.
double LogAdd(double a, double b);

// Mixtures are scored kLanes at a time: the blocks of a state hold its means and variances
// dimension by dimension, kLanes mixtures side by side (the last block padded).
inline constexpr int kLanes = 8;

struct HmmState {
    std::array<int32_t, 5> spare{};
    int32_t mixtureCount = 0;
    std::vector<float> weights;     // M
    std::vector<float> gconsts;     // M
    std::vector<float> means;       // M x 39, mixture by mixture
    std::vector<float> variances;   // M x 39
    std::vector<float> logWeights;  // M, derived at load time
    // Derived at load time: per block of kLanes mixtures, 39 x kLanes means, then 39 x kLanes
    // variances, then kLanes Gaussian constants; and the blocks' log weights, a mixture that is
    // not summed (padding, or a negligible weight) far below the rest.
    std::vector<float> blocks;
    std::vector<double> blockLogWeights;
    double cachedScore = 0;  // 0 = not yet computed in this frame
};

struct TransitionRecord {
    std::array<int32_t, 5> spare{};
    std::array<float, 25> logProb{};  // row = from-state 1-5, column = to-state 1-5
};

struct HmmModel {
    std::string name;  // with its double quotes, e.g. "\"sil\""; empty in unnamed files
    std::array<int32_t, 3> stateIndex{};
    int32_t transitionIndex = 0;
    bool vowel = false;
};

// Centre phone of a model name: between the first "-" and the first "+", else without the quotes.
std::string CentrePhone(const std::string& name);

// The log-likelihood of a frame in a state of a loaded set, computed with the instructions every
// processor of its kind has (HmmSet::StateScore uses wider ones where the processor has them, to
// the same bits); for tests.
double StateScoreOnAnyProcessor(const HmmState& state, const float* x);

// Outcome of reading a model file.
enum class ModelLoadResult { kOk, kCannotOpen, kMalformed };

// Not thread-safe: the per-frame cache and statistics belong to one decoding at a time.
class HmmSet {
  public:
    // Reads a model file; on failure the set is left empty.
    ModelLoadResult Load(const std::string& path);
    ModelLoadResult LoadFromBuffer(const unsigned char* data, size_t size);

    // Log-likelihood of one frame (39 floats) in emitting state c (2-4) of model a; cached per
    // frame.
    double StateScore(const float* x, int a, int c);
    // Log transition probability of model a from state b (1-4) to state c (2-5).
    float Transition(int a, int b, int c) const {
        return transitions_[models_[a].transitionIndex].logProb[(b - 1) * 5 + (c - 1)];
    }
    // Clears the per-frame cache and statistics; called before each frame.
    void StartFrame();

    double frameBest() const { return frameBest_; }
    double frameMean() const { return frameCount_ > 0 ? frameSum_ / frameCount_ : 0.0; }
    int32_t frameCount() const { return frameCount_; }

    int32_t silenceModel() const { return silenceModel_; }
    int32_t shortPauseModel() const { return shortPauseModel_; }
    bool named() const { return named_; }
    const std::vector<HmmModel>& models() const { return models_; }
    const std::vector<HmmState>& states() const { return states_; }
    int modelCount() const { return static_cast<int>(models_.size()); }
    bool empty() const { return models_.empty(); }

  private:
    void Clear();

    int32_t silenceModel_ = -1;
    int32_t shortPauseModel_ = -1;
    bool named_ = false;
    std::vector<HmmState> states_;
    std::vector<TransitionRecord> transitions_;
    std::vector<HmmModel> models_;
    std::vector<int32_t> touched_;  // states scored in the current frame, to clear their cache
    std::vector<double> terms_;     // the mixtures' log-likelihoods of the state being scored
    double frameBest_ = kLogZero;
    double frameSum_ = 0;
    int32_t frameCount_ = 0;
};

}  // namespace tav::engine
