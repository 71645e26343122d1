#include "engine/speech_trim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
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
constexpr double kSpeechRange = 10.0;  // 20 dB in level
// The quietest background a window is measured against: one step of the samples. A recording in
// exact digital silence (a muted, gated or noise-suppressed microphone, a null sink) has a
// background of 0, and against 0 every window would be loud, a window of zeros too: nothing would
// be trimmed.
constexpr double kMinBackground = 1.0;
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

// The span [start, end) the trim keeps of a recording, and whether the recording cut it short: its
// speech starts in the first window, with no background before it, or the tail after the speech
// runs past the recording's end.
struct Span {
    int64_t start = 0, end = 0;
    bool leadCut = false, tailCut = false;
    bool background = false;     // speech found after a first window of background
    double backgroundLevel = 0;  // that window's level
};
Span SpeechSpan(const int16_t* samples, int32_t count) {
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
        const double mean = std::max(background / quietCount, kMinBackground);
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
    Span span;
    span.start = start > 0 ? static_cast<int64_t>(start - 1) * kHop : 0;
    span.end = std::min<int64_t>(static_cast<int64_t>(end) * kHop + kTail, count);
    span.leadCut = start == 0;
    span.background = start > 0;
    span.backgroundLevel = span.background ? levels[0] : 0;
    span.tailCut = end <= n && static_cast<int64_t>(end) * kHop + kTail > count;
    return span;
}
}  // namespace

namespace {
// The runs of digital silence within [begin, end).
void SilentRuns(const int16_t* samples, int32_t begin, int32_t end,
                std::vector<std::pair<int32_t, int32_t>>* runs) {
    // The window [from, to) within the spread, and how often each of its values occurs: a few
    // values, so a small map. Each step moves one end of the window.
    std::map<int, int32_t> values;
    int32_t from = begin;
    for (int32_t to = begin; to < end;) {
        const int v = samples[to];
        const bool fits = values.empty() || (std::max(values.rbegin()->first, v) -
                                             std::min(values.begin()->first, v)) <= kSilentSpread;
        if (fits) {
            ++values[v];
            ++to;
            if (to < end) continue;
        }
        if (to - from >= kSilentRun) {
            runs->push_back({from, to});
            values.clear();
            from = to;
        } else if (!fits) {
            const auto it = values.find(samples[from++]);
            if (--it->second == 0) values.erase(it);
        }
    }
}
}  // namespace

std::vector<std::pair<int32_t, int32_t>> DigitalSilence(const int16_t* samples, int32_t count) {
    std::vector<std::pair<int32_t, int32_t>> runs;
    // Only stretches of small steps from sample to sample can hold a run; speech and any floor
    // step further within a few samples.
    for (int32_t from = 0; from < count;) {
        int32_t to = from + 1;
        while (to < count && std::abs(samples[to] - samples[to - 1]) <= kSilentSpread) ++to;
        if (to - from >= kSilentRun) SilentRuns(samples, from, to, &runs);
        from = to;
    }
    return runs;
}

