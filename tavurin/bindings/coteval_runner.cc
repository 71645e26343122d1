#include "tavurin/bindings/coteval_runner.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/app_paths.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "platform/process/child_process.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace fs = std::filesystem;

namespace {

constexpr char kEvaluator[] = "COTEval.exe";
constexpr char kLibrary[] = "quimbel.dll";
constexpr char kBlank[] = "blank.wav";
constexpr char kFileList[] = "testfiles.lst";
constexpr int kRate = 16000;

std::mutex& WorkFolderMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& StoredWorkFolder() {
    static std::string folder;
    return folder;
}
std::string& StoredEvaluatorFolder() {
    static std::string folder;
    return folder;
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A package file may be copied into the work folder only under a name that is not one of the
// evaluator's files: a package must never stand in for the blank recording, nor for the
// evaluator or its library where the evaluator looks in its working folder.
bool IsCopyablePackageName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name != kEvaluator && name != kLibrary &&
           name != kBlank && name != kFileList;
}

// A recording's file name fills one line of the file list.
bool FitsOneLine(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// A file name handed to the evaluator as an argument: one that begins with "-" is written as
// "./" and the name (the same file in the work folder), so it can never be read as an option.
std::string ArgumentName(const std::string& name) {
    return !name.empty() && name[0] == '-' ? "./" + name : name;
}

}  // namespace

bool CotEvalRunner::PrepareWorkFolder(const std::string& appDir, const std::string& installDir,
                                      bool clean) {
    if (appDir.empty()) return false;
    const std::string folder = appDir + tavnames::kFolderCotEval;
    const std::string evaluator = tav::ReadOnlyFile(installDir, tavnames::kFolderCotEval);
    std::lock_guard<std::mutex> guard(WorkFolderMutex());
    std::error_code ec;
    fs::create_directories(tavurin::audio::OsPath(folder), ec);
    StoredWorkFolder() = folder;
    StoredEvaluatorFolder() = evaluator;
    // The work folder holds only what runs left there: the evaluator is never taken from it.
    fs::directory_iterator it(tavurin::audio::OsPath(folder), ec);
    if (ec) return false;
    if (clean) {
        for (const auto& entry : it) fs::remove_all(entry.path(), ec);
    }
    int found = 0;
    for (const char* name : {kEvaluator, kLibrary, kBlank}) {
        if (fs::is_regular_file(tavurin::audio::OsPath(evaluator + "/" + name), ec)) ++found;
    }
    return found == 3;
}

std::string CotEvalRunner::WorkFolder() {
    std::lock_guard<std::mutex> guard(WorkFolderMutex());
    return StoredWorkFolder();
}

std::string CotEvalRunner::EvaluatorFolder() {
    std::lock_guard<std::mutex> guard(WorkFolderMutex());
    return StoredEvaluatorFolder();
}

CotEvalRunner::CotEvalRunner(unsigned timeLimitSeconds) : timeLimit_(timeLimitSeconds) {}

bool CotEvalRunner::CopyToFolder(const std::string& source, const std::string& folder) {
    if (!tavurin::audio::FileExists(source) || !tavurin::audio::IsDirectory(folder)) return false;
    std::error_code ec;
    // A file of the same name from an earlier paper is replaced: the job must see this one.
    fs::copy_file(tavurin::audio::OsPath(source),
                  tavurin::audio::OsPath(folder + "/" + FileNameOf(source)),
                  fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool CotEvalRunner::ConvertRecording(const std::string& source, const std::string& folder) {
    if (!tavurin::audio::FileExists(source) || !tavurin::audio::IsDirectory(folder)) return false;
    SF_INFO in;
    std::memset(&in, 0, sizeof(in));
    SNDFILE* file = sf_open(tavurin::audio::OsPath(source).c_str(), SFM_READ, &in);
    if (!file) return false;
    std::vector<float> frames(static_cast<size_t>(std::max<sf_count_t>(in.frames, 0)) *
                              std::max(in.channels, 1));
    const sf_count_t read = in.frames > 0 ? sf_readf_float(file, frames.data(), in.frames) : 0;
    sf_close(file);
    std::vector<float> mono(static_cast<size_t>(std::max<sf_count_t>(read, 0)));
    for (size_t f = 0; f < mono.size(); ++f) {
        float sum = 0;
        for (int c = 0; c < in.channels; ++c) sum += frames[f * in.channels + c];
        mono[f] = sum / static_cast<float>(in.channels);
    }
    if (in.samplerate != kRate && in.samplerate > 0 && !mono.empty()) {
        const double ratio = static_cast<double>(kRate) / in.samplerate;
        std::vector<float> resampled(static_cast<size_t>(mono.size() * ratio) + 16);
        SRC_DATA data{};
        data.data_in = mono.data();
        data.input_frames = static_cast<long>(mono.size());
        data.data_out = resampled.data();
        data.output_frames = static_cast<long>(resampled.size());
        data.src_ratio = ratio;
        if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return false;
        resampled.resize(static_cast<size_t>(data.output_frames_gen));
        mono.swap(resampled);
    }
    SF_INFO out;
    std::memset(&out, 0, sizeof(out));
    out.samplerate = kRate;
    out.channels = 1;
    out.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* target =
        sf_open(tavurin::audio::OsPath(folder + "/" + FileNameOf(source)).c_str(), SFM_WRITE, &out);
    if (!target) return false;
    const sf_count_t written =
        sf_writef_float(target, mono.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(target);
    return written == static_cast<sf_count_t>(mono.size());
}

bool CotEvalRunner::PrepareJob(const std::string& firstPackageFile,
                               const std::string& secondPackageFile,
                               const std::vector<std::string>& recordings) {
    argv_.clear();
    const std::string work = WorkFolder();
    if (work.empty() || !tavurin::audio::IsDirectory(work) ||
        !tavurin::audio::FileExists(firstPackageFile) ||
        !tavurin::audio::FileExists(secondPackageFile) || recordings.size() != kRecordingCount)
        return false;
    if (!IsCopyablePackageName(FileNameOf(firstPackageFile)) ||
        !IsCopyablePackageName(FileNameOf(secondPackageFile))) {
        TAV_LOG("a package file may not take the name of an installed evaluator file");
        return false;
    }
    for (const std::string& recording : recordings) {
        if (!FitsOneLine(FileNameOf(recording))) return false;
    }
    jobId_ = TavRunner::CreateUuid();
    const std::string jobFolder = work + "/" + jobId_;
    if (!tavurin::audio::FileExists(jobFolder)) {
        std::error_code ec;
        fs::create_directories(tavurin::audio::OsPath(jobFolder), ec);
        if (ec) return false;
    }
    // The evaluator comes from the installation and works in the work folder; the names given
    // to it are its separate arguments. The blank recording stands in the work folder, where
    // the list names it.
    const std::string installed = EvaluatorFolder();
    argv_ = {installed + "/" + kEvaluator, ArgumentName(FileNameOf(firstPackageFile)),
             jobId_ + "/" + kFileList};
    if (!CopyToFolder(firstPackageFile, work) || !CopyToFolder(secondPackageFile, work) ||
        !CopyToFolder(installed + "/" + kBlank, work)) {
        TAV_LOG("the paper's package files cannot be copied to %s", work.c_str());
        argv_.clear();
        return false;
    }
    std::string list;
    for (const std::string& recording : recordings) {
        if (recording.empty()) {
            list += std::string("./") + kBlank + "\r\n";
            continue;
        }
        if (!ConvertRecording(recording, jobFolder))
            TAV_LOG("recording %s not converted", recording.c_str());
        list += "./" + jobId_ + "/" + FileNameOf(recording) + "\r\n";
    }
    std::ofstream out(tavurin::audio::OsPath(jobFolder + "/" + kFileList),
                      std::ios::binary | std::ios::trunc);
    out << list;
    return static_cast<bool>(out);
}

bool CotEvalRunner::Run() {
    output_.clear();
    if (argv_.empty()) return false;
    tav::ProcessOptions options;
    options.argv = argv_;
    options.workingDir = WorkFolder();
    options.timeout = std::chrono::seconds(timeLimit_);
    options.maxOutputBytes = kOutputLimit;
    // One stream of lines, in the order written, whichever of the two it writes to.
    options.mergeErrorIntoOutput = true;
    const tav::ProcessResult result = tav::RunProcess(options);
    if (!result.started) {
        TAV_LOG("the evaluator cannot be started (%d)", result.spawnError);
        return false;
    }
    if (result.timedOut) {
        TAV_LOG("the evaluator outlived its %u s and was stopped", timeLimit_);
        return false;
    }
    if (result.termSignal != 0) return false;
    output_ = result.out;
    return CotOutputLines(output_).size() == kOutputLines;
}

EvalParamRecord CotEvalRunner::ParseCotOutput() const { return ::ParseCotOutput(output_); }
