// MP3 to WAV with libmad (frames to fixed-point samples) and libsndfile (the WAV file).
#include "tavurin/runner/mp3_decoder.h"

#include <mad.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "common/file_util.h"
#include "common/log_helper.h"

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
    std::string data;
    if (!FileUtil::ReadFileToString(mp3Path, data) || data.empty()) return -1;
    // libmad reads a little past the last frame; the guard bytes make that safe.
    data.append(MAD_BUFFER_GUARD, '\0');

    MadDecoder mad;
    mad_stream_buffer(&mad.stream, reinterpret_cast<const unsigned char*>(data.data()),
                      data.size());
    std::vector<int16_t> samples;
    unsigned rate = 0;
    int channels = 0;
    for (;;) {
        if (mad_frame_decode(&mad.frame, &mad.stream) != 0) {
            if (MAD_RECOVERABLE(mad.stream.error)) continue;  // tags, lost sync, a bad frame
            break;                                            // end of the data
        }
        const int frameChannels = MAD_NCHANNELS(&mad.frame.header);
        if (channels == 0) {
            rate = mad.frame.header.samplerate;
            channels = frameChannels;
        } else if (frameChannels != channels || mad.frame.header.samplerate != rate) {
            continue;  // a stray frame of another format would garble the file
        }
        mad_synth_frame(&mad.synth, &mad.frame);
        const mad_pcm& pcm = mad.synth.pcm;
        for (unsigned i = 0; i < pcm.length; ++i) {
            for (int ch = 0; ch < channels; ++ch) samples.push_back(ToPcm16(pcm.samples[ch][i]));
        }
    }
    if (channels == 0 || samples.empty()) return -1;

    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const std::string osPath = tav::OsPath(wavPath);
    SNDFILE* file = sf_open(osPath.c_str(), SFM_WRITE, &info);
    if (!file) {
        TAV_LOG("cannot write %s: %s", wavPath.c_str(), sf_strerror(nullptr));
        return -1;
    }
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    const bool ok = sf_writef_short(file, samples.data(), frames) == frames;
    if (sf_close(file) != 0 || !ok) {
        ::unlink(osPath.c_str());
        return -1;
    }
    return 0;
}

}  // namespace tavrunner
