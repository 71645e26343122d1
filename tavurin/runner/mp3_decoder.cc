// MP3 to WAV with libmad (frames to fixed-point samples) and the WAV writer.
#include "tavurin/runner/mp3_decoder.h"

#include <mad.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "tavurin/audio/wav_writer.h"

namespace tavrunner {
namespace {

// libmad's fixed-point sample to 16 bits, rounded and clipped.
int16_t ToPcm16(mad_fixed_t sample) {
    sample += (1L << (MAD_F_FRACBITS - 16));
    if (sample >= MAD_F_ONE) sample = MAD_F_ONE - 1;
    if (sample < -MAD_F_ONE) sample = -MAD_F_ONE;
    return static_cast<int16_t>(sample >> (MAD_F_FRACBITS + 1 - 16));
}

// Owns the three decoder states for one decoding.
struct MadDecoder {
    MadDecoder() {
        mad_stream_init(&stream);
        mad_frame_init(&frame);
        mad_synth_init(&synth);
    }
    ~MadDecoder() {
        mad_synth_finish(&synth);
        mad_frame_finish(&frame);
        mad_stream_finish(&stream);
    }
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
};

}  // namespace

int DecodeMp3FileToWav(const std::string& mp3Path, const std::string& wavPath) {
    return DecodeMp3FileToWav(mp3Path, wavPath, kMp3ReadBytes);
}

// The file is read in pieces and every frame's samples go to the WAV file at once, so memory
// stays bounded by one piece and one frame whatever the length of the recording.
int DecodeMp3FileToWav(const std::string& mp3Path, const std::string& wavPath, size_t readBytes) {
    // The largest MP3 frame (layer III, 320 kb/s at 8 kHz, padded) is under 3000 bytes: a piece
    // must hold at least one whole frame besides the bytes kept from the piece before.
    readBytes = std::max<size_t>(readBytes, 8192);
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(tav::OsPath(mp3Path).c_str(), "rb"),
                                             &std::fclose);
    if (!in) return -1;
    std::vector<unsigned char> buffer(readBytes + MAD_BUFFER_GUARD);
    MadDecoder mad;
    // Opened at the first frame, removed again when the decoding fails, so no partial file is
    // left behind.
    tavurin::audio::WavWriter out(wavPath);
    std::vector<int16_t> samples;
    unsigned rate = 0;
    int channels = 0;
    bool atEnd = false;
    bool anyData = false;
    for (;;) {
        if (mad.stream.buffer == nullptr || mad.stream.error == MAD_ERROR_BUFLEN) {
            if (atEnd) break;
            // Keep the undecoded rest of the piece (a frame cut by its end) and read on.
            size_t kept = 0;
            if (mad.stream.next_frame != nullptr) {
                kept = static_cast<size_t>(mad.stream.bufend - mad.stream.next_frame);
                std::memmove(buffer.data(), mad.stream.next_frame, kept);
            }
            if (kept >= readBytes) break;  // no progress possible: not an MP3 stream
            const size_t got = std::fread(buffer.data() + kept, 1, readBytes - kept, in.get());
            if (got == 0 && std::ferror(in.get())) return -1;
            size_t length = kept + got;
            anyData = anyData || got > 0;
            if (got < readBytes - kept) {
                // libmad reads a little past the last frame; the guard bytes make that safe.
                std::memset(buffer.data() + length, 0, MAD_BUFFER_GUARD);
                length += MAD_BUFFER_GUARD;
                atEnd = true;
            }
            mad_stream_buffer(&mad.stream, buffer.data(), length);
            mad.stream.error = MAD_ERROR_NONE;
        }
        if (mad_frame_decode(&mad.frame, &mad.stream) != 0) {
            if (mad.stream.error == MAD_ERROR_BUFLEN) continue;  // the next piece
            if (MAD_RECOVERABLE(mad.stream.error)) continue;     // tags, lost sync, a bad frame
            break;
        }
        const int frameChannels = MAD_NCHANNELS(&mad.frame.header);
        if (channels == 0) {
            rate = mad.frame.header.samplerate;
            channels = frameChannels;
            if (!out.Open(static_cast<int>(rate), channels)) return -1;
        } else if (frameChannels != channels || mad.frame.header.samplerate != rate) {
            continue;  // a stray frame of another format would garble the file
        }
        mad_synth_frame(&mad.synth, &mad.frame);
        const mad_pcm& pcm = mad.synth.pcm;
        samples.clear();
        for (unsigned i = 0; i < pcm.length; ++i) {
            for (int ch = 0; ch < channels; ++ch) samples.push_back(ToPcm16(pcm.samples[ch][i]));
        }
        if (!out.WriteFrames(samples.data(), static_cast<int64_t>(samples.size() / channels)))
            return -1;
    }
    if (!anyData || channels == 0 || out.frames() == 0) return -1;
    return out.Close() ? 0 : -1;
}

}  // namespace tavrunner
