#pragma once
// Decoding of an MP3 file into a 16-bit PCM WAV file with the MP3's own rate and channels.
#include <string>

namespace tavrunner {

// 0 on success; -1 when the MP3 cannot be read or holds no frame, or the WAV cannot be written
// (a partly written WAV is removed). Paths in the system code page.
int DecodeMp3FileToWav(const std::string& mp3Path, const std::string& wavPath);

}  // namespace tavrunner
