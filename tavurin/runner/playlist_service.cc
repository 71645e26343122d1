/*
 * Checks playlist requests and passes them to the user's playlist store, and joins a unit's audio
 * files into one WAV file. The playlist calls refuse empty or out-of-range arguments first, then
 * convert their texts from the system code page to UTF-8 for the database. JoinWavFiles works
 * without the database: it reads the inputs one after another through libsndfile, brings each to
 * the first one's channels and rate, collects all samples in memory and writes them at the end.
 * Memory use therefore grows with the total length of the inputs.
 */
#include "tavurin/runner/playlist_service.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <memory>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/playlist_store.h"
#include "tavurin/audio/wav_writer.h"
#include "tavurin/httpclient/httpclient_host.h"

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so sf_close never sees the null of a
// failed sf_open.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// PCM of one input, already in the joined file's format.
struct Pcm {
    // 0 means that no input has set the format yet; AppendConverted tests this to recognise the
    // first input that has samples.
    int rate = 0;
    int channels = 0;
    std::vector<short> samples;  // interleaved
};

// Maps the channels of `in` onto `channels`: mono output averages, wider output repeats the
// last input channel.
std::vector<float> MapChannels(const std::vector<float>& in, int inChannels, int channels) {
    // Needs inChannels of at least 1, which AppendConverted checks before calling. Six samples in
    // 2 channels make 3 frames.
    const size_t frames = in.size() / static_cast<size_t>(inChannels);
    std::vector<float> out(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f) {
        const float* frame = &in[f * inChannels];
        for (int c = 0; c < channels; ++c) {
            float value = 0.0f;
            // A stereo frame (0.2, 0.6) becomes the mono value 0.4. Dividing by the channel count
            // keeps the average within the range of the inputs, where a plain sum could exceed
            // full scale.
            if (channels == 1) {
                for (int i = 0; i < inChannels; ++i) value += frame[i];
                value /= static_cast<float>(inChannels);
            } else {
                // From mono to stereo both outputs take index min(c, 0) = 0. From 2 to 4 channels,
                // outputs 2 and 3 repeat input 1. From 4 to 2, inputs 2 and 3 are dropped.
                value = frame[std::min(c, inChannels - 1)];
            }
            out[f * channels + c] = value;
        }
    }
    return out;
}

// Appends the file's frames converted to (rate, channels) to `joined`; false when unreadable.
// The joined file takes the first input's format and later inputs are converted to it: raw
// samples of any format under a fixed 16 kHz stereo header would play at the wrong speed.
bool AppendConverted(const std::string& path, Pcm& joined) {
    SF_INFO info{};
    SndfilePtr file(sf_open(tav::OsPath(path).c_str(), SFM_READ, &info));
    if (!file || info.channels < 1 || info.samplerate < 1) return false;
    // A readable file without frames counts as success but leaves the format unset, so the next
    // input can still decide it.
    if (info.frames <= 0) return true;
    std::vector<float> data(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file.get(), data.data(), info.frames);
    // Fewer frames may arrive than the header announced. Cutting the buffer to what was read keeps
    // the zeros of the unfilled rest out of the recording.
    data.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0)) * info.channels);
    if (data.empty()) return true;
    if (joined.rate == 0) {
        joined.rate = info.samplerate;
        joined.channels = info.channels;
    }
    // Channels are mapped before the rate is converted, so from here on both the resampler and the
    // frame counts use joined.channels.
    std::vector<float> mapped = MapChannels(data, info.channels, joined.channels);
    if (info.samplerate != joined.rate) {
        // Output rate over input rate: an 8000 Hz input joined to a 16000 Hz file has ratio 2.0,
        // so 100 frames get room for 216. The 16 extra frames leave a margin for rounding.
        const double ratio = static_cast<double>(joined.rate) / info.samplerate;
        const long inFrames = static_cast<long>(mapped.size() / joined.channels);
        std::vector<float> out(static_cast<size_t>(inFrames * ratio + 16) * joined.channels);
        SRC_DATA src{};
        src.data_in = mapped.data();
        src.input_frames = inFrames;
        src.data_out = out.data();
        src.output_frames = static_cast<long>(out.size() / joined.channels);
        src.src_ratio = ratio;
        // src_simple converts the whole buffer in one call and returns non-zero on an error.
        // Nothing of this input has been appended by then, so a failure leaves the earlier samples
        // as they were.
        if (src_simple(&src, SRC_SINC_FASTEST, joined.channels) != 0) return false;
        // Keeps only the frames the converter produced; the unused margin would otherwise be heard
        // as a short silence between inputs.
        out.resize(static_cast<size_t>(src.output_frames_gen) * joined.channels);
        mapped.swap(out);
    }
    for (float value : mapped) {
        // Resampling can overshoot full scale, and converting a float that does not fit into a
        // short is undefined. 1.2 is clipped to 1.0 and stored as 32767, -1.0 becomes -32767, and
        // 0.5 is cut to 16383.
        const float clipped = std::clamp(value, -1.0f, 1.0f);
        joined.samples.push_back(static_cast<short>(clipped * 32767.0f));
    }
    return true;
}

