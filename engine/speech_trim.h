#pragma once
// Preparation of a recording (16-bit mono, 16 kHz) before it is scored.
#include <cstdint>

namespace tav::engine {

// Finds the loud stretch against the recording's own background level, keeps it with a margin
// and moves it to the front of the buffer; returns the kept length (0 below 1600 samples).
int32_t TrimSpeech(int16_t* samples, int32_t count);

// Raises a recording whose peak lies between 1000 and 25000 to a peak of 25000; false when it is
// shorter than 1600 samples or its peak is below 1000 (then nothing changes).
bool NormaliseLevel(int16_t* samples, int32_t count);

}  // namespace tav::engine
