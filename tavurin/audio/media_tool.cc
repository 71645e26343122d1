#include "tavurin/audio/media_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/audio/audio_files.h"

namespace tavurin {

namespace fs = std::filesystem;
using audio::OsPath;

namespace {

constexpr char kToolFolder[] = "ffmpeg";
constexpr char kToolName[] = "ffmpeg";
constexpr char kTempFolder[] = "temp";

struct ToolState {
    std::mutex mutex;
    std::string appDir;
    std::string toolPath;
    // File name of the last video mix's output in the temp folder; the next mix deletes it so
    // only the latest exported video stays there.
    std::string lastMixOutput;
};

ToolState& State() {
    static ToolState state;
    return state;
}

bool IsExecutableFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Keeps the program, shared libraries and extension-less files of the program's own tool
// folder and removes everything else (left-overs of older installs). The folder is only
// tidied when it is a real folder inside the program folder: a symbolic link (which could
// lead to a system folder) is used as it is and never tidied.
void TidyToolFolder(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        const std::string name = entry.filename().string();
        auto status = it->symlink_status(ec);
        if (ec) continue;
        if (fs::is_directory(status)) {
            std::error_code rc;
            fs::remove_all(entry, rc);  // does not follow links inside
            continue;
        }
        if (name == kToolName) continue;
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string ext = StringUtil::ToUpper(name.substr(dot + 1));
        if (ext == "DLL" || ext == "SO" || name.find(".so.") != std::string::npos) continue;
        std::error_code rc;
        fs::remove(entry, rc);
    }
}

std::string Utf8(const std::string& ansi) { return StringUtil::AnsiToUtf8(ansi); }

}  // namespace

MediaTool::MediaTool(int timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {}

bool MediaTool::LocateFfmpeg(const std::string& appDir) {
    std::string found;
    const fs::path folder = OsPath(appDir + kToolFolder);
    std::error_code ec;
    const auto linkStatus = fs::symlink_status(folder, ec);
    if (fs::is_directory(linkStatus)) {
        TidyToolFolder(folder);
        if (IsExecutableFile(folder / kToolName)) found = (folder / kToolName).string();
    } else if (fs::is_symlink(linkStatus) && fs::is_directory(folder, ec)) {
        if (IsExecutableFile(folder / kToolName)) found = (folder / kToolName).string();
    } else if (IsExecutableFile(folder)) {
        found = folder.string();
    }
    if (found.empty()) found = tav::FindExecutable(kToolName);

    std::lock_guard<std::mutex> lock(State().mutex);
    State().appDir = appDir;
    if (found.empty()) {
        TAV_LOG("ffmpeg not found beside the program nor on PATH");
        return false;
    }
    // The path is an operating-system path (UTF-8); keep it in the program's code page.
    State().toolPath = StringUtil::Utf8ToAnsi(found);
    return true;
}

std::string MediaTool::ToolPath() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().toolPath;
}

bool MediaTool::Begin() {
    command_.clear();
    const std::string tool = ToolPath();
    return !tool.empty() && IsExecutableFile(OsPath(tool));
}

void MediaTool::Finish(std::vector<std::string> arguments) {
    command_.clear();
    command_.push_back(Utf8(ToolPath()));
    // No console input, overwrite outputs the callers named, errors only on the error stream.
    for (const char* a : {"-nostdin", "-y", "-hide_banner", "-loglevel", "error"})
        command_.push_back(a);
    for (auto& a : arguments) command_.push_back(Utf8(a));
}

bool MediaTool::MixMp3ToMp4(const std::string& audio1, const std::string& audio2,
                            const std::string& video, const std::string& output) {
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        if (!State().lastMixOutput.empty() && !State().appDir.empty())
            audio::DeleteFile(State().appDir + kTempFolder + "/" + State().lastMixOutput);
        State().lastMixOutput = StringUtil::GetFileNameFromPath(output);
    }
    if (!Begin()) return false;
    if (!audio::FileExists(audio1) || !audio::FileExists(audio2) || !audio::FileExists(video))
        return false;
    // WebM takes only Opus or Vorbis sound; everything else gets AAC (Debian's ffmpeg has no
    // libvo_aacenc). The two tracks are mixed into one; the video stream is copied.
    const bool webm = StringUtil::ToUpper(audio::FileExtension(output)) == "WEBM";
    Finish({"-i",
            audio1,
            "-i",
            audio2,
            "-i",
            video,
            "-filter_complex",
            "[0:a][1:a]amix=inputs=2:duration=first[mix]",
            "-map",
            "[mix]",
            "-map",
            "2:v",
            "-vcodec",
            "copy",
            "-acodec",
            webm ? "libopus" : "aac",
            "-ab",
            "32k",
            "-ar",
            "16000",
            "-shortest",
            output});
    return true;
}

bool MediaTool::ConvertToMp3(const std::string& input, const std::string& output) {
    if (!Begin()) return false;
    Finish({"-i", input, "-acodec", "libmp3lame", "-ab", "32k", "-ar", "16000", output});
    return true;
}

bool MediaTool::DelayAudio(const std::string& input, const std::string& output,
                           const std::string& delayText) {
    if (!Begin()) return false;
    // all=1 delays every channel, not only the first one.
    Finish({"-i", input, "-filter_complex", "adelay=delays=" + delayText + ":all=1", output});
    return true;
}

bool MediaTool::MixTwoToMp3(const std::string& input1, const std::string& input2,
                            const std::string& output, const std::string& unused, int waitMs) {
    (void)unused;
    if (!Begin()) return false;
    // The pause the mix has always begun with; not a wait for anything: the step before it
    // (RunCommand) has already waited for its program's end.
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    Finish({"-i", input1, "-i", input2, "-acodec", "libmp3lame", "-ab", "32k", "-ar", "16000",
            "-filter_complex", "amix=inputs=2:duration=first:dropout_transition=2", "-shortest",
            output});
    return true;
}

bool MediaTool::CutAudio(const std::string& input, const std::string& startText,
                         const std::string& durationText, const std::string& output) {
    if (!Begin()) return false;
    Finish({"-i", input, "-ss", startText, "-t", durationText, "-acodec", "copy", output});
    return true;
}

bool MediaTool::RunCommand() {
    result_ = tav::ProcessResult();
    if (command_.empty()) return false;
    tav::ProcessOptions options;
    options.argv = command_;
    options.workingDir = fs::path(command_[0]).parent_path().string();
    options.timeout = std::chrono::seconds(timeoutSeconds_ > 0 ? timeoutSeconds_ : 0);
    options.maxOutputBytes = 64 * 1024;
    result_ = tav::RunProcess(options);
    if (result_.Succeeded()) return true;
    if (!result_.started)
        TAV_LOG("ffmpeg could not be started, errno %d", result_.spawnError);
    else if (result_.timedOut)
        TAV_LOG("ffmpeg ran longer than %d s and was stopped", timeoutSeconds_);
    else
        TAV_LOG("ffmpeg failed, exit code %d, signal %d: %.400s", result_.exitCode,
                result_.termSignal, result_.err.c_str());
    return false;
}

}  // namespace tavurin
