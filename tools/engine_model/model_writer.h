#pragma once
// Writers of the engine's acoustic-model files and form files, for tests and tools.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tav::tools {

struct ModelStateDesc {
    std::vector<float> weights;                // M
    std::vector<std::array<float, 39>> means;  // M
    std::vector<std::array<float, 39>> variances;
    // Gaussian constants; computed from the variances when left empty.
    std::vector<float> gconsts;
};

struct ModelDesc {
    std::string name;  // without quotes; written as "\"name\"" in named files
    std::array<int32_t, 3> states{};
    int32_t transition = 0;
};

using TransitionMatrix = std::array<std::array<float, 5>, 5>;  // probabilities, [from-1][to-1]

struct ModelFileDesc {
    bool named = true;
    std::vector<TransitionMatrix> transitions;
    std::vector<ModelStateDesc> states;
    std::vector<ModelDesc> models;
    // Unnamed files only: written at the end.
    int32_t silenceModel = 0;
    int32_t shortPauseModel = 1;
};

// ln((2 pi)^39 x product of the variances): the normalising term the engine adds before halving.
float GaussianConstant(const std::array<float, 39>& variances);

// The bytes of a model file. An unnamed file ends with -1 so that its last byte is not 0.
std::string WriteModelFile(const ModelFileDesc& desc);
bool SaveModelFile(const std::string& path, const ModelFileDesc& desc);

// Left-to-right matrix over states 2-4 with the given self-loop probability.
TransitionMatrix LeftToRight(float selfLoop);
// Short-pause (tee) matrix: state 1 goes to state 2 or straight to 5; only state 2 emits.
TransitionMatrix TeeModel(float skip, float selfLoop);

}  // namespace tav::tools
