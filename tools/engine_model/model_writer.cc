/*
 * Serialises a model description into bytes: three counts, then transition matrices, states and
 * model records, with integers and floats stored low byte first. Records refer to states and
 * matrices by their position in the description, so the order of those lists must match the
 * indices. The matrix builders supply common shapes, and GaussianConstant fills in constants the
 * description leaves out.
 */
#include "tools/engine_model/model_writer.h"

#include <cmath>
#include <cstring>

#include "tools/engine_model/form_writer.h"

namespace tav::tools {
namespace {

void PutInt(std::string* out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}
void PutFloat(std::string* out, float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    PutInt(out, bits);
}

}  // namespace

float GaussianConstant(const std::array<float, 39>& variances) {
    // Adding logarithms avoids a product of 39 variances that could overflow or underflow. Each
    // variance must be positive; when all are 1 the result is about 71.68.
    double g = 39 * std::log(2 * 3.14159265358979323846);
    for (float v : variances) g += std::log(static_cast<double>(v));
    return static_cast<float>(g);
}

TransitionMatrix LeftToRight(float selfLoop) {
    TransitionMatrix t{};
    t[0][1] = 1.0f;
    // With selfLoop 0.6, each emitting state stays with 0.6 and moves on with 0.4. The last row
    // stays zero because the exit state goes nowhere.
    for (int s = 1; s <= 3; ++s) {
        t[s][s] = selfLoop;
        t[s][s + 1] = 1.0f - selfLoop;
    }
    return t;
}

TransitionMatrix TeeModel(float skip, float selfLoop) {
    TransitionMatrix t{};
    t[0][1] = 1.0f - skip;
    t[0][4] = skip;
    t[1][1] = selfLoop;
    t[1][4] = 1.0f - selfLoop;
    return t;
}

std::string WriteModelFile(const ModelFileDesc& desc) {
    std::string out;
    PutInt(&out, static_cast<int32_t>(desc.models.size()));
    PutInt(&out, static_cast<int32_t>(desc.states.size()));
    PutInt(&out, static_cast<int32_t>(desc.transitions.size()));
    for (const auto& t : desc.transitions) {
        for (int i = 0; i < 5; ++i) PutInt(&out, 0);
        for (const auto& row : t)
            for (float p : row) PutFloat(&out, p);
    }
    for (const auto& s : desc.states) {
        for (int i = 0; i < 5; ++i) PutInt(&out, 0);
        const size_t m = s.weights.size();
        PutInt(&out, static_cast<int32_t>(m));
        for (float w : s.weights) PutFloat(&out, w);
        // The test is made per component, so a partly filled gconsts list is completed from the
        // variances.
        for (size_t k = 0; k < m; ++k)
            PutFloat(&out, k < s.gconsts.size() ? s.gconsts[k] : GaussianConstant(s.variances[k]));
        for (size_t k = 0; k < m; ++k)
            for (int d = 0; d < 39; ++d) {
                PutFloat(&out, s.means[k][d]);
                PutFloat(&out, s.variances[k][d]);
            }
    }
    for (const auto& m : desc.models) {
        if (desc.named) {
            char name[20] = {};
            const std::string quoted = "\"" + m.name + "\"";
            // Copying at most 19 bytes leaves the field's last byte zero. Names of up to 17
            // characters keep their closing quote.
            std::memcpy(name, quoted.data(), std::min<size_t>(quoted.size(), 19));
            out.append(name, 20);
        }
        for (int32_t s : m.states) PutInt(&out, s);
        PutInt(&out, m.transition);
    }
    if (!desc.named) {
        PutInt(&out, desc.silenceModel);
        PutInt(&out, desc.shortPauseModel);
        PutInt(&out, -1);
    }
    return out;
}

bool SaveModelFile(const std::string& path, const ModelFileDesc& desc) {
    return SaveBytes(path, WriteModelFile(desc));
}

}  // namespace tav::tools
