#include "engine/speech_trim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tav::engine {
namespace {
constexpr int32_t kMinSamples = 1600;
constexpr int32_t kHop = 2000;
constexpr int32_t kWindow = 4000;
constexpr double kLoudFactor = 1.5;
constexpr double kHoldFactor = 1.2;
constexpr int32_t kHoldHops = 5;
constexpr int32_t kTail = 8000;
constexpr double kSpeechRange = 10.0;              // 20 dB in level
constexpr size_t kMaxPaddedSamples = 480 * 16000;  // 480 s; a feature matrix holds 500

// Root mean square of every window, one a hop (the last ones cut at the end of the recording);
// windows with no samples are left out.
std::vector<double> WindowLevels(const int16_t* samples, int32_t count) {
    std::vector<double> levels;
    for (int32_t j = 0; j <= count / kHop; ++j) {
        const int64_t from = static_cast<int64_t>(j) * kHop;
        const int64_t to = std::min<int64_t>(from + kWindow, count);
        if (to <= from) continue;
        double sum = 0;
        for (int64_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / static_cast<double>(to - from)));
    }
    return levels;
}

// The quietest 60 ms of a recording, on a grid of 10 ms (the first of equal ones): where it starts
// and the energy of its samples. The recording holds at least 60 ms.
constexpr size_t kBlock = 160, kStretchBlocks = 6, kStretch = kBlock * kStretchBlocks;
struct Stretch {
    size_t at = 0;
    double energy = 0;
};
Stretch QuietestStretch(const int16_t* x, size_t count) {
    std::vector<double> blocks(count / kBlock);
    for (size_t b = 0; b < blocks.size(); ++b)
        for (size_t i = b * kBlock; i < (b + 1) * kBlock; ++i)
            blocks[b] += static_cast<double>(x[i]) * x[i];
    double energy = 0;
    for (size_t b = 0; b < kStretchBlocks; ++b) energy += blocks[b];
    Stretch quietest{0, energy};
    for (size_t b = kStretchBlocks; b < blocks.size(); ++b) {
        energy += blocks[b] - blocks[b - kStretchBlocks];
        if (energy < quietest.energy) quietest = {(b + 1 - kStretchBlocks) * kBlock, energy};
    }
    return quietest;
}

// The level (root mean square) of the recording's quietest 60 ms.
double QuietLevel(const int16_t* samples, int32_t count) {
    return std::sqrt(QuietestStretch(samples, static_cast<size_t>(count)).energy / kStretch);
}
}  // namespace

int32_t TrimSpeech(int16_t* samples, int32_t count) {
    if (!samples || count < kMinSamples) return 0;
    const std::vector<double> levels = WindowLevels(samples, count);
    const int32_t n = count / kHop;
    // The first window is the background the rest is measured against, unless it holds speech: a
    // pupil already speaking when recording starts. Speech taken for background would make most
    // later speech count as quiet, and the kept span would end early. The first window holds
    // speech when it is loud against the recording's quietest stretch and within 20 dB of its
    // loudest window; such a recording is measured against its quietest stretch, and its first
    // window counts as loud. A recording with a lead-in of background is measured as before.
    const double quiet = QuietLevel(samples, count);
    const double loudest = *std::max_element(levels.begin(), levels.end());
    const bool startsLoud = levels[0] > quiet && levels[0] >= kLoudFactor * quiet &&
                            levels[0] * kSpeechRange >= loudest;
    double background = startsLoud ? quiet : levels[0];  // D
    int32_t quietCount = 1;                              // K
    // The window the speech starts in (none: -1) and the open candidate (none: -1).
    int32_t start = startsLoud ? 0 : -1, candidate = -1, end = n + 1;
    for (int32_t j = startsLoud ? 0 : 1; j < static_cast<int32_t>(levels.size()); ++j) {
        const double level = levels[j];
        const double mean = background / quietCount;
        if (level >= kLoudFactor * mean) {
            if (candidate >= 0) {
                end = j;
            } else {
                candidate = j;
                if (start < 0) start = j;
            }
        } else {
            background += level;
            ++quietCount;
            if (candidate >= 0 && (j - candidate < kHoldHops || level < kHoldFactor * mean))
                candidate = -1;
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

void PadSpeechEdges(std::vector<int16_t>* samples) {
    std::vector<int16_t>& x = *samples;
    // Longer recordings are left alone: the feature matrix of one padded could overflow.
    if (x.size() < 3 * kStretch || x.size() > kMaxPaddedSamples) return;
    const Stretch quietest = QuietestStretch(x.data(), x.size());
    int peak = 0;
    for (int16_t v : x) peak = std::max(peak, std::abs(static_cast<int>(v)));
    auto energy = [&](size_t from) {
        double e = 0;
        for (size_t i = from; i < from + kStretch; ++i) e += static_cast<double>(x[i]) * x[i];
        return e;
    };
    // Twice the level is four times the energy; a hundredth of the peak as a level over 60 ms.
    const double floor = static_cast<double>(peak) * peak / 10000.0 * kStretch;
    auto holdsSpeech = [&](double e) { return e >= 4 * quietest.energy && e >= floor; };
    const size_t last = x.size() - kStretch;
    const bool lead = holdsSpeech(energy(0));
    const bool tail = holdsSpeech(energy(last));
    if (!lead && !tail) return;
    // The copy is the recording's background: its other edge when that holds none, as the
    // microphone recorded it beside the speech, else its quietest 60 ms. A stretch quieter than
    // the background (digital silence in a pause) would put before the speech frames that neither
    // the silence model nor the first phone's deltas have seen.
    auto copyOf = [&](size_t from) {
        return std::vector<int16_t>(x.begin() + static_cast<long>(from),
                                    x.begin() + static_cast<long>(from + kStretch));
    };
    const std::vector<int16_t> beforeSpeech = copyOf(tail ? quietest.at : last);
    const std::vector<int16_t> afterSpeech = copyOf(lead ? quietest.at : 0);
    if (tail) x.insert(x.end(), afterSpeech.begin(), afterSpeech.end());
    if (lead) x.insert(x.begin(), beforeSpeech.begin(), beforeSpeech.end());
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
