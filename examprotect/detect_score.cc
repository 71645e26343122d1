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

CDetectScore::CDetectScore(CExamProtectScore* owner) : owner_(owner), now_(&SteadyNowMs) {}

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
    if (owner_->ClientRunning()) {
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

int64_t CDetectScore::NextRetryDueInMs() const { return retries_.NextDueInMs(now_()); }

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
        sql::Database user;
        std::vector<tavstore::ClientScore> rows;
        try {
            OpenUserDatabase(user, file.path);
            tavstore::ClientScoreStore scores(user);
            if (!scores.Exists()) continue;
            rows = crashPass ? scores.DeletedAfterSending() : scores.Waiting();
        } catch (const tavstore::StoreError& e) {
            // A file that cannot be read (a damaged one is named by the database itself).
            result = false;
            EXAM_LOG_ONCE(kUnit, op, "Failed : %s", e.message().c_str());
            continue;
        }
        try {
            tavstore::ClientScoreStore scores(user);
            for (const tavstore::ClientScore& row : rows) {
                // A deleted score the client had sent is copied as a sent one: it needs no
                // request of the companion.
                if (!copies.HasScoreCopy(file.userId, row.paperId, row.testId, row.evalTime))
                    copies.AddScoreCopy(file.userId, row, crashPass);
                // The client deleted it and went before it stored the score that was to take
                // its place (its test has no live score): the score is live again.
                if (crashPass) scores.Restore(row.id);
            }
        } catch (const tavstore::StoreError& e) {
            // A score that cannot be copied (or restored) is not kept by the companion.
            result = false;
            EXAM_REPORT_ONCE(kUnit, op, "Failed : %s", e.message().c_str());
        }
    }
    return result;
}

bool CDetectScore::DetectTestScoreCrash(const std::string& folder, const std::string& extension) {
    if (owner_->ClientRunning() && GetClientState() == kClientRunning) return true;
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
            EXAM_LOG_ONCE(kUnit, "CDetectScore::ThreadFunc", "Failed : %s", e.message().c_str());
        }
    }
    return false;
}

int CDetectScore::SendWaitingScores(bool* failed) {
    sql::Database& exam = owner_->GetDatabase();
    if (!exam.isOpen()) return 0;
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(lock_);
        folder = clientDir_;
    }
    const CompanionSettings& settings = CompanionSettings::Get();
    int pending = 0;
    try {
        tavstore::CompanionStore store(exam);
        for (const tavstore::ScoreCopy& copy : store.ScoresToSend()) {
            const std::string item = "score:" + std::to_string(copy.id);
            if (sentUnmarked_.count(item)) continue;
            const tavstore::ClientScore& row = copy.score;
            const int32_t userId = static_cast<int32_t>(copy.userId);
            if (ClientHasSent(folder, userId, row)) {
                store.MarkScoreSent(copy.id);
                retries_.Succeeded(item);
                continue;
            }
            const std::string timestamp = store.LatestTimestampOf(userId);
            if (timestamp.empty()) {
                // No login of this pupil was recorded: nothing can be sent for now. The row
                // waits for a login (or the next start) and does not keep the process alive.
                continue;
            }
            if (!settings.ServerConfigured()) {
                // Nothing can be sent by this run: the row waits for a start that has a server.
                EXAM_LOG_ONCE(kUnit, "CDetectScore::ThreadFunc",
                              "scores not sent: no server address configured (TAV_EXAM_API_URL); "
                              "they wait for a start that has one");
                continue;
            }
            ++pending;
            const int64_t now = now_();
            if (!retries_.Due(item, now)) continue;  // paused after a failure
            bool sent = false;
            {
                httpclient_sendEvaluationScore request(settings.apiBaseUrl);
                request.setParams(timestamp, static_cast<int32_t>(row.paperId), row.paperScore,
                                  row.evalScore, row.detail, row.result, row.report,
                                  static_cast<int32_t>(row.testId), row.uuid, row.machineId,
                                  row.tavAccessToken);
                sent = request.doPost() && request.isSuccess();
            }
            if (!sent) {
                // Tried again after a pause that doubles with each failure, without limit.
                retries_.Failed(item, now);
                if (failed) *failed = true;
                continue;
            }
            retries_.Succeeded(item);
            --pending;
            try {
                store.MarkScoreSent(copy.id);
            } catch (const tavstore::StoreError& e) {
                // The server has it: not sent again by this run.
                sentUnmarked_.insert(item);
                EXAM_REPORT_ONCE(kUnit, "CDetectScore::ThreadFunc", "Failed : %s",
                                 e.message().c_str());
            }
        }
    } catch (const tavstore::StoreError& e) {
        EXAM_REPORT_ONCE(kUnit, "CDetectScore::ThreadFunc", "Failed : %s", e.message().c_str());
        if (failed) *failed = true;
    }
    return pending;
}

