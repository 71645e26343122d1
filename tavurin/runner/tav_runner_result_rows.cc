// Helpers of the result savers and the upload queue (see tav_runner_result_rows.h).
#include "tavurin/runner/tav_runner_result_rows.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/audio/mp3_file_encoder.h"
#include "tavurin/runner/working_folders.h"

namespace runnerresults {

// Stores one result and returns the uuid under which the page can find it, or an empty string when
// nothing was stored. The uuid is converted to UTF-8 for the store and back to ANSI for the
// caller.
std::string WriteResultRow(sql::Database& db, const RowPlan& plan,
                           const tavstore::SavedResult& columns) {
    if (!db.isOpen() || (plan.uuid.empty() && !plan.insertAsGiven)) return "";
    try {
        tavstore::ResultStore results(db);
        if (!results.Exists()) return "";
        if (plan.insertAsGiven)
            return results.Insert(StringUtil::AnsiToUtf8(plan.uuid), columns) ? plan.uuid : "";
        // Save has three outcomes: no value means not stored, an empty text means the row holds no
        // uuid and the page's own is returned, and any other text is the uuid the row really has,
        // which wins over plan.uuid.
        const std::optional<std::string> held = results.Save(
            plan.match, StringUtil::AnsiToUtf8(plan.uuid), plan.renewUuidOnUpdate, columns);
        if (!held) return "";
        return held->empty() ? plan.pageUuid : StringUtil::Utf8ToAnsi(*held);
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the result is not stored: %s", e.message().c_str());
        return "";
    }
}

// Accepts only the plain 36-character form: 32 hex digits in either case and dashes at positions
// 8, 13, 18 and 23. Braces or surrounding spaces fail.
bool IsUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit is undefined for negative values, which a plain char can hold
        // for non-ASCII text.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// No separator is added after appDir, so it must end with "/": "C:/tav/" and key "k1" give
// "C:/tav/task_wav_up/k1".
std::string UploadFolder(const std::string& appDir, const std::string& key) {
    return appDir + "task_wav_up/" + key;
}

void RemoveFolderIfEmpty(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path path(tav::OsPath(folder));
    // A file that appears after the emptiness check is not lost, since remove refuses a directory
    // with content; the error code keeps that failure from throwing.
    if (std::filesystem::is_directory(path, ec) && std::filesystem::is_empty(path, ec) && !ec)
        std::filesystem::remove(path, ec);
}

namespace {

// "<name>.mp3.<pid>-<n>.part": the name under which the MP3 encoder writes until it is done.
bool IsUnfinishedRecording(const std::string& name) {
    constexpr std::string_view kPart = ".part";
    if (name.size() <= kPart.size() ||
        name.compare(name.size() - kPart.size(), kPart.size(), kPart) != 0)
        return false;
    const std::string stem = name.substr(0, name.size() - kPart.size());
    const size_t dot = stem.rfind('.');
    // For "a.mp3.120-7.part" the stem is "a.mp3.120-7" with its last dot at 5, so the four
    // characters from 1 are ".mp3" and the serial is "120-7". The test for dot < 4 keeps dot - 4
    // from wrapping around.
    if (dot == std::string::npos || dot < 4 || stem.compare(dot - 4, 4, ".mp3") != 0) return false;
    const std::string serial = stem.substr(dot + 1);
    const size_t dash = serial.find('-');
    auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isdigit(c); });
    };
    return dash != std::string::npos && digits(std::string_view(serial).substr(0, dash)) &&
           digits(std::string_view(serial).substr(dash + 1));
}

}  // namespace

