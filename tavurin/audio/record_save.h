#pragma once
// Saving a raw recording (headerless 16-bit little-endian mono samples) as the 16000 Hz WAV
// file that the speech evaluation reads, with libsndfile and libsamplerate.
#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;
namespace tavurin::audio {
class WavWriter;
}

namespace binding_recordsave {

constexpr int kTargetRate = 16000;

// From the raw recording `folder` + `name` at `rate` Hz writes `folder` + `name` + ".wav"
// (16-bit PCM, one channel, 16000 Hz). At another rate the recording is first written
// unchanged as `folder` + `name` + "1.wav" and resampled from there (that file stays).
// `folder` ends with "/"; `name` must be a single file name. Answers `name` when the WAV
// was written completely, "" on any failure (bad name or rate, missing raw file, a WAV not
// written, a conversion error). Safe to call from several threads at once.
std::string SaveRecording(const std::string& folder, const std::string& name, int rate);

// One conversion pass from `input` (an open libsndfile handle, read from its start) to
// `output` (opened) with the libsamplerate converter `converterType` at `ratio` (output rate /
// input rate), in blocks of 4096 samples. Answers the frames written, or -1 on a converter or
// write error.
int64_t sample_rate_convert(SNDFILE* input, tavurin::audio::WavWriter& output, int converterType,
                            double ratio, int channels);

}  // namespace binding_recordsave
