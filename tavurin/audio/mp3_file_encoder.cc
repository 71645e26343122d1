#include "tavurin/audio/mp3_file_encoder.h"

#include <lame/lame.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "common/string_util.h"
#include "common/test_pause.h"
#include "tavurin/audio/audio_files.h"

namespace tavurin {

namespace {

constexpr int kFramesPerBlock = 4096;
// LAME's documented worst case for one call: 1.25 × samples + 7200 bytes.
constexpr size_t kMp3BufferBytes = kFramesPerBlock * 5 / 4 + 7200;

struct LameDeleter {
    void operator()(lame_global_flags* l) const { lame_close(l); }
};
struct SndfileDeleter {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct FileDeleter {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

void Mp3FileEncoder::PrintMessage(const std::string& text) {
    message_ = text;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
}

int Mp3FileEncoder::Encode(const std::string& input, const std::string& output,
                           Mp3EncodeOptions options) {
    return ConvertFile(input, output, options);
}

int Mp3FileEncoder::LoadAlbumArt(lame_global_struct* lame, const char* imagePath) {
    if (!imagePath || !*imagePath) return 0;
    std::ifstream in(audio::OsPath(imagePath), std::ios::binary | std::ios::ate);
    if (!in) {
        PrintMessage(
            StringUtil::Format("WARNING: could not find file '%s' for albumart.\n", imagePath));
        return 1;
    }
    const std::streamoff size = in.tellg();
    std::vector<char> data;
    try {
        data.resize(static_cast<size_t>(std::max<std::streamoff>(size, 0)));
    } catch (const std::bad_alloc&) {
        PrintMessage("WARNING: insufficient memory for reading the albumart.\n");
        return 2;
    }
    in.seekg(0);
    if (size < 0 || !in.read(data.data(), size)) {
        PrintMessage(StringUtil::Format("WARNING: read error in '%s' for albumart.\n", imagePath));
        return 3;
    }
    if (id3tag_set_albumart(lame, data.data(), data.size()) != 0) {
        PrintMessage(StringUtil::Format(
            "WARNING: unsupported image: '%s' for albumart. Specify JPEG/PNG/GIF image\n",
            imagePath));
        return 4;
    }
    return 0;
}

namespace {

// The encoder's channels, header and rate control from the options; answers the number of
// channels the encoder takes.
int SetEncoding(lame_global_flags* gf, const Mp3EncodeOptions& options) {
    int lameChannels = 1;
    if (options.channelMode == 0) {
        lame_set_mode(gf, MONO);
        lame_set_num_channels(gf, 1);
    } else if (options.channelMode == 1) {
        lame_set_mode(gf, JOINT_STEREO);
        lame_set_num_channels(gf, 2);
        lameChannels = 2;
    } else {
        lame_set_num_channels(gf, 1);
    }
    lame_set_bWriteVbrTag(gf, 1);

    switch (options.rateControl) {
        case 0: {
            int kbps = options.abrKbps;
            if (kbps >= 8000) kbps = (kbps + 500) / 1000;
            kbps = std::clamp(kbps, 8, 320);
            lame_set_VBR(gf, vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(gf, kbps);
            break;
        }
        case 1:
            lame_set_VBR(gf, vbr_off);
            lame_set_quality(gf, options.quality);
            lame_set_brate(gf, options.cbrKbps);
            break;
        case 2:
            lame_set_VBR(gf, vbr_mtrh);
            lame_set_VBR_q(gf, options.quality);
            break;
        default:
            break;
    }
    lame_set_out_samplerate(gf, options.outSampleRate);
    lame_set_findReplayGain(gf, 1);
    lame_set_write_id3tag_automatic(gf, 0);
    return lameChannels;
}

// One block of the file's frames to the encoder's channel count: mono takes the mean of the
// file's channels, stereo the first two (a mono file feeds both sides).
void ToEncoderChannels(const std::vector<short>& frames, sf_count_t got, int ch, int lameChannels,
                       std::vector<short>& left, std::vector<short>& right) {
    for (sf_count_t i = 0; i < got; ++i) {
        const short* f = &frames[static_cast<size_t>(i) * ch];
        if (lameChannels == 1) {
            long sum = 0;
            for (int c = 0; c < ch; ++c) sum += f[c];
            left[i] = static_cast<short>(sum / ch);
        } else {
            left[i] = f[0];
            right[i] = ch > 1 ? f[1] : f[0];
        }
    }
}

// The file's samples through the encoder into `out`, its last frames flushed at the end:
// kOk, kFileError when `out` takes no more, or kEncoderError with its message in *error.
int EncodeSamples(SNDFILE* in, const SF_INFO& info, lame_global_flags* gf, int lameChannels,
                  FILE* out, long audioStart, std::string* error) {
    std::vector<short> frames(static_cast<size_t>(kFramesPerBlock) * info.channels);
    std::vector<short> left(kFramesPerBlock), right(kFramesPerBlock);
    std::vector<unsigned char> mp3(kMp3BufferBytes);
    bool halfWritten = false;
    for (;;) {
        const sf_count_t got = sf_readf_short(in, frames.data(), kFramesPerBlock);
        int bytes;
        if (got <= 0) {
            bytes = lame_encode_flush(gf, mp3.data(), static_cast<int>(mp3.size()));
        } else {
            ToEncoderChannels(frames, got, info.channels, lameChannels, left, right);
            bytes =
                lame_encode_buffer(gf, left.data(), lameChannels == 1 ? left.data() : right.data(),
                                   static_cast<int>(got), mp3.data(), static_cast<int>(mp3.size()));
        }
        if (bytes < 0) {
            *error =
                StringUtil::Format("FATAL ERROR: lame encoding failed (%d). Aborting!\n", bytes);
            return Mp3FileEncoder::kEncoderError;
        }
        if (bytes > 0 && std::fwrite(mp3.data(), 1, static_cast<size_t>(bytes), out) !=
                             static_cast<size_t>(bytes))
            return Mp3FileEncoder::kFileError;
        if (got <= 0) break;
        if (!halfWritten && std::ftell(out) > audioStart) {
            // Once, with audio on disk: where the tests that kill the program mid-write stop it.
            halfWritten = true;
            std::fflush(out);
            tav::TestPausePoint("mp3-encode");
        }
    }
    return Mp3FileEncoder::kOk;
}

}  // namespace

void Mp3FileEncoder::SetTags(lame_global_struct* gf, const Mp3EncodeOptions& options) {
    id3tag_init(gf);
    id3tag_v2_only(gf);
    // LAME keeps no pointer to these texts; empty ones are ignored.
    id3tag_set_year(gf, options.year ? options.year : "");
    id3tag_set_genre(gf, options.genre ? options.genre : "");
    id3tag_set_artist(gf, options.artist ? options.artist : "");
    id3tag_set_album(gf, options.album ? options.album : "");
    id3tag_set_title(gf, options.title ? options.title : "");
    id3tag_set_track(gf, options.track ? options.track : "");
    id3tag_set_comment(gf, options.comment ? options.comment : "");
    LoadAlbumArt(gf, options.albumArtFile);
}

bool Mp3FileEncoder::WriteClosingTags(lame_global_struct* gf, std::FILE* out, long audioStart) {
    unsigned char v1[128];
    size_t v1Size = lame_get_id3v1_tag(gf, v1, sizeof v1);
    if (v1Size > 0 && v1Size <= sizeof v1 && std::fwrite(v1, 1, v1Size, out) != v1Size)
        return false;

    std::vector<unsigned char> lameTag(lame_get_lametag_frame(gf, nullptr, 0));
    if (!lameTag.empty()) {
        size_t n = lame_get_lametag_frame(gf, lameTag.data(), lameTag.size());
        if (n <= lameTag.size()) {
            if (audioStart < 0 || std::fseek(out, audioStart, SEEK_SET) != 0)
                PrintMessage("WARNING: can't seek back to update LAME-tag frame!\n");
            if (std::fwrite(lameTag.data(), 1, n, out) != n) return false;
        }
    }
    return true;
}

int Mp3FileEncoder::ConvertFile(const std::string& input, const std::string& output,
                                const Mp3EncodeOptions& options) {
    // The input is read through libsndfile, so the samples start where the header says and
    // the rate is the file's own, whatever the header's length.
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileDeleter> in(
        sf_open(audio::OsPath(input).c_str(), SFM_READ, &info));
    if (!in || info.channels <= 0) {
        PrintMessage(StringUtil::Format(
            "FATAL ERROR: file '%s' can't be open for read. Aborting!\n", input.c_str()));
        return kFileError;
    }

    std::unique_ptr<lame_global_flags, LameDeleter> lame(lame_init());
    if (!lame) {
        PrintMessage("FATAL ERROR: parameters failed to initialize properly in lame. Aborting!\n");
        return kEncoderError;
    }
    lame_global_flags* gf = lame.get();
    lame_set_in_samplerate(gf, info.samplerate);
    SetTags(gf, options);
    const int lameChannels = SetEncoding(gf, options);
    if (lame_init_params(gf) < 0) {
        PrintMessage("FATAL ERROR: parameters failed to initialize properly in lame. Aborting!\n");
        return kEncoderError;
    }

    // The MP3 is written under a name of its own beside the output and takes the output's name
    // only when complete: a program ended half-way (killed, power gone) never leaves a cut file
    // under a name that an uploader would take as a finished recording.
    static std::atomic<unsigned> serial{0};
    const std::string partial =
        output + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".part";
    std::unique_ptr<FILE, FileDeleter> out(std::fopen(audio::OsPath(partial).c_str(), "wb"));
    if (!out) {
        PrintMessage(StringUtil::Format(
            "FATAL ERROR: file '%s' can't be open for write. Aborting!\n", output.c_str()));
        return kFileError;
    }
    // From here a failure removes the unfinished file, so no caller mistakes it for a result.
    auto fail = [&](int code, const std::string& text) {
        out.reset();
        audio::DeleteFile(partial);
        PrintMessage(text);
        return code;
    };
    const std::string writeError =
        StringUtil::Format("FATAL ERROR: file '%s' can't be written. Aborting!\n", output.c_str());

    std::vector<unsigned char> tag(lame_get_id3v2_tag(gf, nullptr, 0));
    if (!tag.empty()) {
        size_t n = lame_get_id3v2_tag(gf, tag.data(), tag.size());
        if (n > tag.size() || std::fwrite(tag.data(), 1, n, out.get()) != n)
            return fail(kFileError, writeError);
    }
    const long audioStart = std::ftell(out.get());

    std::string encodeError;
    const int encoded =
        EncodeSamples(in.get(), info, gf, lameChannels, out.get(), audioStart, &encodeError);
    if (encoded == kEncoderError) return fail(encoded, encodeError);
    if (encoded != kOk) return fail(encoded, writeError);
    if (!WriteClosingTags(gf, out.get(), audioStart)) return fail(kFileError, writeError);
    if (std::fflush(out.get()) != 0 || ::fsync(::fileno(out.get())) != 0)
        return fail(kFileError, writeError);
    if (std::fclose(out.release()) != 0) return fail(kFileError, writeError);
    if (std::rename(audio::OsPath(partial).c_str(), audio::OsPath(output).c_str()) != 0)
        return fail(kFileError, writeError);
    return kOk;
}

}  // namespace tavurin
