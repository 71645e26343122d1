#include "tavurin/runner/dubbing_service.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/random_uuid.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "database/stores/dubbing_store.h"
#include "database/stores/result_store.h"
#include "tavurin/audio/mp3_file_encoder.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/runner_settings.h"
#include "tavurin/runner/tav_runner_result_rows.h"
#include "tavurin/runner/working_folders.h"

namespace {

enum class Media { Copy, EncodeWav, PlaceMp3 };
enum class Registration { None, Standard, Zy };

}  // namespace

struct DubbingService::Kind {
    int kind;               // the publicType of the row looked up; -1: any
    std::string id;         // dubbing id: names the folder and the source
    std::string sourceExt;  // of temp/<id>
    std::string mediaExt;   // of the media files
    std::string storedExt;  // of the mp3File column
    std::string filler;     // in the program folder
    Media media = Media::Copy;
    Registration registration = Registration::None;
    bool writeParamData = true;
    const std::string* serviceUrl = nullptr;
};

namespace {

void CopyNoOverwrite(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::copy_file(tav::OsPath(from), tav::OsPath(to),
                               std::filesystem::copy_options::none, ec);
}

// The media step: the dubbing folder emptied of files, then the source (or the filler) placed
// there and copied to the playback folder, never overwriting.
void PlaceMedia(const std::string& appDir, const DubbingService::Kind& kind,
                const std::string& name) {
    const std::string root = appDir + tavnames::kFolderTaskWavUpload;
    if (!FileUtil::IsDirectory(root)) FileUtil::CreateDirectories(root);
    const std::string folder = runnerresults::UploadFolder(appDir, kind.id);
    if (FileUtil::IsDirectory(folder)) {
        FileUtil::DeleteFiles(folder, "*.*");
    } else {
        FileUtil::CreateDirectories(folder);
    }
    const std::string playback = appDir + tavnames::kFolderFilmWav;
    const std::string target = folder + "/" + name;
    const std::string source = appDir + tavnames::kFolderTemp + "/" + kind.id + kind.sourceExt;
    if (FileUtil::FileExists(source)) {
        if (kind.media == Media::EncodeWav) {
            const tavurin::Mp3EncodeOptions options = tavurin::RecordingMp3Options();
            tavurin::Mp3FileEncoder().Encode(source, target, options);
        } else {
            // An MP3 source is already what the server takes: placed unchanged.
            CopyNoOverwrite(source, target);
        }
        if (!FileUtil::IsDirectory(playback)) FileUtil::CreateDirectories(playback);
        if (FileUtil::FileExists(target)) CopyNoOverwrite(target, playback + "/" + name);
        return;
    }
    if (!FileUtil::IsDirectory(playback)) FileUtil::CreateDirectories(playback);
    const std::string filler = appDir + kind.filler;
    if (FileUtil::FileExists(filler)) {
        CopyNoOverwrite(filler, target);
        CopyNoOverwrite(filler, playback + "/" + name);
    }
}

std::string ShortNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

}  // namespace

DubbingService::DubbingService(HttpClientHost& host, RunnerSettings& settings,
                               std::function<ResultServerBackend*()> server,
                               std::function<void()> renewSession)
    : host_(host),
      settings_(settings),
      server_(std::move(server)),
      renewSession_(std::move(renewSession)) {}

std::string DubbingService::StorageUrlPrefix() const {
    const std::string& setting = tav::Settings().storage_url_prefix;
    std::string prefix =
        !setting.empty() ? setting : settings_.ResourceHostOr(host_.GetServerBaseUrl());
    if (prefix.empty() || prefix.back() != '/') prefix += "/";
    return prefix;
}

