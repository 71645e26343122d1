#include "examprotect/detect_score.h"

#include <curl/curl.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/companion_store.h"
#include "database/stores/sync_store.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "examprotect/exam_protect_score.h"
#include "examprotect/httpclient_requests.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "DetectScore";
constexpr char kFirstDetectKey[] = "isFirstDetectScore";
constexpr char kDb[] = ".db";

// Opens a client's per-user database given by its path in the system code page.
void OpenUserDatabase(sql::Database& db, const std::string& path) {
    tavstore::ClientScoreStore::Open(db, StringUtil::AnsiToUtf8(path));
}

bool SameScore(const tavstore::ClientScore& a, const tavstore::ClientScore& b) {
    return a.paperScore == b.paperScore && a.evalScore == b.evalScore && a.testId == b.testId &&
           a.detail == b.detail && a.result == b.result && a.report == b.report &&
           a.evalTime == b.evalTime;
}

}  // namespace

CDetectScore::CDetectScore(CExamProtectScore* owner) : owner_(owner) {}

CDetectScore::~CDetectScore() {
    Stop();
    if (curlReady_) curl_global_cleanup();
}

std::vector<UserDatabaseFile> CDetectScore::UserDatabases(const std::string& folder,
                                                          const std::string& extension) {
    std::vector<UserDatabaseFile> out;
    DIR* dir = ::opendir(tav::OsPath(folder).c_str());
    if (!dir) return out;
    const std::string wanted = StringUtil::ToUpper(extension);
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = StringUtil::Utf8ToAnsi(entry->d_name);
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || StringUtil::ToUpper(name.substr(dot)) != wanted) continue;
        const std::string full = folder + "/" + name;
        struct stat st {};
        if (::stat(tav::OsPath(full).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        UserDatabaseFile file;
        file.path = full;
        file.userId = static_cast<int32_t>(std::strtol(name.c_str(), nullptr, 10));
        out.push_back(file);
    }
    ::closedir(dir);
    return out;
}

bool CDetectScore::Prepare(const std::string& folder) {
    if (!curlReady_) curlReady_ = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientDir_ = folder;
    }
    std::string value;
    if (owner_->GetDBKeyValue(kFirstDetectKey, value) == 0)
        owner_->SetDBKeyValue(kFirstDetectKey, "true");
    if (ClientWindowExists()) {
        std::lock_guard<std::mutex> guard(lock_);
        clientState_ = kClientRunning;
    }
    return true;
}

bool CDetectScore::Start(const std::string& folder) {
    Prepare(folder);
    running_ = true;
    thread_ = std::thread([this] { ThreadFunc(); });
    return true;
}

void CDetectScore::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
        wakeSignal_ = true;
    }
    wakeCv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CDetectScore::SetClientState(int state) {
    StoreClientState(lock_, wakeCv_, wakeSignal_, clientState_, state);
}

void CDetectScore::Wake() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        wakeSignal_ = true;
    }
    wakeCv_.notify_all();
}

int CDetectScore::GetClientState() {
    std::lock_guard<std::mutex> guard(lock_);
    return clientState_;
}

bool CDetectScore::CountFailure(const std::string& item) {
    std::lock_guard<std::mutex> guard(lock_);
    const int count = ++failures_[item];
    return count == CompanionSettings::Get().retryLimit;
}

bool CDetectScore::GivenUp(const std::string& item) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = failures_.find(item);
    return it != failures_.end() && it->second >= CompanionSettings::Get().retryLimit;
}

bool CDetectScore::CopyScores(const std::string& folder, const std::string& extension,
                              bool crashPass) {
    const char* op =
        crashPass ? "CDetectScore::DetectTestScoreCrash" : "CDetectScore::DetectTestScore";
    const std::vector<UserDatabaseFile> files = UserDatabases(folder, extension);
    if (files.empty()) return true;
    sql::Database& exam = owner_->GetDatabase();
    if (!exam.isOpen()) return false;
    tavstore::CompanionStore copies(exam);
    bool result = true;
    for (const UserDatabaseFile& file : files) {
        try {
            sql::Database user;
            OpenUserDatabase(user, file.path);
            tavstore::ClientScoreStore scores(user);
            if (!scores.Exists()) continue;
            for (const tavstore::ClientScore& row :
                 crashPass ? scores.DeletedAfterSending() : scores.Waiting()) {
                if (copies.HasScoreCopy(file.userId, row.paperId, row.testId, row.evalTime))
                    continue;
                // A deleted score was sent by the client: it is kept as a sent copy, and the
                // client's deletion stands.
                copies.AddScoreCopy(file.userId, row, crashPass);
            }
        } catch (const tavstore::StoreError& e) {
            result = false;
            EXAM_LOG(kUnit, op, "Failed : %s", e.message().c_str());
        }
    }
    return result;
}

