#include "tavurin/runner/upload_list.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "common/test_pause.h"
#include "database/sql_database.h"
#include "database/stores/result_store.h"
#include "database/stores/sync_store.h"
#include "database/stores/upload_store.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_session.h"
#include "tavurin/runner/runner_settings.h"
#include "tavurin/runner/tav_runner_result_rows.h"
#include "tavurin/runner/tav_runner_types.h"

using runnerresults::UploadFolder;

namespace {

bool IsGuardedResultType(int64_t type) { return type == 91 || type == 92 || type == 93; }
bool IsGuardedDubbingType(int64_t type) { return type == 4 || type == 5 || type == 6; }

// Size of the first existing file of `stem` + each extension, the later ones winning.
uint64_t QueuedFileSize(const std::string& folder, const std::string& stem,
                        std::initializer_list<const char*> extensions) {
    uint64_t size = 0;
    if (!FileUtil::IsDirectory(folder)) return 0;
    for (const char* extension : extensions) {
        const std::string path = folder + "/" + stem + extension;
        if (FileUtil::FileExists(path)) size = FileUtil::GetFileSize(path);
    }
    return size;
}

// Adds the upload record of (key, item) unless one of the current batch exists.
void EnsureUploadRecord(sql::Database& db, const std::string& key, const std::string& item,
                        uint64_t size, int64_t type) {
    tavstore::UploadStore(db).EnsureRecord(StringUtil::AnsiToUtf8(key),
                                           StringUtil::AnsiToUtf8(item), size, type);
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += separator;
        text += items[i];
    }
    return text;
}

}  // namespace

UploadList::UploadList(HttpClientHost& host, RunnerSettings& settings, RunnerSession& session,
                       std::function<SessionBackend*()> sessionBackend)
    : host_(host),
      settings_(settings),
      session_(session),
      sessionBackend_(std::move(sessionBackend)) {}

// Test scores must reach the server before their recordings: while they are not delivered
// and the server answers, the guarded rows wait.
bool UploadList::GuardedRowStopsScan() {
    if (settings_.Is(RunnerSettings::Flag::kHasUploadTestScore)) return false;
    SessionBackend* backend = sessionBackend_ ? sessionBackend_() : nullptr;
    if (!backend) return false;
    int64_t serverTime = 0;
    const bool online = backend->Ping(host_.GetWebBaseUrl(), serverTime);
    session_.SetServerTime(serverTime);
    return online;
}

void UploadList::DropListOfAnotherUser() {
    const int user = host_.GetCurUserId();
    if (user == listUser_) return;
    resultWavDatas_map_.clear();
    listUser_ = user;
}

bool UploadList::LoadResultWavList() {
    // One rebuild runs at a time; one asked for meanwhile follows it (rows may have changed).
    std::lock_guard<std::mutex> rebuilding(rebuildLock_);
    Rebuild();
    return true;
}

void UploadList::RefillUnlessRebuilding() {
    // A rebuild under way fills the list for the next call already; waiting for it (it may wait
    // for the server) would hold up the hand-out, which runs on the UI thread.
    std::unique_lock<std::mutex> rebuilding(rebuildLock_, std::try_to_lock);
    if (rebuilding.owns_lock()) Rebuild();
}

// The new list is built aside and replaces the old one whole: a guarded row asks the server
// while the list is built, and the calls that hand out or report uploads (some on the UI thread)
// must not wait for that behind the list's lock. What they finish meanwhile may be in the rows
// the build has already read: it is noted, and taken out of the new list before it goes in, so
// that no finished file is ever handed out again.
void UploadList::Rebuild() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        rebuilding_ = true;
        finishedMeanwhile_.clear();
    }
    std::map<std::string, std::string> list;
    const int user = host_.GetCurUserId();
    FillList(list);
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [key, item] : finishedMeanwhile_) {
        auto it = list.find(key);
        if (it == list.end()) continue;
        std::vector<std::string> left;
        for (const std::string& entry : StringUtil::Split(it->second, ";", false))
            if (entry != item) left.push_back(entry);
        if (left.empty())
            list.erase(it);
        else
            it->second = Join(left, ";");
    }
    finishedMeanwhile_.clear();
    rebuilding_ = false;
    resultWavDatas_map_ = std::move(list);
    listUser_ = user;
}

