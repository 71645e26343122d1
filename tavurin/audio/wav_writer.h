#pragma once
// The one writer of WAV files (16-bit PCM, with libsndfile): recordings saved from raw samples
// or from the page, decoded MP3 files, joined recordings, recordings converted for the
// evaluator. A file is only left behind when it was written whole: one that fails, or whose
// writer goes without a successful Close, is removed, so that no partial file is taken for a
// finished one. One object per file and thread.
#include <cstddef>
#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace tavurin::audio {

class WavWriter {
  public:
    // `path` in the system code page.
    explicit WavWriter(std::string path);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or truncates) the file for `channels` channels at `rate` Hz; false, logged, when
    // it cannot.
    bool Open(int rate, int channels);
    // Appends whole frames of interleaved samples; false when not all were written (the file is
    // then removed by Close or the destructor).
    bool WriteFrames(const int16_t* samples, int64_t frames);
    bool WriteFrames(const float* samples, int64_t frames);  // -1.0 to 1.0
    // Appends 16-bit little-endian samples as they are (`bytes` even).
    bool WriteRaw(const void* data, int64_t bytes);
    // Frames written so far.
    int64_t frames() const { return frames_; }
    // Flushes the file to the disk and completes its header. False, and the file removed, when
    // a write failed before or the file could not be finished.
    bool Close();
    // Removes the file (if one was opened).
    void Drop();

  private:
    // Counts the frames of a whole write, or marks the file failed.
    bool Wrote(bool whole, int64_t frames);

    std::string path_;
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    int64_t frames_ = 0;
    bool failed_ = false;
};

}  // namespace tavurin::audio