bool CDetectScore::DetectTestScoreCrash(const std::string& folder, const std::string& extension) {
    if (ClientWindowExists() && GetClientState() == kClientRunning) return true;
    return CopyScores(folder, extension, true);
}

bool CDetectScore::DetectTestScore(const std::string& folder, const std::string& extension) {
    return CopyScores(folder, extension, false);
}

bool CDetectScore::ClientHasSent(const std::string& folder, int32_t userId,
                                 const tavstore::ClientScore& score) {
    for (const UserDatabaseFile& file : UserDatabases(folder, kDb)) {
        if (file.userId != userId) continue;
        try {
            sql::Database user;
            OpenUserDatabase(user, file.path);
            tavstore::ClientScoreStore scores(user);
            if (!scores.Exists()) continue;
            for (const tavstore::ClientScore& row : scores.SentOfPaper(score.paperId))
                if (SameScore(row, score)) return true;
        } catch (const tavstore::StoreError& e) {
            EXAM_LOG(kUnit, "CDetectScore::ThreadFunc", "Failed : %s", e.message().c_str());
        }
    }
    return false;
}

int CDetectScore::SendWaitingScores() {
    sql::Database& exam = owner_->GetDatabase();
    if (!exam.isOpen()) return 0;
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(lock_);
        folder = clientDir_;
    }
    int pending = 0;
    try {
        tavstore::CompanionStore store(exam);
        for (const tavstore::ScoreCopy& copy : store.ScoresToSend()) {
            const std::string item = "score:" + std::to_string(copy.id);
            if (GivenUp(item)) continue;
            ++pending;
            const tavstore::ClientScore& row = copy.score;
            const int32_t userId = static_cast<int32_t>(copy.userId);
            if (ClientHasSent(folder, userId, row)) {
                store.MarkScoreSent(copy.id);
                --pending;
                continue;
            }
            const std::string timestamp = store.LatestTimestampOf(userId);
            if (timestamp.empty()) {
                // No login of this pupil was recorded: nothing can be sent for now. The row
                // waits for a login (or the next start) and does not keep the process alive.
                --pending;
                continue;
            }
            bool sent = false;
            {
                httpclient_sendEvaluationScore request(CompanionSettings::Get().apiBaseUrl);
                request.setParams(timestamp, static_cast<int32_t>(row.paperId), row.paperScore,
                                  row.evalScore, row.detail, row.result, row.report,
                                  static_cast<int32_t>(row.testId), row.uuid, row.machineId,
                                  row.tavAccessToken);
                sent = request.doPost() && request.isSuccess();
            }
            if (sent) {
                store.MarkScoreSent(copy.id);
                --pending;
            } else if (CountFailure(item)) {
                // Left waiting in the table for the next start of the process.
                --pending;
                EXAM_LOG(kUnit, "CDetectScore::ThreadFunc",
                         "score %lld of user %d left for the next start",
                         static_cast<long long>(copy.id), userId);
            }
        }
    } catch (const tavstore::StoreError& e) {
        EXAM_LOG(kUnit, "CDetectScore::ThreadFunc", "Failed : %s", e.message().c_str());
    }
    return pending;
}

