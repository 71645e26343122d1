#include "engine/speech_trim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tav::engine {
namespace {
constexpr int32_t kMinSamples = 1600;
constexpr int32_t kHop = 2000;
constexpr int32_t kWindow = 4000;
constexpr double kLoudFactor = 1.5;
constexpr double kHoldFactor = 1.2;
constexpr int32_t kHoldHops = 5;
constexpr int32_t kTail = 8000;
}  // namespace

int32_t TrimSpeech(int16_t* samples, int32_t count) {
    if (!samples || count < kMinSamples) return 0;
    const int32_t n = count / kHop;
    double background = 0;  // D
    int32_t quiet = 0;      // K
    int32_t start = 0, candidate = 0, end = n + 1;
    bool first = true;
    for (int32_t j = 0; j <= n; ++j) {
        const int64_t from = static_cast<int64_t>(j) * kHop;
        const int64_t to = std::min<int64_t>(from + kWindow, count);
        if (to <= from) continue;
        double sum = 0;
        for (int64_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        const double level = std::sqrt(sum / static_cast<double>(to - from));
        if (first) {
            background = level;
            quiet = 1;
            first = false;
            continue;
        }
        const double mean = background / quiet;
        if (level >= kLoudFactor * mean) {
            if (candidate != 0) {
                end = j;
            } else {
                candidate = j;
                if (start == 0) start = j;
            }
        } else {
            background += level;
            ++quiet;
            if (candidate != 0 && (j - candidate < kHoldHops || level < kHoldFactor * mean))
                candidate = 0;
        }
    }
    const int64_t keptStart = start > 0 ? static_cast<int64_t>(start - 1) * kHop : 0;
    const int64_t keptEnd = std::min<int64_t>(static_cast<int64_t>(end) * kHop + kTail, count);
    const int64_t kept = keptEnd - keptStart;
    if (kept <= 0) return 0;
    // The kept span may overlap its destination.
    std::memmove(samples, samples + keptStart, static_cast<size_t>(kept) * sizeof(int16_t));
    return static_cast<int32_t>(kept);
}

bool NormaliseLevel(int16_t* samples, int32_t count) {
    if (!samples || count < kMinSamples) return false;
    float peak = 0;
    for (int32_t i = 0; i < count; ++i)
        peak = std::max(peak, static_cast<float>(std::abs(static_cast<int>(samples[i]))));
    if (peak < 1000) return false;
    if (peak < 25000) {
        const float factor = 25000.0f / peak;
        for (int32_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] * factor);
    }
    return true;
}

}  // namespace tav::engine