bool DubbingService::SaveDubbing(const Kind& kind, int32_t unitId, const std::string& publicName,
                                 int32_t publicType, const std::string& fileText, float fraction,
                                 const std::string& paramData, std::string* answer) {
    if (fileText.empty() || StringUtil::Split(fileText, "@", false).size() != 5) return false;
    // The id names a folder that is emptied and a source that is read.
    if (!FileUtil::IsSingleComponent(kind.id)) return false;
    const int userId = host_.GetCurUserId();
    const std::string stem = kind.id + "@" + std::to_string(userId) + "@" + fileText;
    if (!FileUtil::IsSingleComponent(stem)) return false;
    PlaceMedia(host_.GetAppDir(), kind, stem + kind.mediaExt);
    const std::string storedName = stem + kind.storedExt;
    const std::string taskTime = host_.GetCurTimeString();
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;

    auto registerDubbing = [&](tavstore::SharedTrackRow& row) {
        const bool due = kind.registration == Registration::Standard
                             ? (publicType == 97 || publicType == 98 || publicType == 99)
                             : kind.registration == Registration::Zy && publicType == 96;
        ResultServerBackend* server = server_ ? server_() : nullptr;
        if (!due || !server) return;
        std::string uuid;
        if (kind.registration == Registration::Standard) {
            const auto fields = StringUtil::Split(storedName, "@", true);
            if (fields.size() == 7) uuid = fields[0];
        } else {
            const auto fields = StringUtil::Split(fileText, "@", true);
            if (fields.size() == 5) uuid = fields[1];
        }
        if (renewSession_) renewSession_();
        const ResultServerReply reply = server->SaveMyCartoonDubResult(
            host_.GetServerBaseUrl(), unitId, uuid, publicType, publicName, fraction,
            StringUtil::AnsiToUtf8(taskTime), StorageUrlPrefix() + storedName, paramData);
        if (reply.replied && reply.success) {
            row.isPublished = true;
            if (answer && kind.registration == Registration::Zy) *answer = reply.data;
        }
    };

    tavstore::DubbingStore store(db);
    std::optional<tavstore::SharedTrackRow> found;
    if (!store.ReadSharedTrack(userId, unitId,
                               kind.kind < 0 ? std::nullopt : std::optional<int64_t>(kind.kind),
                               &found))
        return false;
    tavstore::SharedTrackRow row;
    // A new row takes the file text; a stored one only when its file changes.
    bool newFile = true;
    if (found) {
        row = *found;
        newFile =
            StringUtil::GetFileNameFromPath(StringUtil::Utf8ToAnsi(row.mp3File)) != storedName;
    } else {
        row.userId = userId;
        row.unitId = unitId;
    }
    row.publicType = publicType;
    row.fraction = fraction;
    row.taskTime = StringUtil::AnsiToUtf8(taskTime);
    row.publicName = StringUtil::AnsiToUtf8(publicName);
    row.mp3File = StringUtil::AnsiToUtf8(storedName);
    if (kind.writeParamData) row.paramData = StringUtil::AnsiToUtf8(paramData);
    row.isPublished = false;
    row.isReady = true;
    if (newFile) row.sendData = StringUtil::AnsiToUtf8(fileText);
    row.isDel = false;
    if (kind.serviceUrl) row.serviceUrl = *kind.serviceUrl;
    // Registered with the server last: a registration that succeeds publishes the row.
    registerDubbing(row);
    return store.WriteSharedTrack(row);
}

namespace {

DubbingService::Kind Mp4Kind(int kind, const std::string& resultUuid, Registration registration) {
    DubbingService::Kind k;
    k.kind = kind;
    // The result UUID names the dubbing's folder: only a UUID may.
    k.id = tav::IsUuid(resultUuid) ? resultUuid : std::string();
    k.sourceExt = k.mediaExt = k.storedExt = ".mp4";
    k.filler = "blank.mp4";
    k.registration = registration;
    return k;
}

std::string SecondField(const std::string& fileText) {
    const auto fields = StringUtil::Split(fileText, "@", false);
    return fields.size() == 5 ? fields[1] : std::string();
}

}  // namespace

bool DubbingService::SaveNewKydsMyDubbingData(int32_t unitId, const std::string& resultUuid,
                                              const std::string& publicName, int32_t publicType,
                                              const std::string& fileText, float fraction,
                                              const std::string& paramData,
                                              const std::string& serviceUrl) {
    Kind kind = Mp4Kind(98, resultUuid, Registration::None);
    kind.serviceUrl = &serviceUrl;
    return SaveDubbing(kind, unitId, publicName, publicType, fileText, fraction, paramData,
                       nullptr);
}

std::string DubbingService::SaveMyDubbingDataZy(int32_t unitId, const std::string& resultUuid,
                                                const std::string& publicName, int32_t publicType,
                                                const std::string& fileText, float fraction,
                                                const std::string& paramData) {
    std::string answer;
    SaveDubbing(Mp4Kind(96, resultUuid, Registration::Zy), unitId, publicName, publicType, fileText,
                fraction, paramData, &answer);
    return answer;
}