void UploadList::FillList(std::map<std::string, std::string>& list) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return;
    try {
        tavstore::ResultStore results(db);
        if (results.Exists()) {
            for (const tavstore::ResultRow& row : results.WithRecordingsToUpload()) {
                const int32_t objId = static_cast<int32_t>(row.objId);
                const int64_t type = row.type;
                if (type == 10 && objId >= 0) continue;
                if (IsGuardedResultType(type) && GuardedRowStopsScan()) break;
                const std::string sendData = StringUtil::Utf8ToAnsi(row.sendData);
                const std::string key = StringUtil::Utf8ToAnsi(row.resultUuid);
                if (sendData.empty() || key.empty()) continue;
                list.emplace(key, sendData);
                const std::string folder = UploadFolder(host_.GetAppDir(), key);
                const bool folderOk = FileUtil::IsSingleComponent(key);
                for (const std::string& item : StringUtil::Split(sendData, ";", false)) {
                    const std::string stem =
                        key + "@" + std::to_string(host_.GetCurUserId()) + "@" + item;
                    const uint64_t size = folderOk && FileUtil::IsSingleComponent(stem)
                                              ? QueuedFileSize(folder, stem, {".mp3", ".webm"})
                                              : 0;
                    EnsureUploadRecord(db, key, item, size, type);
                }
            }
        }
        {
            for (const tavstore::SharedDubbing& row : tavstore::SyncStore(db).PublishedDubbings()) {
                const std::string sendData = StringUtil::Utf8ToAnsi(row.sendData);
                const int64_t unitType = row.unitType;
                const std::string uuid = StringUtil::Utf8ToAnsi(row.resultUuid);
                if (IsGuardedDubbingType(unitType) && GuardedRowStopsScan()) break;
                const std::vector<std::string> fields = StringUtil::Split(sendData, "@", true);
                if (fields.size() != 5) continue;
                const std::string key = uuid.empty() ? fields[1] : uuid;
                if (key.empty() || sendData.empty()) continue;
                list.emplace(key, sendData);
                CLogHelper::Instance().Write(__FILE__, __func__, __LINE__,
                                             "tav_filmsharedtrack resultWavDatas_map_ insert");
                const std::string stem =
                    key + "@" + std::to_string(host_.GetCurUserId()) + "@" + sendData;
                const uint64_t size =
                    FileUtil::IsSingleComponent(key) && FileUtil::IsSingleComponent(stem)
                        ? QueuedFileSize(UploadFolder(host_.GetAppDir(), key), stem,
                                         {".mp3", ".webm", ".mp4"})
                        : 0;
                EnsureUploadRecord(db, key, sendData, size, unitType);
            }
        }
    } catch (const tavstore::StoreError& e) {
        // The rows stay marked: what the list lacks now, the next rebuild brings.
        TAV_LOG_ONCE("%s", e.message().c_str());
    }
}

bool UploadList::SaveTaskWavs(const std::string& resultUuid, int32_t flag,
                              const std::string& sendData, bool clearLocalOnly) {
    // The UUID names a folder that is emptied: only a real UUID of an existing row may.
    if (flag == 0 || !runnerresults::IsUuid(resultUuid)) return false;
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        tavstore::ResultStore results(db);
        if (!results.Exists()) return false;
        const std::optional<tavstore::ResultRow> row =
            results.FindFirst({.resultUuid = StringUtil::AnsiToUtf8(resultUuid)});
        if (!row) return false;
        // What was written is queued also when a recording could not be (a full disk): the
        // row lists only the recordings on the disk, and the page is told that the save is
        // not complete, while what is missing is still in temp/ to save again.
        std::string claimed;
        const bool complete = runnerresults::WriteTaskRecordings(
            host_.GetAppDir(), resultUuid, host_.GetCurUserId(), sendData, claimed);
        if (!complete)
            TAV_LOG("recordings of %s saved in part: the others cannot be written",
                    resultUuid.c_str());
        tavstore::ResultChange change;
        change.sendData = StringUtil::AnsiToUtf8(claimed);
        change.isUploadedWav = claimed.empty() ? 0 : 1;
        if (clearLocalOnly) change.isLocalOnly = false;
        return results.Change(row->id, change) && complete;
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the recordings of the result are not queued: %s", e.message().c_str());
        return false;
    }
}