bool CDetectScore::DetectIntegral(const std::string& folder, const std::string& extension) {
    const bool clientRunning = owner_->ClientRunning();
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
                const std::vector<tavstore::PointRecord> waiting = records.PointRecordsToUpload();
                if (!waiting.empty() && !CompanionSettings::Get().ServerConfigured()) {
                    // Nothing can be sent by this run: the records wait for a start that has
                    // a server.
                    EXAM_LOG_ONCE(kUnit, "CDetectScore::DetectIntegral",
                                  "points not sent: no server address configured "
                                  "(TAV_EXAM_API_URL); they wait for a start that has one");
                    continue;
                }
                for (const tavstore::PointRecord& r : waiting) {
                    const std::string item =
                        "points:" + std::to_string(file.userId) + ":" + std::to_string(r.id);
                    const int64_t now = now_();
                    if (sentUnmarked_.count(item) || !retries_.Due(item, now)) continue;
                    httpclient_sendIntegration request(CompanionSettings::Get().apiBaseUrl);
                    request.setParams(r.tavAccessToken, stamp->second, r.remark,
                                      static_cast<int32_t>(r.objId), r.fraction, r.createTime,
                                      r.integral, r.type);
                    if (!request.doRequest()) {
                        // No connection: the rest of this file waits for the next pass, this
                        // record for its pause.
                        retries_.Failed(item, now);
                        result = false;
                        break;
                    }
                    if (!request.isSuccess()) {
                        retries_.Failed(item, now);
                        result = false;
                        continue;
                    }
                    retries_.Succeeded(item);
                    try {
                        // Only the flag: the client may change its own row meanwhile.
                        records.MarkPointRecordUploaded(r.id);
                    } catch (const tavstore::StoreError& e) {
                        // The server has it: not sent again by this run.
                        sentUnmarked_.insert(item);
                        EXAM_REPORT_ONCE(kUnit, "CDetectScore::DetectIntegral", "Failed : %s",
                                         e.message().c_str());
                    }
                }
            } catch (const tavstore::StoreError& e) {
                result = false;
                EXAM_LOG_ONCE(kUnit, "CDetectScore::DetectIntegral", "Failed : %s",
                              e.message().c_str());
            }
        }
    } catch (const tavstore::StoreError& e) {
        result = false;
        EXAM_LOG_ONCE(kUnit, "CDetectScore::DetectIntegral", "Failed : %s", e.message().c_str());
    }
    return result;
}

PassReport CDetectScore::RunPass() {
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(lock_);
        folder = clientDir_;
    }
    bool allWell = true;
    allWell &= DetectTestScoreCrash(folder, kDb);
    allWell &= DetectTestScore(folder, kDb);
    allWell &= DetectIntegral(folder, kDb);
    bool sendFailed = false;
    const int pending = SendWaitingScores(&sendFailed);
    PassReport report;
    report.failed = !allWell || sendFailed;
    if (owner_->ClientRunning()) return report;
    if (GetClientState() == kClientRunning) {
        SetClientState(kClientClosed);
        return report;
    }
    report.clientGone = true;
    // What is still waiting (unsent points, a score the server refused, a search that failed)
    // keeps the process until it is sent, or until the loop's end for a gone client.
    report.done = pending < 1 && allWell && retries_.size() == 0;
    return report;
}

void CDetectScore::ThreadFunc() {
    try {
        {
            std::lock_guard<std::mutex> guard(lock_);
            wakeSignal_ = true;  // the first pass runs at once
        }
        const LoopEnd end = RunDetectorLoop(
            running_, lock_, wakeCv_, wakeSignal_, CompanionSettings::Get().scoreIdleMs,
            [this] { return NextRetryDueInMs(); }, [this] { return RunPass(); });
        if (end == LoopEnd::kStopped) return;
        if (end == LoopEnd::kLeftForNextStart)
            EXAM_LOG(kUnit, "CDetectScore::ThreadFunc",
                     "the client has gone; unsent scores or points are left for the next start");
        running_ = false;
        owner_->SendToProcess(kCodeProcessClose, kEmptyMessage, kModeGuard);
        owner_->CloseOwnWindow();
    } catch (const std::exception& e) {
        EXAM_LOG(kUnit, "CDetectScore::ThreadFunc", "Failed : %s", e.what());
        std::_Exit(0);
    }
}

}  // namespace examprotect