bool DubbingService::SaveMyDubbingData(int32_t unitId, const std::string& resultUuid,
                                       const std::string& publicName, int32_t publicType,
                                       const std::string& fileText, float fraction,
                                       const std::string& paramData) {
    return SaveDubbing(Mp4Kind(99, resultUuid, Registration::Standard), unitId, publicName,
                       publicType, fileText, fraction, paramData, nullptr);
}

bool DubbingService::PublishDubbingData(int32_t unitId, const std::string& publicName,
                                        int32_t publicType, const std::string& fileText,
                                        float fraction) {
    Kind kind;
    kind.kind = 0;
    kind.id = SecondField(fileText);
    kind.sourceExt = ".wav";
    kind.mediaExt = kind.storedExt = ".mp3";
    kind.filler = "blank.mp3";
    kind.media = Media::EncodeWav;
    kind.writeParamData = false;
    return SaveDubbing(kind, unitId, publicName, publicType, fileText, fraction, "", nullptr);
}

bool DubbingService::UpdatePublishDubbingData(int32_t unitId, const std::string& publicName,
                                              int32_t publicType) {
    const int userId = host_.GetCurUserId();
    const std::string taskTime = host_.GetCurTimeString();
    tavstore::DubbingStore store(host_.OpenUserDatabase());
    std::optional<tavstore::SharedTrackRow> row = store.FindSharedTrack(userId, unitId);
    if (!row) return false;
    row->publicType = publicType;
    row->taskTime = StringUtil::AnsiToUtf8(taskTime);
    row->publicName = StringUtil::AnsiToUtf8(publicName);
    row->isPublished = false;
    row->isReady = true;
    row->isDel = false;
    return store.WriteSharedTrack(*row);
}

bool DubbingService::DubSaveTempData(int32_t unitId, const std::string& resultUuid,
                                     const std::string& unitType, int32_t objId, int32_t actionType,
                                     const std::string& detailList, const std::string& paramData,
                                     const std::string& role) {
    // The stored param data is UTF-8, so the lookup compares that form: a second save of the
    // same non-ASCII params finds its row.
    tavstore::DubTempRow row;
    row.resultUuid = StringUtil::AnsiToUtf8(resultUuid);
    row.objId = objId;
    row.unitId = unitId;
    row.type = unitType;
    row.actionType = actionType;
    row.detailList = StringUtil::AnsiToUtf8(detailList);
    row.paramData = StringUtil::AnsiToUtf8(paramData);
    row.role = StringUtil::AnsiToUtf8(role);
    return tavstore::DubbingStore(host_.OpenUserDatabase()).SaveDubTemp(row);
}

bool DubbingService::ZuoyeDubbingData(int32_t unitId, const std::string& publicName,
                                      int32_t publicType, const std::string& fileText,
                                      float fraction, const std::string& resultUuid) {
    Kind kind;
    kind.kind = -1;
    kind.id = SecondField(fileText);
    kind.sourceExt = kind.mediaExt = ".mp3";
    kind.storedExt = ".webm";
    kind.filler = "blank.mp3";
    kind.media = Media::PlaceMp3;
    kind.writeParamData = false;
    if (!SaveDubbing(kind, unitId, publicName, publicType, fileText, fraction, "", nullptr)) {
        return false;
    }
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        tavstore::ResultStore results(db);
        const std::optional<tavstore::ResultRow> row =
            results.FindFirst({.resultUuid = StringUtil::AnsiToUtf8(resultUuid)});
        if (!row) return true;
        const std::string url = StorageUrlPrefix() + kind.id + "@" +
                                std::to_string(host_.GetCurUserId()) + "@" + fileText + ".webm";
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        for (const auto& [key, value] : {std::pair<const char*, std::string>{"fileNo", ""},
                                         {"correctSelectName", ""},
                                         {"selectName", url},
                                         {"multiQuestion", "0"},
                                         {"objId", std::to_string(unitId)},
                                         {"type", "41"},
                                         {"fraction", ShortNumber(row->fraction)},
                                         {"files", ""}}) {
            writer.Key(key);
            writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
        }
        writer.Key("objlist");
        writer.StartArray();
        writer.EndArray();
        writer.EndObject();
        return results.Change(row->id, {.sendData = std::string(buffer.GetString())});
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the dubbing is not stored: %s", e.message().c_str());
        return false;
    }
}
