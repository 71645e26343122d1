#pragma once
// Preparation of a recording (16-bit mono, 16 kHz) before it is scored.
#include <cstdint>
#include <utility>
#include <vector>

namespace tav::engine {

// Digital silence: a run of at least kSilentRun samples (one frame, 25 ms) that stay within
// kSilentSpread steps of each other (one value, or a value and a dither of one step about it). A
// muted, noise-gated or noise-suppressed microphone gives it, and a null sink; no microphone's
// background does (a floor of even two steps' spread leaves such a run once in 10^25 frames).
inline constexpr int32_t kSilentRun = 400;
inline constexpr int kSilentSpread = 2;
// The runs of digital silence [from, to) of a recording, in order.
std::vector<std::pair<int32_t, int32_t>> DigitalSilence(const int16_t* samples, int32_t count);

// The floor that stands for the background a recording's digital silence left out: faint white
// noise of `level` (root mean square), over the digital silence alone, or `throughout` the
// recording. Where what is heard of the recording has a background before its speech, the floor
// is at that background's level (the trim's first window heard), in the silence alone. Where it has
// none (its speech is heard from the first sample heard: a gated or noise-suppressed microphone
// gives no floor at all), it is kNoFloorBelowPeak below the recording's peak, a quiet room's
// background under speech at a normal level, throughout: the speech from such a chain lacks the
// floor under it too, which fills the valleys of its spectrum in every recording the acoustic model
// was made from. No floor (level 0) without digital silence.
struct SilenceFloor {
    double level = 0;
    bool throughout = false;
};
inline constexpr double kNoFloorBelowPeak = 630.0;  // 56 dB
SilenceFloor FloorForDigitalSilence(const int16_t* samples, int32_t count);

// The recording with its floor (FloorForDigitalSilence) added: the same noise every time. The
// samples unchanged without digital silence.
std::vector<float> WithSilenceFloor(const int16_t* samples, int32_t count);

// Finds the loud stretch against the recording's own background level, keeps it with a margin
// and moves it to the front of the buffer; returns the kept length (0 below 1600 samples). The
// level is measured without the recording's digital silence; where the speech heard meets it, the
// margin is taken from the silence measured as a faint floor.
int32_t TrimSpeech(int16_t* samples, int32_t count);

// Raises a recording whose peak lies between 1000 and 25000 to a peak of 25000; false when it is
// shorter than 1600 samples or its peak is below 1000 (then nothing changes).
bool NormaliseLevel(int16_t* samples, int32_t count);

// Gives a recording that starts or ends with speech a lead-in or a tail: a copy of 60 ms of its
// background before or after it, the last or first 60 ms when that edge holds no speech, else its
// quietest 60 ms. The network a recording is scored against opens and closes with
// silence, which must take frames of its own; with speech from the first sample it takes the first
// phone's, and that phone fails. An edge holds speech when its 60 ms are at least twice as loud as
// the quietest 60 ms and above a hundredth of the peak; a recording with background at both edges,
// or shorter than 180 ms or longer than 480 s, is left as it is.
void PadSpeechEdges(std::vector<int16_t>* samples);

}  // namespace tav::engine