bool UploadList::HasUploadJobs() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        DropListOfAnotherUser();
        if (!resultWavDatas_map_.empty()) return true;
    }
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        tavstore::ResultStore results(db);
        if (results.Exists()) {
            for (const tavstore::ResultRow& row : results.WaitingForUpload()) {
                if (static_cast<int32_t>(row.objId) > 0 || IsGuardedResultType(row.type))
                    return true;
            }
        }
        if (tavstore::SyncStore(db).HasDubbingsToPublish()) return true;
    } catch (const tavstore::StoreError& e) {
        // The rows stay; their uploads are found when the database answers again.
        TAV_LOG_ONCE("%s", e.message().c_str());
    }
    return false;
}

bool UploadList::HasUploadJobsJson(std::string& progress) {
    bool pending = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        DropListOfAnotherUser();
        pending = !resultWavDatas_map_.empty();
    }
    int32_t total = 0, uploaded = 0, uploadId = 0, speed = 0;
    int64_t totalSize = 0, uploadedSize = 0, lastType = 0;
    bool reported = true;
    sql::Database& db = host_.OpenUserDatabase();
    if (db.isOpen()) {
        try {
            tavstore::UploadStore records(db);
            for (const tavstore::UploadRecord& row : records.Batch()) {
                ++total;
                totalSize += row.uploadTotal;
                lastType = row.type;
                if (row.uploadStatus == 1) {
                    uploadId = static_cast<int32_t>(row.id);
                    speed = static_cast<int32_t>(row.uploadSpeed);
                    uploadedSize += row.uploadNow;
                } else if (row.uploadStatus == tavstore::kUploadDone) {
                    ++uploaded;
                    uploadedSize += row.uploadNow;
                }
            }
            if (total > 0 && total == uploaded) {
                try {
                    records.CloseBatchIfDone();
                } catch (const tavstore::StoreError& e) {
                    // A transaction that cannot begin leaves the batch for the next report.
                    TAV_LOG_ONCE("%s", e.message().c_str());
                }
            }
        } catch (const tavstore::StoreError& e) {
            TAV_LOG_ONCE("%s", e.message().c_str());
            reported = false;
        }
    }
    const int32_t showMsg = settings_.ResultListChanged();
    progress = StringUtil::Format(
        "{\"totalupload\":%d,\"uploaded\":%d,\"totaluploadSize\":%lld,\"uploadedSize\":%lld,"
        "\"uploadid\":%d,\"speed\":%d,\"showMsg\":%d}",
        total, uploaded, static_cast<long long>(totalSize), static_cast<long long>(uploadedSize),
        uploadId, speed, showMsg);
    if ((IsGuardedDubbingType(lastType) || IsGuardedResultType(lastType)) && total > 0 &&
        total == uploaded) {
        settings_.Set(RunnerSettings::Flag::kHasUploadTestScore, false);
    }
    settings_.SetResultListChanged(0);
    if (total > uploaded) pending = true;
    return reported && pending;
}

bool UploadList::IsDubbingStem(const std::vector<std::string>& fields, bool json) {
    return fields.size() == 7 && (fields[0] == fields[3] || (json && fields[5] == "99"));
}

void UploadList::FinishFile(int32_t uploadId, const std::string& finishedStem, bool json) {
    // 1. The finished file: key, user id and the five fields of its item.
    const std::vector<std::string> fields = StringUtil::Split(finishedStem, "@", true);
    if (fields.size() != 7 || fields[0].empty()) return;
    FinishItem(uploadId, fields[0], Join({fields.begin() + 2, fields.end()}, "@"),
               IsDubbingStem(fields, json), fields[1] == std::to_string(host_.GetCurUserId()),
               finishedStem, json);
}

