/*
 * Generates small audio files for the tests and measures the files that come back. Tone supplies
 * samples to the writers, and MakeMp3 chains it with WriteWav and the program's own encoder.
 * DecodeMp3 works in memory with libmad and gives Mp3Seconds its sample count, while the Probe
 * functions run ffprobe as a child process. Readers report failure through ok, an empty result or
 * -1; WriteRaw and WriteWav report nothing, so a failed write shows only when the file is used.
 */
#include "tests/audio/audio_test_util.h"

#include <mad.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/process/child_process.h"
#include "tavurin/audio/mp3_file_encoder.h"

namespace audiotest {

// The phase is computed from the sample index, so it does not drift. With rate 16000, frequency
// 4000 and amplitude 0.5, samples 0 to 3 are 0, 16384, 0 and -16384. An amplitude above 1 would
// leave the 16-bit range.
std::vector<int16_t> Tone(size_t frames, int rate, double frequency, double amplitude) {
    std::vector<int16_t> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = static_cast<int16_t>(
            std::lround(32767.0 * amplitude * std::sin(2 * M_PI * frequency * i / rate)));
    return out;
}

void WriteRaw(const std::string& path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 2));
}

void WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples,
              int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format ? format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return;
    // Set before the samples are written, so that the chunk lies ahead of the audio data. A reader
    // that expects the samples at byte 44 would then read the wrong bytes.
    sf_set_string(f, SF_STR_COMMENT, "a comment chunk that makes the header longer");
    // libsndfile counts frames here, not samples: 32000 interleaved stereo samples are 16000
    // frames. channels must not be 0.
    sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
}

WavInfo ReadWavInfo(const std::string& path) {
    WavInfo w;
    // libsndfile wants the format field zero when it opens a file for reading, which the empty
    // braces ensure.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return w;
    w.ok = true;
    w.frames = info.frames;
    w.rate = info.samplerate;
    w.channels = info.channels;
    w.format = info.format;
    sf_close(f);
    return w;
}

std::vector<int16_t> ReadWavSamples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    // Sized in samples, frames times channels, while the read call below takes the number of
    // frames.
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    return samples;
}

bool MakeMp3(const std::string& path, double seconds, double frequency) {
    // Made in-process with libsndfile and LAME: much faster than a converter run per file.
    const std::string wav = path + ".src.wav";
    // The intermediate WAV lies beside the target and is removed whether or not the encoding
    // succeeds. Half a second gives 8000 frames.
    WriteWav(wav, 16000, 1, Tone(static_cast<size_t>(seconds * 16000), 16000, frequency));
    tavurin::Mp3FileEncoder encoder;
    const bool ok = encoder.Encode(wav, path, tavurin::RecordingMp3Options()) == 0;
    std::remove(wav.c_str());
    return ok;
}

Mp3Decoded DecodeMp3(const std::string& path) {
    Mp3Decoded d;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // An ID3 tag stores its size in four bytes of 7 bits each, not counting its own 10-byte
    // header. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the audio starts at offset 267.
    size_t offset = 0;
    if (data.size() > 10 && data[0] == 'I' && data[1] == 'D' && data[2] == '3')
        offset = 10 + ((data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 |
                       (data[9] & 0x7F));
    // Also covers a file that is missing or empty, where both numbers are 0.
    if (offset >= data.size()) return d;
    // libmad needs these zero bytes behind the last frame; without them it would not decode that
    // frame.
    data.resize(data.size() + MAD_BUFFER_GUARD, 0);
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, data.data() + offset, data.size() - offset);
    for (;;) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            // Damaged or foreign data is skipped and decoding goes on. The buffer is never
            // refilled, so reaching its end is an unrecoverable error and leaves the loop.
            if (MAD_RECOVERABLE(stream.error)) continue;
            break;
        }
        mad_synth_frame(&synth, &frame);
        d.ok = true;
        d.rate = static_cast<int>(synth.pcm.samplerate);
        d.channels = synth.pcm.channels;
        for (unsigned i = 0; i < synth.pcm.length; ++i) {
            mad_fixed_t s = synth.pcm.samples[0][i];
            // Synthesis can overshoot full scale, so the value is clipped before it is narrowed.
            // MAD_F_ONE is 2^28 and the shift is 13: half scale, 2^27, becomes 16384, and the
            // clipped maximum becomes 32767 instead of wrapping.
            if (s >= MAD_F_ONE) s = MAD_F_ONE - 1;
            if (s < -MAD_F_ONE) s = -MAD_F_ONE;
            d.samples.push_back(static_cast<int16_t>(s >> (MAD_F_FRACBITS + 1 - 16)));
        }
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return d;
}

// Only the first channel is kept in samples, so dividing by the rate gives seconds for stereo too.
double Mp3Seconds(const std::string& path) {
    auto d = DecodeMp3(path);
    return d.ok && d.rate > 0 ? static_cast<double>(d.samples.size()) / d.rate : -1;
}

namespace {
// section is the ffprobe option and entries its value. The csv setting p=0 drops the section name
// from the lines, leaving bare values. A failed run gives an empty text.
std::string Probe(const std::string& path, const std::string& entries, const std::string& section) {
    tav::ProcessOptions o;
    o.argv = {"ffprobe", "-v", "error", section, entries, "-of", "csv=p=0", path};
    o.searchPath = true;
    o.timeout = std::chrono::seconds(30);
    auto r = tav::RunProcess(o);
    return r.Succeeded() ? r.out : std::string();
}
}  // namespace

double ProbeDuration(const std::string& path) {
    std::string out = Probe(path, "format=duration", "-show_entries");
    return out.empty() ? -1 : std::atof(out.c_str());
}

// ffprobe prints the fields in its own order, not the requested one: a line reads "vp8,video".
std::string ProbeStreams(const std::string& path) {
    return Probe(path, "stream=codec_type,codec_name", "-show_entries");
}

int64_t FirstLoudSample(const std::vector<int16_t>& samples, int threshold) {
    // The comparison is strict, and the magnitude is taken as int, so -32768 counts as 32768.
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > threshold) return static_cast<int64_t>(i);
    return -1;
}

}  // namespace audiotest