// Looks one level deep, in each key's folder. The process id in a name is not compared with
// running processes, so call this only while no encoder is writing there.
void RemoveUnfinishedRecordings(const std::string& appDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(tav::OsPath(appDir + tavnames::kFolderTaskWavUpload));
    for (fs::directory_iterator key(root, ec), end; !ec && key != end; key.increment(ec)) {
        // A separate error code per folder, so one unreadable folder does not end the outer walk.
        std::error_code inner;
        if (key->is_symlink(inner) || !key->is_directory(inner)) continue;
        // Paths are collected first and removed after the walk, so the directory does not change
        // under its iterator.
        std::vector<fs::path> unfinished;
        for (fs::directory_iterator it(key->path(), inner); !inner && it != end;
             it.increment(inner))
            if (IsUnfinishedRecording(it->path().filename().string()))
                unfinished.push_back(it->path());
        for (const fs::path& path : unfinished) {
            if (fs::remove(path, inner))
                TAV_LOG("an unfinished recording was removed: %s", path.string().c_str());
        }
        if (!unfinished.empty()) RemoveFolderIfEmpty(key->path().string());
    }
}

// Makes one MP3 per well-formed item of sendData. Returns true if no write failed; otherwise
// claimed lists only the items that did not fail.
bool WriteTaskRecordings(const std::string& appDir, const std::string& uuid, int userId,
                         const std::string& sendData, std::string& claimed) {
    const std::string root = appDir + "task_wav_up";
    if (!FileUtil::IsDirectory(root)) FileUtil::CreateDirectories(root);
    const std::string folder = UploadFolder(appDir, uuid);
    if (FileUtil::IsDirectory(folder)) {
        FileUtil::DeleteFiles(folder, "*.*");
    } else {
        FileUtil::CreateDirectories(folder);
    }
    const bool haveFolder = FileUtil::IsDirectory(folder);
    const std::string filler = appDir + "blank.mp3";
    std::vector<std::string> kept;
    size_t unwritten = 0;
    for (const std::string& item : StringUtil::Split(sendData, ";", false)) {
        // An item that makes no file (another shape, a name leading out of the folder, nothing
        // to make it from) stays in the list, as the page gave it.
        bool written = true;
        const std::vector<std::string> fields = StringUtil::Split(item, "@", true);
        const std::string source =
            fields.size() == 5 ? appDir + "temp/" + fields[1] + ".wav" : std::string();
        const bool makesFile = fields.size() == 5 && FileUtil::IsSingleComponent(fields[1]) &&
                               FileUtil::IsSingleComponent(item) &&
                               (FileUtil::FileExists(source) || FileUtil::FileExists(filler));
        if (makesFile) {
            const std::string target =
                folder + "/" + uuid + "@" + std::to_string(userId) + "@" + item + ".mp3";
            if (!haveFolder) {
                written = false;
            } else if (FileUtil::FileExists(source)) {
                tavurin::Mp3EncodeOptions options;
                options.channelMode = 0;
                options.rateControl = 1;
                options.cbrKbps = 32;
                options.inSampleRate = 16000;
                options.outSampleRate = 16000;
                tavurin::Mp3FileEncoder encoder;
                written = encoder.Encode(source, target, options) == tavurin::Mp3FileEncoder::kOk;
                if (!written)
                    TAV_LOG("cannot write the recording %s: %s", target.c_str(),
                            encoder.LastMessage().c_str());
            } else {
                // No recording exists for this item, so blank.mp3 is copied in its place.
                std::error_code ec;
                std::filesystem::copy_file(tav::OsPath(filler), tav::OsPath(target),
                                           std::filesystem::copy_options::none, ec);
                // An existing file stays as it is; a cut copy is not left under the upload name.
                written = !ec || ec == std::errc::file_exists;
                if (!written) {
                    TAV_LOG("cannot write the recording %s: %s", target.c_str(),
                            ec.message().c_str());
                    // This call overwrites ec, so it must stay after the log line that reads the
                    // copy's error.
                    std::filesystem::remove(tav::OsPath(target), ec);
                }
            }
        }
        if (written)
            kept.push_back(item);
        else
            ++unwritten;
    }
    if (unwritten > 0 && !haveFolder)
        TAV_LOG("cannot create the upload folder %s: %zu recordings not written", folder.c_str(),
                unwritten);
    if (unwritten == 0) {
        claimed = sendData;  // the page's text unchanged
        return true;
    }
    // If b fails in "a;b;c", claimed becomes "a;c"; if all fail, it is empty.
    claimed.clear();
    for (const std::string& item : kept) claimed += (claimed.empty() ? "" : ";") + item;
    return false;
}

}  // namespace runnerresults
