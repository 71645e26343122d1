#include "tavurin/audio/record_combine.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/audio/media_tool.h"

namespace binding_recordsave {

using tavurin::MediaTool;
using tavurin::audio::DeleteFile;
using tavurin::audio::FileExists;

namespace {

constexpr int kJoinTimeout = 50;
constexpr int kCutTimeout = 30;
constexpr int kMixTimeout = 50;

// Seconds with up to three decimals, without trailing zeros.
std::string SecondsText(long long ms) {
    std::string text = std::to_string(ms / 1000);
    if (long long frac = ms % 1000) {
        char digits[8];
        std::snprintf(digits, sizeof digits, ".%03lld", frac);
        std::string f = digits;
        while (f.back() == '0') f.pop_back();
        text += f;
    }
    return text;
}

}  // namespace

std::string UnitPackageFolder(const std::string& appDir, int unitType, int unitId) {
    return appDir + "unit_zip_dl/" + std::to_string(unitType) + "/" + std::to_string(unitId) + "/";
}

std::string ActivityFolder(const std::string& appDir, const std::string& activity) {
    if (!FileUtil::IsSingleComponent(activity)) return {};
    return appDir + "unit_zip_dl/AcitivityRes/" + activity + "/";
}

std::string DubbingFolder(const std::string& appDir) { return appDir + "film_wav_dl/"; }

std::string CutTimeText(double seconds) {
    const long long ms = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000.0) : 0;
    const long long minutes = ms / 60000;
    const std::string rest = SecondsText(ms % 60000);
    // ffmpeg reads "MM:SS" with at most 59 minutes and 59 seconds, so no part is ever 60 or more.
    if (minutes == 0) return "00:" + rest;
    if (minutes < 60) return std::to_string(minutes) + ":" + rest;
    return std::to_string(minutes / 60) + ":" + std::to_string(minutes % 60) + ":" + rest;
}

// The delay in whole milliseconds, rounded: a delay under one second stays what it is (it is
// not cut to 1 ms), and 2.3 s gives 2300 (not the 2299 of a float truncated).
std::string DelayText(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return "0";
    return std::to_string(std::llround(seconds * 1000.0));
}

std::string JoinRecordings(const std::string& appDir, const std::string& fileList, int unitId,
                           int unitType, const UuidSource& uuid) {
    const std::string folder = UnitPackageFolder(appDir, unitType, unitId);
    std::string input = "concat:";
    int joined = 0;
    for (const auto& name : StringUtil::Split(fileList, "@", true)) {
        // "|" separates the parts of ffmpeg's concat input, so a name holding it cannot be joined.
        if (!FileUtil::IsSingleComponent(name) || name.find('|') != std::string::npos) continue;
        const std::string path = folder + name;
        if (!FileExists(path)) continue;
        if (joined++) input += "|";
        input += path;
    }
    if (joined == 0) return {};
    const std::string outName = uuid() + ".mp3";
    MediaTool tool(kJoinTimeout);
    if (!tool.ConvertToMp3(input, folder + outName) || !tool.RunCommand()) return {};
    return outName;
}

std::string CutRecording(const std::string& appDir, const std::string& name, double start,
                         double duration, int unitId, int unitType, int outputNumber) {
    if (!FileUtil::IsSingleComponent(name) || !std::isfinite(start) || !std::isfinite(duration) ||
        start < 0 || duration <= 0)
        return {};
    const std::string folder = UnitPackageFolder(appDir, unitType, unitId);
    const std::string outName = std::to_string(outputNumber) + ".mp3";
    if (outName == name) return {};  // ffmpeg cannot write over its own input
    MediaTool tool(kCutTimeout);
    if (!tool.CutAudio(folder + name, CutTimeText(start), CutTimeText(duration),
                       folder + outName) ||
        !tool.RunCommand())
        return {};
    return outName;
}

std::string DelayMix(const std::string& appDir, const std::string& packageFolder,
                     const std::string& fileList, double delaySeconds, int firstFromPackage,
                     int secondFromDubbing, const UuidSource& uuid, int mixWaitMs) {
    const std::string failed = "0.0";
    const auto entries = StringUtil::Split(fileList, "@", true);
    if (entries.size() < 2 || !FileUtil::IsSingleComponent(entries[0]) ||
        !FileUtil::IsSingleComponent(entries[1]) || packageFolder.empty())
        return failed;
    const std::string dubbing = DubbingFolder(appDir);
    const std::string first = (firstFromPackage ? packageFolder : dubbing) + entries[0];
    const std::string second = (secondFromDubbing ? dubbing : packageFolder) + entries[1];
    const std::string mixedName = uuid() + ".mp3";
    const std::string mixed = dubbing + mixedName;
    const std::string delayed = dubbing + uuid() + ".mp3";
    const std::string delay = DelayText(delaySeconds);

    MediaTool tool(kMixTimeout);
    bool ok = tool.DelayAudio(second, delayed, delay) && tool.RunCommand() &&
              tool.MixTwoToMp3(first, delayed, mixed, delay, mixWaitMs) && tool.RunCommand();
    DeleteFile(delayed);
    if (!ok) return failed;
    // The first track is the pupil's own dubbing file when it came from the dubbing folder;
    // a track of a package belongs to the package and stays.
    if (!firstFromPackage) DeleteFile(first);
    return mixedName;
}

}  // namespace binding_recordsave
