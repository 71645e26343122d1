#pragma once
// Decoding of an MP3 file into a 16-bit PCM WAV file with the MP3's own rate and channels.
#include <cstddef>
#include <string>

namespace tavrunner {

// 0 on success; -1 when the MP3 cannot be read or holds no frame, or the WAV cannot be written
// (a partly written WAV is removed). Paths in the system code page.
// The file is read in pieces of `readBytes` (at least 8192; kMp3ReadBytes by default) and the
// samples are written frame by frame, so memory does not grow with the recording's length.
int DecodeMp3FileToWav(const std::string& mp3Path, const std::string& wavPath);
inline constexpr size_t kMp3ReadBytes = 64 * 1024;
int DecodeMp3FileToWav(const std::string& mp3Path, const std::string& wavPath, size_t readBytes);

}  // namespace tavrunner
