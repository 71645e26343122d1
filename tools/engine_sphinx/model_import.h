#pragma once
// Turns a Sphinx model into the engine's model. Its base phones become the engine's phone models
// (silence "sil" with three states, the short pause "sp" a tee over silence's middle state), and
// phones inside the words of the dictionary can be said by context-dependent models named as the
// evaluation library names them ("l-c+r" inside a word, "c+r" first, "l-c" last): the Sphinx
// triphone of that context, or for a word's edge, whose neighbour lies in another word, all the
// Sphinx triphones of the known side pooled. Each engine state stands for one or more Sphinx
// senones; their density, carried into the engine's features through a map learnt between the two
// front ends, is drawn from and a diagonal mixture of the engine's size is fitted to the draws;
// the variance the map cannot explain is added to every component.
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/engine_model/model_writer.h"
#include "tools/engine_sphinx/feature_map.h"
#include "tools/engine_sphinx/gmm_fit.h"
#include "tools/engine_sphinx/sphinx_model.h"
#include "tools/engine_sphinx/sphinx_noise.h"

namespace tav::sphinx {

// The engine's name of a Sphinx base phone: lower case ("AA" -> "aa", "SIL" -> "sil"); empty for a
// filler other than silence.
std::string EngineName(const std::string& sphinxPhone);

struct WeightedSenone {
    int senone = 0;
    double weight = 1;
};

// One engine model to be made: its name, transition matrix and, per emitting state, the Sphinx
// senones it stands for.
struct Unit {
    std::string name;
    int tmat = 0;
    std::array<std::vector<WeightedSenone>, 3> states;
};

// The units of the base phones: silence first, then the speech phones in the Sphinx model's order.
std::vector<Unit> BaseUnits(const Model& model);

// The unit of a context name: inside a word the Sphinx triphone of that context (another word
// position of it when the model has none inside words); at a word's edge every triphone of the
// phone with the known neighbour at that edge, pooled. False when the model has no such triphone
// (the base phone's unit then serves).
// `share` is the weight of those senones in each state; the rest goes to the base phone's senone
// of the state, so that the model stays close to the base phone where its context says little.
bool ContextUnit(const Model& model, const std::string& name, double share, Unit* out);

struct ImportOptions {
    int mixtures = 32;         // per emitting state of a base phone
    int contextMixtures = 16;  // per emitting state of a context-dependent model
    int samples = 30000;       // draws per state
    int iterations = 8;        // EM rounds after each split
    int threads = 1;
    unsigned seed = 1;
    float sphinxVarianceFloor = 1e-4f;  // pocketsphinx's -varfloor
    // The floor of the fitted variances (before the map's residual is added), as a share of the
    // variance of the engine's features.
    double varianceFloorShare = 0.001;
    double shortPauseSkip = 0.5;  // probability that "sp" is passed without a frame
    // The share of the map's unexplained variance added to every component, or to every draw
    // where there are recording conditions (1: all of it).
    double residualScale = 1.0;
};

// Noise added to draws (see sphinx_noise.h): white noise or babble in turn, at a ratio drawn
// evenly from snrLow to snrHigh dB.
struct DrawNoise {
    const SphinxNoise* noise = nullptr;
    double snrLow = 10, snrHigh = 30;
};

// Draws `count` frames of a mixture of senones (weights summing to any positive total), each
// mapped into the engine's features (engine column order), without the map's residual; with
// `noise`, each draw under noise before it is mapped. Without a map (none given) the draws stay
// the Sphinx model's features.
std::vector<float> SampleSenones(const Model& model, const std::vector<WeightedSenone>& senones,
                                 const LinearMap& map, int count, float varianceFloor,
                                 std::mt19937& rng, const DrawNoise* noise = nullptr);
std::vector<float> SampleSphinxFeatures(const Model& model,
                                        const std::vector<WeightedSenone>& senones, int count,
                                        float varianceFloor, std::mt19937& rng);

// The engine's 5 x 5 matrix of a Sphinx transition matrix (three emitting states and the exit).
tools::TransitionMatrix EngineTransitions(const TransitionMatrices& t, int tmat);

struct ImportedModel {
    tools::ModelFileDesc desc;
    // Engine model index of each model name ("sil", "sp", "aa", "b-aa+d", ...).
    std::map<std::string, int> modelIndex;
};

// A recording condition the states are to cover: the map from the Sphinx features of speech as
// recorded to the engine's of the same speech in that condition, and the share of the draws that
// go through it.
struct Condition {
    LinearMap map;
    double share = 0;
    // When given, the draws are put under noise in the Sphinx features before they go through
    // `map` (the map between the front ends) with its unexplained variance.
    DrawNoise noise;
};

// The engine's model of the units, in their order, with "sp" after "sil" (the first unit); states
// standing for the same senones are shared. Without conditions every draw goes through `map` and
// its unexplained variance is added to the fitted components; with them a draw goes through a
// condition's map by its share (else through `map`) and gets its map's unexplained variance
// itself. False with a reason when the first unit is not silence or a map is not one onto the
// engine's 39 features.
bool ImportModel(const Model& model, const LinearMap& map, const std::vector<Unit>& units,
                 const ImportOptions& options, ImportedModel* out, std::string* error,
                 const std::vector<Condition>& conditions = {});

}  // namespace tav::sphinx