void UploadList::FinishItem(int32_t uploadId, const std::string& key, const std::string& item,
                            bool dubbing, bool ownFile, const std::string& finishedStem,
                            bool json) {
    // 2. Finish it: its stored row and its upload record, together, and then its files. In
    // this order a kill in between leaves at worst a spare copy of a finished recording, never
    // a queued item whose recording is gone (its upload could then only ever fail).
    std::string remaining;
    sql::Database& db = host_.OpenUserDatabase();
    // A file of another pupil (the pupil changed during its upload) belongs to rows of his
    // database, and without the user's database (logged out meanwhile) nothing can be
    // recorded either: the file then stays for the item its row still queues.
    bool recorded = ownFile && db.isOpen();
    if (recorded) {
        try {
            tavstore::StoreTransaction transaction(db);
            if (!dubbing) {
                tavstore::ResultStore results(db);
                const std::optional<tavstore::ResultRow> row =
                    results.Exists()
                        ? results.FindFirst({.resultUuid = StringUtil::AnsiToUtf8(key)})
                        : std::nullopt;
                if (row) {
                    std::vector<std::string> left;
                    for (const std::string& entry :
                         StringUtil::Split(StringUtil::Utf8ToAnsi(row->sendData), ";", false)) {
                        if (entry != item) left.push_back(entry);
                    }
                    remaining = Join(left, ";");
                    tavstore::ResultChange change;
                    change.sendData = StringUtil::AnsiToUtf8(remaining);
                    change.isUploadedWav = remaining.empty() ? 3 : 2;
                    results.Change(row->id, change);
                }
                // The tests' stop between the two rows of one finish.
                tav::TestPausePoint("upload-finish");
            } else {
                tavstore::SyncStore(db).ClearDubbingRecording(StringUtil::AnsiToUtf8(item));
            }
            // Only the record of the file just finished may be marked uploaded.
            if (json && tavstore::UploadStore(db).MarkDone(uploadId, StringUtil::AnsiToUtf8(key),
                                                           StringUtil::AnsiToUtf8(item))) {
                CLogHelper::Instance().Write(
                    __FILE__, __func__, __LINE__,
                    dubbing ? "上传成功---tav_filmsharedtrack" : "上传成功---tav_resultlist");
            }
            transaction.Commit();
        } catch (const tavstore::StoreError& e) {
            // Nothing was recorded: the item stays queued, and so does its recording; the
            // next rebuild brings the whole key back.
            TAV_LOG_ONCE("%s", e.message().c_str());
            recorded = false;
            remaining.clear();
        }
    }
    const std::string folder = UploadFolder(host_.GetAppDir(), key);
    if (recorded && FileUtil::IsSingleComponent(key) && FileUtil::IsSingleComponent(finishedStem) &&
        FileUtil::IsDirectory(folder)) {
        const std::string stem = folder + "/" + finishedStem;
        auto remove = [&](const char* extension) {
            if (FileUtil::FileExists(stem + extension)) FileUtil::DeletePath(stem + extension);
        };
        if (json) {
            remove(".wav");
            remove(".mp3");
        } else if (FileUtil::FileExists(stem + ".wav")) {
            remove(".wav");
        } else {
            remove(".mp3");
            remove(".webm");
        }
        runnerresults::RemoveFolderIfEmpty(folder);
    }
    // 3. The queue: store what is left of the key. A rebuild under way may hold the finished
    // item in the list it builds: it takes the item out before its list goes in.
    std::lock_guard<std::mutex> guard(lock_);
    DropListOfAnotherUser();
    if (remaining.empty()) {
        resultWavDatas_map_.erase(key);
    } else {
        resultWavDatas_map_[key] = remaining;
    }
    if (recorded && rebuilding_) finishedMeanwhile_.emplace_back(key, item);
}

