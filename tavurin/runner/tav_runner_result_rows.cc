// Helpers of the result savers and the upload queue (see tav_runner_result_rows.h).
#include "tavurin/runner/tav_runner_result_rows.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/audio/mp3_file_encoder.h"
#include "tavurin/runner/tav_runner_store.h"

namespace runnerresults {

std::string WriteResultRow(sql::Database& db, const RowPlan& plan,
                           const std::function<void(sql::Record&)>& fill) {
    if (!db.isOpen() || plan.uuid.empty()) return "";
    try {
        sql::Table results(db.handle(), "tav_resultlist", tabledef::tav_resultlist);
        if (!results.exists()) return "";
        sql::Record* found = nullptr;
        if (!plan.where.empty() && results.open(plan.where, plan.values) &&
            results.recordCount() > 0) {
            found = results.getRecord(0);
        }
        if (found) {
            std::string uuid = runnerstore::AnsiText(found, "resultUuid");
            fill(*found);
            // A row stored without an identity gets one now, so that its caller can name it.
            if (plan.renewUuidOnUpdate || uuid.empty()) {
                uuid = plan.uuid;
                found->setString("resultUuid", StringUtil::AnsiToUtf8(uuid));
            }
            return results.updateRecord(found) ? uuid : std::string();
        }
        sql::Record row(results.fields());
        row.setString("resultUuid", StringUtil::AnsiToUtf8(plan.uuid));
        fill(row);
        return results.addRecord(&row) ? plan.uuid : std::string();
    } catch (const sql::Exception&) {
        return "";
    }
}

bool IsUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::string UploadFolder(const std::string& appDir, const std::string& key) {
    return appDir + "task_wav_up/" + key;
}

void RemoveFolderIfEmpty(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path path(tav::OsPath(folder));
    if (std::filesystem::is_directory(path, ec) && std::filesystem::is_empty(path, ec) && !ec)
        std::filesystem::remove(path, ec);
}

void WriteTaskRecordings(const std::string& appDir, const std::string& uuid, int userId,
                         const std::string& sendData) {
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
    for (const std::string& item : StringUtil::Split(sendData, ";", false)) {
        const std::vector<std::string> fields = StringUtil::Split(item, "@", true);
        if (fields.size() != 5 || !haveFolder || !FileUtil::IsSingleComponent(fields[1])) continue;
        // The item becomes part of a file name; it must not lead out of the folder.
        if (!FileUtil::IsSingleComponent(item)) continue;
        const std::string source = appDir + "temp/" + fields[1] + ".wav";
        const std::string target =
            folder + "/" + uuid + "@" + std::to_string(userId) + "@" + item + ".mp3";
        if (FileUtil::FileExists(source)) {
            tavurin::Mp3EncodeOptions options;
            options.channelMode = 0;
            options.rateControl = 1;
            options.cbrKbps = 32;
            options.inSampleRate = 16000;
            options.outSampleRate = 16000;
            tavurin::Mp3FileEncoder encoder;
            encoder.Encode(source, target, options);
        } else if (FileUtil::FileExists(filler)) {
            std::error_code ec;
            std::filesystem::copy_file(tav::OsPath(filler), tav::OsPath(target),
                                       std::filesystem::copy_options::none, ec);
        }
    }
}

}  // namespace runnerresults