namespace {
// What is heard of a recording: its samples without its digital silence, and where each lies.
struct Heard {
    std::vector<int16_t> samples;
    std::vector<int32_t> at;
};
Heard HeardSamples(const int16_t* samples, int32_t count,
                   const std::vector<std::pair<int32_t, int32_t>>& silence) {
    Heard h;
    h.samples.reserve(static_cast<size_t>(count));
    h.at.reserve(static_cast<size_t>(count));
    int32_t i = 0;
    auto hear = [&](int32_t to) {
        for (; i < to; ++i) {
            h.samples.push_back(samples[i]);
            h.at.push_back(i);
        }
    };
    for (const auto& [from, to] : silence) {
        hear(from);
        i = to;
    }
    hear(count);
    return h;
}

// Too little is heard to measure below this.
constexpr size_t kFewestHeard = 3 * kStretch;

SilenceFloor FloorOf(const int16_t* samples, int32_t count, const Heard& heard) {
    SilenceFloor floor;
    int peak = 0;
    for (int32_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    const int32_t n = static_cast<int32_t>(heard.samples.size());
    const Span span =
        heard.samples.size() >= kFewestHeard ? SpeechSpan(heard.samples.data(), n) : Span();
    if (span.background) {
        floor.level = span.backgroundLevel;
    } else {
        floor.level = peak / kNoFloorBelowPeak;
        floor.throughout = true;
    }
    return floor;
}

// Adds the floor to the samples (the runs of silence given, or all of them).
template <typename T>
void AddFloor(T* out, int32_t count, const SilenceFloor& floor,
              const std::vector<std::pair<int32_t, int32_t>>& silence) {
    // Four uniform draws summed, nearly Gaussian, of variance 1/3, scaled to the level.
    const double scale = floor.level * std::sqrt(3.0);
    uint32_t state = 0x9e3779b9u;  // xorshift32: the same noise every time
    auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state / 4294967296.0 - 0.5;
    };
    auto add = [&](int32_t i) {
        const double v = out[i] + (uniform() + uniform() + uniform() + uniform()) * scale;
        if constexpr (std::is_same_v<T, int16_t>)
            out[i] = static_cast<int16_t>(std::clamp<long>(std::lround(v), -32768, 32767));
        else
            out[i] = static_cast<T>(v);
    };
    if (floor.throughout) {
        for (int32_t i = 0; i < count; ++i) add(i);
    } else {
        for (const auto& [from, to] : silence)
            for (int32_t i = from; i < to; ++i) add(i);
    }
}
}  // namespace

SilenceFloor FloorForDigitalSilence(const int16_t* samples, int32_t count) {
    const auto silence = DigitalSilence(samples, count);
    if (silence.empty()) return {};
    return FloorOf(samples, count, HeardSamples(samples, count, silence));
}

std::vector<float> WithSilenceFloor(const int16_t* samples, int32_t count) {
    std::vector<float> out(samples, samples + count);
    const auto silence = DigitalSilence(samples, count);
    if (silence.empty()) return out;
    AddFloor(out.data(), count, FloorOf(samples, count, HeardSamples(samples, count, silence)),
             silence);
    return out;
}

int32_t TrimSpeech(int16_t* samples, int32_t count) {
    if (!samples || count < kMinSamples) return 0;
    const auto silence = DigitalSilence(samples, count);
    Span kept;
    if (silence.empty()) {
        kept = SpeechSpan(samples, count);
    } else {
        // Digital silence tells nothing of the background: it is what a muted, gated or
        // noise-suppressed microphone gives in place of one. Measured as the background, every
        // window would be louder than it, background too, and nothing would be trimmed. So the
        // recording is measured as heard, without its digital silence, and the span found there
        // is kept. Where that span runs past what was heard (speech heard from its first sample
        // or to its last: the margin before the speech or the tail after it lies in the
        // silence), the recording is measured again with its floor (FloorForDigitalSilence) in
        // the silence, and that edge is taken from there.
        const Heard heard = HeardSamples(samples, count, silence);
        // Too little is heard to measure: all of it is kept, as a recording of background only.
        const int64_t n = static_cast<int64_t>(heard.samples.size());
        if (heard.samples.size() < kFewestHeard) return count;
        const Span span = SpeechSpan(heard.samples.data(), static_cast<int32_t>(n));
        if (span.end <= span.start) return 0;
        kept = {heard.at[static_cast<size_t>(span.start)],
                heard.at[static_cast<size_t>(span.end - 1)] + 1};
        if (span.leadCut || span.tailCut) {
            SilenceFloor floor = FloorOf(samples, count, heard);
            floor.throughout = false;  // the floor under the speech leaves its windows' levels
            std::vector<int16_t> measured(samples, samples + count);
            AddFloor(measured.data(), count, floor, silence);
            const Span again = SpeechSpan(measured.data(), count);
            if (span.leadCut) kept.start = std::min(kept.start, again.start);
            if (span.tailCut) kept.end = std::max(kept.end, again.end);
        }
    }
    const int64_t length = kept.end - kept.start;
    if (length <= 0) return 0;
    // The kept span may overlap its destination.
    std::memmove(samples, samples + kept.start, static_cast<size_t>(length) * sizeof(int16_t));
    return static_cast<int32_t>(length);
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
