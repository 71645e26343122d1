#pragma once
// Small media and encoding fixtures that several test suites build their inputs from.
#include <string>

namespace tavtest {

// A 16-bit mono PCM WAV file of a 440 Hz tone of that many seconds.
std::string ToneWav(double seconds, int rate = 16000);

// Base64 of the bytes in the standard alphabet; with `padded`, "=" fills the last group.
std::string Base64(const std::string& bytes, bool padded = true);

}  // namespace tavtest