UploadList::NextFile UploadList::FirstQueuedFile(bool json) {
    NextFile next;
    std::lock_guard<std::mutex> guard(lock_);
    DropListOfAnotherUser();
    for (auto it = resultWavDatas_map_.begin(); it != resultWavDatas_map_.end();) {
        const std::vector<std::string> items = StringUtil::Split(it->second, ";", false);
        if (items.empty()) {
            it = resultWavDatas_map_.erase(it);
            continue;
        }
        next.key = it->first;
        next.item = items.front();
        break;
    }
    if (json && !next.key.empty()) {
        sql::Database& db = host_.OpenUserDatabase();
        if (db.isOpen()) {
            try {
                // The record of the current batch: the newest row not yet closed, so that
                // finishing it lets the batch complete.
                next.uploadId = static_cast<int32_t>(tavstore::UploadStore(db).CurrentRecordId(
                    StringUtil::AnsiToUtf8(next.key), StringUtil::AnsiToUtf8(next.item)));
            } catch (const tavstore::StoreError& e) {
                // As without a record: the file goes out with id 0, and no record is marked done.
                TAV_LOG_ONCE("%s", e.message().c_str());
            }
        }
    }
    return next;
}

std::string UploadList::NextUploadResultWav(int32_t uploadId,
                                            const std::string& preFinishedResultWav, bool json) {
    const std::string userId = std::to_string(host_.GetCurUserId());
    if (!preFinishedResultWav.empty()) FinishFile(uploadId, preFinishedResultWav, json);
    // The first queued file. One whose recording is gone (deleted on the disk, or never made,
    // as for an item of other than five fields) has nothing to upload: it is finished here, as
    // its upload would have been (the upload of a missing file succeeds at once), rather than
    // handed to the page, whose upload and retry would otherwise name it without end. Each
    // finish takes an item out of the list.
    NextFile next;
    std::string stem;
    for (;;) {
        next = FirstQueuedFile(json);
        stem = next.key.empty() ? "" : next.key + "@" + userId + "@" + next.item;
        if (stem.empty() || HasQueuedFile(next.key, stem)) break;
        TAV_LOG("recording %s is missing: finished without an upload", stem.c_str());
        FinishItem(next.uploadId, next.key, next.item,
                   IsDubbingStem(StringUtil::Split(stem, "@", true), json), true, stem, json);
    }
    // 4. The first call on an empty queue fills it for the next call.
    if (preFinishedResultWav.empty() && stem.empty()) RefillUnlessRebuilding();
    if (!json) return stem;
    return "{\"uploadid\":" + std::to_string(next.uploadId) + ",\"nextresultwav\":\"" +
           StringUtil::EscapeDoubleQuotes(stem) + "\" }";
}

bool UploadList::HasQueuedFile(const std::string& key, const std::string& stem) const {
    if (!FileUtil::IsSingleComponent(key) || !FileUtil::IsSingleComponent(stem)) return false;
    const std::string path = UploadFolder(host_.GetAppDir(), key) + "/" + stem;
    for (const char* extension : {".mp3", ".webm", ".mp4"})
        if (FileUtil::FileExists(path + extension)) return true;
    return false;
}

std::string UploadList::GetTaskUploadStatus(int objId) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return "[]";
    try {
        tavstore::ResultStore results(db);
        if (!results.Exists()) return "[]";
        std::string json = "[";
        bool first = true;
        for (const tavstore::ResultRow& row : results.Find({.objId = objId})) {
            const int64_t uploaded = row.hasIsUploaded ? row.isUploaded : 1;
            json += StringUtil::Format("%s{\"id\":%d,\"isUploaded\":%lld,\"isUploadedWav\":%lld}",
                                       first ? "" : ",", static_cast<int32_t>(row.id),
                                       static_cast<long long>(uploaded),
                                       static_cast<long long>(row.isUploadedWav));
            first = false;
        }
        return json + "]";
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return "[]";
    }
}

void UploadList::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    resultWavDatas_map_.clear();
}
