// Merges two acoustic models trained over the same phones into one: every state holds the mixtures
// of both, the first model's weights scaled by a share and the second's by the rest; the
// transitions are the second model's.
//
// Usage: tav_merge_engine_models <first vryhmms.dll> <second vryhmms.dll> <output> <share>
//
// The model the build uses is made so (see tools/engine_model/README.md): the espeak-ng model
// keeps its sharp phones for that family, and the two-family model adds components that cover
// other synthesizers, warped voices, noise and rooms.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/hmm_set.h"
#include "tools/engine_model/model_writer.h"

int main(int argc, char** argv) {
    using tav::engine::HmmSet;
    using tav::engine::ModelLoadResult;
    const double share = argc == 5 ? std::strtod(argv[4], nullptr) : -1;
    if (argc != 5 || !(share > 0 && share < 1)) {
        std::fprintf(stderr, "usage: %s <first model> <second model> <output> <share 0-1>\n",
                     argv[0]);
        return 2;
    }
    HmmSet first, second;
    if (first.Load(argv[1]) != ModelLoadResult::kOk ||
        second.Load(argv[2]) != ModelLoadResult::kOk || !first.named() || !second.named()) {
        std::fprintf(stderr, "cannot read both models as named model files\n");
        return 1;
    }
    if (first.models().size() != second.models().size() ||
        first.states().size() != second.states().size()) {
        std::fprintf(stderr, "the models differ in their phones\n");
        return 1;
    }
    tav::tools::ModelFileDesc out;
    out.named = true;
    for (size_t s = 0; s < first.states().size(); ++s) {
        tav::tools::ModelStateDesc state;
        for (const HmmSet* set : {&first, &second}) {
            const auto& from = set->states()[s];
            const double w = set == &first ? share : 1 - share;
            for (int m = 0; m < from.mixtureCount; ++m) {
                std::array<float, 39> mean, var;
                for (int d = 0; d < 39; ++d) {
                    mean[d] = from.means[static_cast<size_t>(m) * 39 + d];
                    var[d] = from.variances[static_cast<size_t>(m) * 39 + d];
                }
                state.weights.push_back(static_cast<float>(from.weights[m] * w));
                state.means.push_back(mean);
                state.variances.push_back(var);
            }
        }
        out.states.push_back(std::move(state));
    }
    for (int m = 0; m < second.modelCount(); ++m) {
        const auto& model = second.models()[m];
        if (model.name != first.models()[m].name ||
            model.stateIndex != first.models()[m].stateIndex) {
            std::fprintf(stderr, "the models differ in model %d\n", m);
            return 1;
        }
        tav::tools::ModelDesc desc;
        desc.name = model.name;
        if (desc.name.size() >= 2 && desc.name.front() == '"' && desc.name.back() == '"')
            desc.name = desc.name.substr(1, desc.name.size() - 2);
        desc.states = model.stateIndex;
        desc.transition = static_cast<int32_t>(out.transitions.size());
        tav::tools::TransitionMatrix t{};
        for (int from = 1; from <= 4; ++from)
            for (int to = 2; to <= 5; ++to) {
                const float lp = second.Transition(m, from, to);
                t[from - 1][to - 1] = lp < -1e9f ? 0.0f : std::exp(lp);
            }
        out.transitions.push_back(t);
        out.models.push_back(std::move(desc));
    }
    return tav::tools::SaveModelFile(argv[3], out) ? 0 : 1;
}