tavstore::PlaylistStore Playlists(HttpClientHost& host) {
    return tavstore::PlaylistStore(host.OpenUserDatabase());
}

std::string UnitFolder(const std::string& appDir, int unitType, int unitId) {
    return appDir + "unit_zip_dl/" + std::to_string(unitType) + "/" + std::to_string(unitId);
}

}  // namespace

PlaylistService::PlaylistService(HttpClientHost& host) : host_(host) {}

bool PlaylistService::AddWavToPlayList(const std::string& playListId, int unitId, int unitType,
                                       const std::string& wavUrl) {
    if (wavUrl.empty() || playListId.empty() || unitId < 1 || unitType < 0) return false;
    const std::string name = StringUtil::GetFileNameFromPath(wavUrl);
    // Only the last component of wavUrl is used; the folder comes from the unit's type and id. The
    // file must already be there, so an entry is not made for audio that has not been unpacked.
    if (!FileUtil::IsSingleComponent(name) ||
        !FileUtil::FileExists(UnitFolder(host_.GetAppDir(), unitType, unitId) + "/" + name)) {
        return false;
    }
    // The unit's former entry goes only when the new one is written.
    return Playlists(host_).SetUnitEntry(StringUtil::AnsiToUtf8(playListId), unitId, unitType,
                                         StringUtil::AnsiToUtf8(name));
}

bool PlaylistService::DelWavFromPlayList(int id) {
    if (id < 1) return false;
    return Playlists(host_).RemoveEntry(id);
}

bool PlaylistService::NewPlayList(const std::string& playListId, const std::string& playListName,
                                  const std::string& clonedPlayListId) {
    if (playListId.empty() || playListName.empty()) return false;
    // An empty clonedPlayListId is not refused: it is the case of a list that starts without
    // copied entries.
    return Playlists(host_).CreateList(StringUtil::AnsiToUtf8(playListId),
                                       StringUtil::AnsiToUtf8(playListName),
                                       StringUtil::AnsiToUtf8(clonedPlayListId));
}

bool PlaylistService::RenamePlayList(const std::string& playListId,
                                     const std::string& playListName) {
    if (playListId.empty() || playListName.empty()) return false;
    return Playlists(host_).RenameList(StringUtil::AnsiToUtf8(playListId),
                                       StringUtil::AnsiToUtf8(playListName));
}

bool PlaylistService::DelPlayList(const std::string& playListId) {
    if (playListId.empty()) return false;
    // The list goes first, and its entries are cleared only when that worked, so a failed deletion
    // leaves the list with its entries. The return value reports the deletion of the list alone.
    if (!Playlists(host_).DeleteList(StringUtil::AnsiToUtf8(playListId))) return false;
    ClearPlayList(playListId);
    return true;
}

bool PlaylistService::ClearPlayList(const std::string& playListId) {
    if (playListId.empty()) return false;
    return Playlists(host_).ClearList(StringUtil::AnsiToUtf8(playListId));
}

bool PlaylistService::JoinWavFiles(int unitId, int unitType,
                                   const std::vector<std::string>& fileList,
                                   const std::string& destFile) {
    // The destination is written into the unit's folder: a plain name only.
    if (fileList.empty() || !FileUtil::IsSingleComponent(destFile)) return false;
    const std::string folder = UnitFolder(host_.GetAppDir(), unitType, unitId);
    if (!FileUtil::IsDirectory(folder)) return false;
    const std::string destination = folder + "/" + destFile;
    // The existing file is not compared with fileList, so a changed list takes effect only under a
    // new destFile.
    if (FileUtil::FileExists(destination)) return true;
    Pcm joined;
    for (const std::string& entry : fileList) {
        const std::string name = StringUtil::GetFileNameFromPath(entry);
        if (!FileUtil::IsSingleComponent(name)) continue;
        const std::string path = folder + "/" + name;
        // The result is ignored on purpose of the join: a missing or unreadable input is skipped
        // and the rest still follow in the order of fileList. The call fails for its inputs only
        // when none of them gave a sample.
        if (FileUtil::FileExists(path)) AppendConverted(path, joined);
    }
    // Samples exist only after an input has set the format, so past this check joined.channels is
    // at least 1 and the division below is valid.
    if (joined.samples.empty()) return false;
    // No half-written recording is left to be mistaken for a finished one.
    tavurin::audio::WavWriter out(destination);
    const sf_count_t frames = static_cast<sf_count_t>(joined.samples.size() / joined.channels);
    // The chain stops at the first failing step, and success is reported only once Close has
    // succeeded too.
    return out.Open(joined.rate, joined.channels) &&
           out.WriteFrames(joined.samples.data(), frames) && out.Close();
}
