#pragma once
// Audio fixtures of the audio tests: raw and WAV files written with libsndfile, MP3 files
// made by the real ffmpeg, and decoders that measure what a test produced.
#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

// `frames` samples of a sine tone (amplitude 0..1 of full scale); frequency 0 gives silence.
std::vector<int16_t> Tone(size_t frames, int rate, double frequency, double amplitude = 0.5);

void WriteRaw(const std::string& path, const std::vector<int16_t>& samples);
// 16-bit PCM WAV (or `format` when given, a libsndfile SF_FORMAT_* value) of interleaved samples.
void WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples,
              int format = 0);

struct WavInfo {
    bool ok = false;
    int64_t frames = 0;
    int rate = 0;
    int channels = 0;
    int format = 0;
};
WavInfo ReadWavInfo(const std::string& path);
std::vector<int16_t> ReadWavSamples(const std::string& path);

// An MP3 of `seconds`: a sine tone (frequency > 0) or silence, mono 16000 Hz, 32 kb/s.
bool MakeMp3(const std::string& path, double seconds, double frequency);

struct Mp3Decoded {
    bool ok = false;
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // first channel
};
// Decodes the whole file with libmad (an ID3 version-2 tag in front is skipped).
Mp3Decoded DecodeMp3(const std::string& path);

// Length of an MP3 file in seconds from its decoded samples (-1 when it does not decode).
double Mp3Seconds(const std::string& path);

// Length of any audio or video file in seconds as ffprobe reports it, -1 when unreadable.
double ProbeDuration(const std::string& path);
// ffprobe's "codec_type,codec_name" lines of the file's streams.
std::string ProbeStreams(const std::string& path);

// Index of the first sample whose magnitude exceeds `threshold`, or -1.
int64_t FirstLoudSample(const std::vector<int16_t>& samples, int threshold);

}  // namespace audiotest
