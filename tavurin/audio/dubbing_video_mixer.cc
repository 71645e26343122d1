#include "tavurin/audio/dubbing_video_mixer.h"

#include <rapidjson/document.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <pugixml.hpp>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/random_uuid.h"
#include "common/string_util.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/audio/media_tool.h"
#include "tavurin/audio/mp3_file_encoder.h"

namespace tavurin {

namespace {

constexpr int kMixTimeout = 30;

// One mix at a time per process: the media tool remembers the previous video to delete it.
std::mutex& MixingLock() {
    static std::mutex lock;
    return lock;
}

void ConvertToMp3(const std::string& wav, const std::string& mp3) {
    Mp3FileEncoder encoder;
    encoder.Encode(wav, mp3, RecordingMp3Options());  // a failure shows as the missing file later
}

// "cartoon" of the package's data.json: video and background music names, in the code page.
void ReadDataJson(const std::string& path, std::string& video, std::string& bgMusic) {
    std::ifstream in(audio::OsPath(path), std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document doc;
    tavjson::Parse(doc, text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return;
    auto cartoon = doc.FindMember("cartoon");
    if (cartoon == doc.MemberEnd() || !cartoon->value.IsObject()) return;
    auto member = [&](const char* name) {
        auto it = cartoon->value.FindMember(name);
        return it != cartoon->value.MemberEnd() && it->value.IsString()
                   ? StringUtil::Utf8ToAnsi(
                         std::string(it->value.GetString(), it->value.GetStringLength()))
                   : std::string();
    };
    video = member("video");
    bgMusic = member("bgMusic");
}

void ReadListXml(const std::string& path, std::string& video, std::string& bgMusic) {
    pugi::xml_document doc;
    if (!doc.load_file(audio::OsPath(path).c_str())) return;
    video = doc.child("xml").child("playUrl").child_value();
    bgMusic = doc.child("xml").child("wavUrl").child_value();
}

// A name relative to its package folder that stays inside it and is one converter argument.
bool IsSafeRelativeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return false;
    if (name.find('"') != std::string::npos) return false;
    for (const auto& part :
         StringUtil::Split(StringUtil::Replace(name, "\\", "/", true), "/", true))
        if (part == "..") return false;
    return true;
}

}  // namespace

DubbingVideoMixer::DubbingVideoMixer(Environment environment) : env_(std::move(environment)) {}

std::string DubbingVideoMixer::MixedMp3ToMp4(int unitId, int unitType, std::string& dubAudio,
                                             std::string& bgMusic, std::string& video) {
    if ((unitType != 13 && unitType != 41 && unitType != 42 && unitType != 131) || dubAudio.empty())
        return {};
    std::lock_guard<std::mutex> lock(MixingLock());
    const std::string packageRoot = env_.appDir + "unit_zip_dl";
    const std::string package =
        packageRoot + "/" + std::to_string(unitType) + "/" + std::to_string(unitId) + "/";
    const bool external = unitType == 131 || ((unitType == 41 || unitType == 42) &&
                                              env_.isExternalUnitRes && env_.isExternalUnitRes());
    if ((bgMusic.empty() || video.empty()) && audio::IsDirectory(packageRoot)) {
        if (external)
            ReadDataJson(package + "data.json", video, bgMusic);
        else
            ReadListXml(package + "list.xml", video, bgMusic);
    }
    return Mix(package, external, false, dubAudio, bgMusic, video);
}

std::string DubbingVideoMixer::ActivityMixedMp3ToMp4(const std::string& activityId,
                                                     std::string& dubAudio, std::string& bgMusic,
                                                     std::string& video) {
    if (!FileUtil::IsSingleComponent(activityId) || dubAudio.empty()) return {};
    std::lock_guard<std::mutex> lock(MixingLock());
    const std::string package = env_.appDir + "unit_zip_dl/AcitivityRes/" + activityId + "/";
    if (bgMusic.empty() || video.empty()) ReadDataJson(package + "data.json", video, bgMusic);
    return Mix(package, false, true, dubAudio, bgMusic, video);
}

std::string DubbingVideoMixer::Mix(const std::string& package, bool external, bool activity,
                                   std::string& dubAudio, std::string& bgMusic,
                                   std::string& video) {
    if (bgMusic.empty() || video.empty()) return {};
    const std::string temp = env_.appDir + "temp/";
    const std::string playback = env_.appDir + "film_wav_dl/";

    dubAudio = StringUtil::GetFileNameFromPath(dubAudio);
    if (!FileUtil::IsSingleComponent(dubAudio)) return {};
    const std::string uuid = env_.createUuid ? env_.createUuid() : tav::RandomUuid();
    const std::string output = uuid + (external && !activity ? ".mp4" : ".webm");

    const std::string ext = audio::FileExtension(dubAudio);
    if (ext == "wav") {
        ConvertToMp3(temp + dubAudio, temp + uuid + ".mp3");
        dubAudio = temp + uuid + ".mp3";
    } else if (ext == "mp3") {
        dubAudio = playback + dubAudio;
    } else {
        return {};
    }

    if (!IsSafeRelativeName(bgMusic) || !IsSafeRelativeName(video) ||
        dubAudio.find('"') != std::string::npos)
        return {};
    const std::string relativeMusic = bgMusic;
    bgMusic = package + bgMusic;
    video = package + video;
    const std::string outputPath = temp + output;

    if (!activity && !audio::FileExists(bgMusic)) {
        const std::string musicExt = audio::FileExtension(bgMusic);
        if (musicExt != "mp3" && musicExt != "wav") return {};
        // A package may ship its music as WAV only: make the MP3 from its WAV twin (the same
        // name with the extension changed).
        if (musicExt == "mp3")
            ConvertToMp3(package + relativeMusic.substr(0, relativeMusic.size() - 3) + "wav",
                         bgMusic);
    }
    if (!audio::FileExists(dubAudio) || !audio::FileExists(bgMusic) || !audio::FileExists(video))
        return {};

    MediaTool tool(kMixTimeout);
    if (!tool.MixMp3ToMp4(bgMusic, dubAudio, video, outputPath) || !tool.RunCommand()) return {};
    video = uuid;
    std::string url = "tavapp://webapps/temp/" + output;
    if (!activity) url += "@" + uuid;
    return url;
}

}  // namespace tavurin
