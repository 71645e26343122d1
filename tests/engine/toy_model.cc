/*
 * Builds a toy acoustic model in memory, serialises it with WriteModelFile, and makes matching
 * feature frames. ToyScore restates the same Gaussians in closed form, so its formula must change
 * together with UnitState.
 */
#include "tests/engine/toy_model.h"

#include <cmath>

namespace enginetest {

using tav::tools::ModelFileDesc;
using tav::tools::ModelStateDesc;

namespace {
ModelStateDesc UnitState(float mu) {
    ModelStateDesc s;
    s.weights = {1.0f};
    std::array<float, 39> mean{};
    mean[0] = mu;
    std::array<float, 39> var;
    // Unit variances and a single weight of 1 add nothing in the log domain, which lets ToyScore
    // leave both out.
    var.fill(1.0f);
    s.means = {mean};
    s.variances = {var};
    return s;
}
}  // namespace

ModelFileDesc ToyModelDesc(bool named) {
    ModelFileDesc desc;
    desc.named = named;
    desc.transitions = {tav::tools::LeftToRight(0.5f), tav::tools::TeeModel(0.5f, 0.5f)};
    const float means[] = {0, 10, 20, 30, 10};  // sil, a, b, k, a2
    for (float mu : means)
        for (int i = 0; i < 3; ++i) desc.states.push_back(UnitState(mu));
    auto model = [](const char* name, int firstState, int trans) {
        tav::tools::ModelDesc m;
        m.name = name;
        m.states = {firstState, firstState + 1, firstState + 2};
        m.transition = trans;
        return m;
    };
    // Order must follow the ToyModel enum. Each mean owns three consecutive states, so "k", fourth
    // in means, starts at 3 * 3 = 9.
    desc.models = {model("sil", 0, 0), model("sp", 1, 1), model("a", 3, 0),
                   model("b", 6, 0),   model("k", 9, 0),  model("a2", 12, 0)};
    desc.silenceModel = kSil;
    desc.shortPauseModel = kSp;
    return desc;
}

std::string ToyModelBytes(bool named) { return tav::tools::WriteModelFile(ToyModelDesc(named)); }

tav::engine::FeatureMatrix Frames(const std::vector<float>& values) {
    tav::engine::FeatureMatrix m;
    m.Make(static_cast<int32_t>(values.size()), 39);
    for (size_t t = 0; t < values.size(); ++t) m.row(static_cast<int32_t>(t))[0] = values[t];
    return m;
}

double ToyScore(float v, float mu) {
    // The other 38 dimensions match at 0 and add only to gconst, about 71.68; v = 10 against mu =
    // 0 gives -0.5 * 171.68 = -85.84.
    const double gconst = 39 * std::log(2 * 3.14159265358979323846);
    return -0.5 * (gconst + (v - mu) * (v - mu));
}

}  // namespace enginetest