bool CDetectScore::DetectIntegral(const std::string& folder, const std::string& extension) {
    const bool clientRunning = ClientWindowExists();
    const int32_t current = owner_ ? owner_->userId() : 0;
    const int32_t last = owner_ ? owner_->lastUserId() : 0;
    if (clientRunning && last == 0) return true;
    const std::vector<UserDatabaseFile> files = UserDatabases(folder, extension);
    if (files.empty()) return true;
    sql::Database& exam = owner_->GetDatabase();
    if (!exam.isOpen()) return false;
    bool result = true;
    try {
        // The latest login of each pupil gives the time stamp their points are sent with.
        std::map<int32_t, std::string> timestamps;
        for (const tavstore::CompanionLogin& login : tavstore::CompanionStore(exam).Logins())
            timestamps[static_cast<int32_t>(login.userId)] = login.timestamp;
        for (const UserDatabaseFile& file : files) {
            // While the client runs, only the points of the pupil who logged out are sent;
            // those of the pupil at work are the client's.
            if (clientRunning) {
                if (current != last && file.userId != last) continue;
                if (current == last && file.userId == last) continue;
            }
            auto stamp = timestamps.find(file.userId);
            if (stamp == timestamps.end() || stamp->second.empty()) continue;
            try {
                sql::Database user;
                OpenUserDatabase(user, file.path);
                tavstore::SyncStore records(user);
                for (const tavstore::PointRecord& r : records.PointRecordsToUpload()) {
                    const std::string item =
                        "points:" + std::to_string(file.userId) + ":" + std::to_string(r.id);
                    if (GivenUp(item)) continue;
                    httpclient_sendIntegration request(CompanionSettings::Get().apiBaseUrl);
                    request.setParams(r.tavAccessToken, stamp->second, r.remark,
                                      static_cast<int32_t>(r.objId), r.fraction, r.createTime,
                                      r.integral, r.type);
                    if (!request.doRequest()) {
                        CountFailure(item);
                        break;  // no connection: the rest of this file waits for the next pass
                    }
                    if (request.isSuccess()) {
                        // Only the flag: the client may change its own row meanwhile.
                        records.MarkPointRecordUploaded(r.id);
                    } else {
                        CountFailure(item);
                    }
                }
            } catch (const tavstore::StoreError& e) {
                result = false;
                EXAM_LOG(kUnit, "CDetectScore::DetectIntegral", "Failed : %s", e.message().c_str());
            }
        }
    } catch (const tavstore::StoreError& e) {
        result = false;
        EXAM_LOG(kUnit, "CDetectScore::DetectIntegral", "Failed : %s", e.message().c_str());
    }
    return result;
}

bool CDetectScore::RunPass() {
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(lock_);
        folder = clientDir_;
    }
    bool allWell = true;
    allWell &= DetectTestScoreCrash(folder, kDb);
    allWell &= DetectTestScore(folder, kDb);
    allWell &= DetectIntegral(folder, kDb);
    const int pending = SendWaitingScores();
    badPasses_ = allWell ? 0 : badPasses_ + 1;
    // Searches that keep failing (a damaged database) do not keep the process forever.
    const bool wellEnough = allWell || badPasses_ >= CompanionSettings::Get().retryLimit;
    if (ClientWindowExists()) return false;
    if (GetClientState() == kClientRunning) {
        SetClientState(kClientClosed);
        return false;
    }
    return pending < 1 && wellEnough;
}

void CDetectScore::ThreadFunc() {
    try {
        {
            std::lock_guard<std::mutex> guard(lock_);
            wakeSignal_ = true;  // the first pass runs at once
        }
        int64_t idle = 0;
        while (running_) {
            const CompanionSettings& settings = CompanionSettings::Get();
            bool signalled = false;
            {
                std::unique_lock<std::mutex> guard(lock_);
                signalled =
                    wakeCv_.wait_for(guard, std::chrono::milliseconds(settings.detectWaitMs),
                                     [this] { return wakeSignal_; });
                wakeSignal_ = false;
            }
            if (!running_) break;
            if (!signalled) {
                idle += settings.detectWaitMs;
                if (idle < settings.scoreIdleMs) continue;
            }
            idle = 0;
            if (RunPass()) {
                running_ = false;
                owner_->SendToProcess(kCodeProcessClose, kEmptyMessage, kModeGuard);
                owner_->CloseOwnWindow();
                break;
            }
        }
    } catch (const std::exception& e) {
        EXAM_LOG(kUnit, "CDetectScore::ThreadFunc", "Failed : %s", e.what());
        std::_Exit(0);
    }
}

}  // namespace examprotect
