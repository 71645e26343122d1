#pragma once
// Reading the acoustic model file for the evaluation engine, which accepts only the full model set.
#include <cstdint>
#include <string>

namespace tav::engine {
class HmmSet;
}

namespace tav::evalcot {

inline constexpr int32_t kModelCount = 15608;
inline constexpr int32_t kStateCount = 4094;
inline constexpr int32_t kTransitionCount = 58;

// 1 loaded, 0 failed (missing, unreadable, other counts, truncated, or no "sil"/"sp" model).
int32_t LoadAcousticModel(engine::HmmSet* set, const std::string& path);

}  // namespace tav::evalcot
