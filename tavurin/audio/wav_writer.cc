/*
 * Writes 16-bit PCM WAV files through libsndfile and deletes those that are not finished. Open
 * starts a file, the write calls append to it and report to Wrote, and Close finishes it. A short
 * write sets failed_, after which further writes are refused and Close ends in Drop.
 */
#include "tavurin/audio/wav_writer.h"

#include <sndfile.h>

#include "common/log_helper.h"
#include "tavurin/audio/audio_files.h"

namespace tavurin::audio {

WavWriter::WavWriter(std::string path) : path_(std::move(path)) {}

WavWriter::~WavWriter() { Drop(); }

bool WavWriter::Open(int rate, int channels) {
    Drop();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(OsPath(path_).c_str(), SFM_WRITE, &info);
    if (!file_) {
        TAV_LOG("cannot write %s: %s", path_.c_str(), sf_strerror(nullptr));
        return false;
    }
    channels_ = channels;
    frames_ = 0;
    failed_ = false;
    return true;
}

bool WavWriter::Wrote(bool whole, int64_t frames) {
    if (whole) frames_ += frames;
    failed_ = failed_ || !whole;
    return whole;
}

bool WavWriter::WriteFrames(const int16_t* samples, int64_t frames) {
    if (!file_ || failed_) return false;
    return frames <= 0 || Wrote(sf_writef_short(file_, samples, frames) == frames, frames);
}

bool WavWriter::WriteFrames(const float* samples, int64_t frames) {
    if (!file_ || failed_) return false;
    return frames <= 0 || Wrote(sf_writef_float(file_, samples, frames) == frames, frames);
}

bool WavWriter::WriteRaw(const void* data, int64_t bytes) {
    if (!file_ || failed_) return false;
    if (bytes <= 0) return true;
    const bool whole = sf_write_raw(file_, data, bytes) == bytes;
    if (!whole) TAV_LOG("writing %s failed: %s", path_.c_str(), sf_strerror(file_));
    // A sample takes 2 bytes, so 6400 bytes of stereo count as 6400 / (2 * 2) = 1600 frames.
    return Wrote(whole, bytes / (2 * channels_));
}

bool WavWriter::Close() {
    if (!file_) return false;
    if (failed_) {
        Drop();
        return false;
    }
    sf_write_sync(file_);
    const bool closed = sf_close(file_) == 0;
    // With file_ null, the Drop in the destructor returns early and leaves the finished file in
    // place.
    file_ = nullptr;
    if (!closed) DeleteFile(path_);
    return closed;
}

void WavWriter::Drop() {
    if (!file_) return;
    sf_close(file_);
    file_ = nullptr;
    DeleteFile(path_);
}

}  // namespace tavurin::audio
