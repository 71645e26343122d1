#include "tavurin/audio/record_save.h"

#include <samplerate.h>
#include <sndfile.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/audio/wav_writer.h"

namespace binding_recordsave {

namespace {

constexpr int kBlockSamples = 4096;

struct SndfileDeleter {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileDeleter>;
struct FileDeleter {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Copies the raw samples unchanged behind a WAV header at `rate`. Only whole 2-byte samples
// are copied (a trailing odd byte is not a sample).
bool RawToWav(const std::string& rawPath, const std::string& wavPath, int rate) {
    std::unique_ptr<FILE, FileDeleter> raw(
        std::fopen(tavurin::audio::OsPath(rawPath).c_str(), "rb"));
    if (!raw) {
        TAV_LOG("Error : Not able to open raw recording '%s'", rawPath.c_str());
        return false;
    }
    tavurin::audio::WavWriter wav(wavPath);
    if (!wav.Open(rate, 1)) return false;
    char buffer[kBlockSamples * 2];
    for (;;) {
        size_t items = std::fread(buffer, 2, kBlockSamples, raw.get());
        if (items == 0) break;
        if (!wav.WriteRaw(buffer, static_cast<int64_t>(items * 2))) return false;
    }
    if (std::ferror(raw.get())) {
        TAV_LOG("Error : reading '%s' failed", rawPath.c_str());
        return false;
    }
    return wav.Close();
}

bool Resample(const std::string& inPath, const std::string& outPath) {
    SF_INFO inInfo{};
    SndfilePtr in(sf_open(tavurin::audio::OsPath(inPath).c_str(), SFM_READ, &inInfo));
    if (!in) {
        TAV_LOG("Error : Not able to open input file '%s'", inPath.c_str());
        return false;
    }
    const double ratio = static_cast<double>(kTargetRate) / inInfo.samplerate;
    if (!src_is_valid_ratio(ratio)) {
        TAV_LOG("Error : Sample rate change out of valid range.");
        return false;
    }
    // Zero-order hold repeats the samples read, so no converted sample leaves the 16-bit range.
    tavurin::audio::WavWriter out(outPath);
    if (!out.Open(kTargetRate, inInfo.channels)) return false;
    if (sample_rate_convert(in.get(), out, SRC_ZERO_ORDER_HOLD, ratio, inInfo.channels) < 0)
        return false;
    return out.Close();
}

}  // namespace

int64_t sample_rate_convert(SNDFILE* input, tavurin::audio::WavWriter& output, int converterType,
                            double ratio, int channels) {
    if (channels <= 0 || channels > kBlockSamples) return -1;
    sf_seek(input, 0, SEEK_SET);

    int error = 0;
    SRC_STATE* state = src_new(converterType, channels, &error);
    if (!state) {
        TAV_LOG("Error : src_new() failed : %s.", src_strerror(error));
        return -1;
    }
    // Working storage per call, so that conversions on different threads never share it.
    std::vector<float> inBuf(kBlockSamples), outBuf(kBlockSamples);
    SRC_DATA data{};
    data.data_out = outBuf.data();
    data.output_frames = kBlockSamples / channels;
    data.src_ratio = ratio;

    int64_t written = 0;
    for (;;) {
        if (data.input_frames == 0) {
            data.input_frames =
                static_cast<long>(sf_readf_float(input, inBuf.data(), kBlockSamples / channels));
            data.data_in = inBuf.data();
            if (data.input_frames < kBlockSamples / channels) data.end_of_input = SF_TRUE;
        }
        if ((error = src_process(state, &data)) != 0) {
            TAV_LOG("Error : %s", src_strerror(error));
            src_delete(state);
            return -1;
        }
        if (data.end_of_input && data.output_frames_gen == 0) break;
        if (!output.WriteFrames(outBuf.data(), data.output_frames_gen)) {
            TAV_LOG("Error : writing the resampled file failed");
            src_delete(state);
            return -1;
        }
        written += data.output_frames_gen;
        data.data_in += data.input_frames_used * channels;
        data.input_frames -= data.input_frames_used;
    }
    src_delete(state);
    return written;
}

std::string SaveRecording(const std::string& folder, const std::string& name, int rate) {
    if (!FileUtil::IsSingleComponent(name) || rate <= 0) return {};
    const std::string raw = folder + name;
    const std::string result = folder + name + ".wav";
    if (rate == kTargetRate) return RawToWav(raw, result, rate) ? name : std::string();
    const std::string intermediate = folder + name + "1.wav";
    if (!RawToWav(raw, intermediate, rate)) return {};
    return Resample(intermediate, result) ? name : std::string();
}

}  // namespace binding_recordsave
