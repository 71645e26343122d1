#pragma once
// Conversion of a backed-up recording to the MP3 form the companion uploads: one channel,
// constant 32 kbit/s, 16000 Hz in and out, the converter's other defaults.
#include <string>

namespace examprotect {

// The converter's result: 0 on success, -1 for a file error, -2 when the encoder failed.
int EncodeRecordingMp3(const std::string& wavPath, const std::string& mp3Path);

}  // namespace examprotect
