#pragma once
// A Sphinx-3 acoustic model folder, as CMU Sphinx's trainer writes it and pocketsphinx reads it:
// the model definition (mdef, binary or text), the Gaussian codebooks (means, variances), the
// mixture weights (sendump or mixture_weights), the transition matrices and the front end's
// parameters (feat.params). Read with bounds checks; the binary files carry their own byte order.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tav::sphinx {

// The model definition: base (context-independent) phones, then triphones, each with its
// transition matrix and the senones (tied states) of its emitting states.
struct ModelDefinition {
    struct Phone {
        int base = -1;              // index of the base phone
        int left = -1, right = -1;  // context phones; -1 for a base phone
        char position = '-';        // word position of a triphone: b, e, i, s
        bool filler = false;        // a base phone that is noise or silence
        int tmat = 0;               // transition matrix
        std::vector<int> senones;   // one per emitting state
    };
    std::vector<std::string> basePhones;  // in file order (sorted by name)
    int emittingStates = 0;
    int ciSenones = 0;  // the first senones are those of the base phones
    int senones = 0;
    int tmats = 0;
    std::vector<Phone> phones;  // the base phones first

    // Index of a base phone by name; -1 when there is none.
    int BasePhone(const std::string& name) const;
    // Base phone of each senone (the first phone that uses it); -1 for an unused senone.
    std::vector<int> SenoneBasePhones() const;
};

// Gaussian codebooks: `codebooks` x `streams` x `densities` diagonal Gaussians, stream s of
// `streamLengths[s]` dimensions.
struct Codebooks {
    int codebooks = 0, streams = 0, densities = 0;
    std::vector<int> streamLengths;
    std::vector<float> means, variances;  // codebook, stream, density, dimension

    size_t Offset(int codebook, int stream, int density) const;
    const float* Mean(int codebook, int stream, int density) const {
        return &means[Offset(codebook, stream, density)];
    }
    const float* Variance(int codebook, int stream, int density) const {
        return &variances[Offset(codebook, stream, density)];
    }
};

// Mixture weights of every senone over the densities of its codebook, per stream, as natural logs
// (quantised weights of a sendump come back as the logs they stand for).
struct MixtureWeights {
    int senones = 0, streams = 0, densities = 0;
    std::vector<float> logWeights;  // senone, stream, density

    float LogWeight(int senone, int stream, int density) const {
        return logWeights[(static_cast<size_t>(senone) * streams + stream) * densities + density];
    }
};

// Transition matrices over the emitting states and the exit: row = from-state, column = to-state
// (the last column is the exit), probabilities.
struct TransitionMatrices {
    int count = 0, rows = 0, columns = 0;
    std::vector<float> probabilities;

    float At(int tmat, int from, int to) const {
        return probabilities[(static_cast<size_t>(tmat) * rows + from) * columns + to];
    }
};

struct Model {
    ModelDefinition mdef;
    Codebooks codebooks;
    MixtureWeights weights;
    TransitionMatrices transitions;
    // feat.params: option name without its dash -> value ("lowerf" -> "130").
    std::map<std::string, std::string> featParams;

    // The codebook a senone's densities come from: its own (continuous models), its base phone's
    // (phonetically tied mixtures) or the one shared codebook (semi-continuous models).
    int CodebookOfSenone(int senone) const;
    std::vector<int> senoneCodebook;  // filled by Load
};

// Reads the model in `folder`; false with a reason in `error` when a file is missing or malformed.
bool LoadModel(const std::string& folder, Model* model, std::string* error);

// The parts on their own, for tests: each reads the bytes of one file.
bool ParseModelDefinition(const std::string& bytes, ModelDefinition* out, std::string* error);
bool ParseCodebooks(const std::string& means, const std::string& variances, Codebooks* out,
                    std::string* error);
bool ParseSendump(const std::string& bytes, int streams, int densities, int senones,
                  MixtureWeights* out, std::string* error);
bool ParseMixtureWeights(const std::string& bytes, MixtureWeights* out, std::string* error);
bool ParseTransitionMatrices(const std::string& bytes, TransitionMatrices* out, std::string* error);
std::map<std::string, std::string> ParseFeatParams(const std::string& text);

// The natural log of a weight quantised in a sendump: pocketsphinx stores -log base 1.0001 of the
// weight, shifted right by 10 bits, in one byte.
float SendumpLogWeight(uint8_t value);

}  // namespace tav::sphinx
