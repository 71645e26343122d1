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
#include "database/table_definitions.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "examprotect/exam_database.h"
#include "examprotect/exam_protect_score.h"
#include "examprotect/httpclient_requests.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "DetectScore";
constexpr char kFirstDetectKey[] = "isFirstDetectScore";
constexpr char kDb[] = ".db";

// One score row as both tables hold it.
struct ScoreRow {
    int32_t paperId = 0;
    double paperScore = 0;
    double evalScore = 0;
    std::string evalScoreDetail, resultContent, reportContent, evalTime;
    int32_t testId = 0;
    std::string uuid, machineId, tavAccessToken;
};

ScoreRow ReadScore(sql::Record* r) {
    ScoreRow row;
    row.paperId = static_cast<int32_t>(RecordInt(r, "paperId"));
    row.paperScore = RecordDouble(r, "paperScore");
    row.evalScore = RecordDouble(r, "evalScore");
    row.evalScoreDetail = RecordString(r, "evalScoreDetail");
    row.resultContent = RecordString(r, "resultContent");
    row.reportContent = RecordString(r, "reportContent");
    row.evalTime = RecordString(r, "evalTime");
    row.testId = static_cast<int32_t>(RecordInt(r, "testId"));  // null reads as 0
    row.uuid = RecordString(r, "uuid");
    row.machineId = RecordString(r, "machineId");
    row.tavAccessToken = RecordString(r, "tavAccessToken");
    return row;
}

void OpenUserDatabase(sql::Database& db, const std::string& path) {
    db.open(StringUtil::AnsiToUtf8(path));
    if (!db.isOpen()) throw sql::Exception("Database::open: " + db.errorMessage());
}

// The newest recorded login time stamp of a user, "" when none.
std::string LoginTimestamp(sql::Database& exam, int32_t userId) {
    sql::Table system(exam.handle(), "exam_system", examdb::exam_system);
    CheckQuery(system, system.open("userId = ?", "_ID desc", sql::Values{userId}));
    if (system.recordCount() < 1) return std::string();
    return RecordString(system.getRecord(0), "timestamp");
}

// Marks one waiting score sent; only that column is written, the client writes the table too.
void MarkSent(const sql::Handle& handle, sql::Record* row) {
    ExecBound(handle, "update exam_evaluationscore set isUploaded = 2 where _ID = ?",
              sql::Values{RecordInt(row, "_ID")});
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
    bool result = true;
    for (const UserDatabaseFile& file : files) {
        try {
            sql::Database user;
            OpenUserDatabase(user, file.path);
            sql::Table scores(user.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
            if (!scores.exists()) continue;
            if (crashPass) {
                // Deleted scores the client had sent, of tests without a live score.
                CheckQuery(
                    scores,
                    scores.query(
                        "select * from tav_evaluationScore where isDel = 1 and isUploaded = 1 "
                        "and ifnull(testId, 0) not in (select ifnull(testId, 0) from "
                        "tav_evaluationScore where isDel = 0)"));
            } else {
                CheckQuery(scores, scores.open("isUploaded = ? and isDel = ?", sql::Values{0, 0}));
            }
            for (int i = 0; i < scores.recordCount(); ++i) {
                const ScoreRow row = ReadScore(scores.getRecord(i));
                sql::Table copy(exam.handle(), "exam_evaluationscore",
                                examdb::exam_evaluationscore);
                CheckQuery(
                    copy,
                    copy.open("userId = ? and paperId = ? and testId = ? and evalTime = ?",
                              sql::Values{file.userId, row.paperId, row.testId, row.evalTime}));
                if (copy.recordCount() > 0) continue;
                sql::Record record(copy.fields());
                record.setInteger("userId", file.userId);
                record.setInteger("paperId", row.paperId);
                record.setDouble("paperScore", row.paperScore);
                record.setDouble("evalScore", row.evalScore);
                record.setString("evalScoreDetail", row.evalScoreDetail);
                record.setString("reportContent", row.reportContent);
                record.setString("evalTime", row.evalTime);
                record.setInteger("testId", row.testId);
                record.setString("answer", "");
                record.setString("resultContent", row.resultContent);
                // A deleted score was sent by the client: it is kept as a sent copy, and the
                // client's deletion stands.
                record.setInteger("isUploaded", crashPass ? 2 : 0);
                record.setInteger("isDel", 0);
                record.setString("uuid", row.uuid);
                record.setString("machineId", row.machineId);
                record.setString("tavAccessToken", row.tavAccessToken);
                CheckQuery(copy, copy.addRecord(&record));
            }
        } catch (const sql::Exception& e) {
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

bool CDetectScore::ClientHasSent(const std::string& folder, int32_t userId, int32_t paperId,
                                 double paperScore, double evalScore, int32_t testId,
                                 const std::string& detail, const std::string& result,
                                 const std::string& report, const std::string& evalTime) {
    for (const UserDatabaseFile& file : UserDatabases(folder, kDb)) {
        if (file.userId != userId) continue;
        try {
            sql::Database user;
            OpenUserDatabase(user, file.path);
            sql::Table scores(user.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
            if (!scores.exists()) continue;
            CheckQuery(scores, scores.open("isUploaded = ? and isDel = ? and paperId = ?",
                                           sql::Values{1, 0, paperId}));
            for (int i = 0; i < scores.recordCount(); ++i) {
                const ScoreRow row = ReadScore(scores.getRecord(i));
                if (row.paperScore == paperScore && row.evalScore == evalScore &&
                    row.testId == testId && row.evalScoreDetail == detail &&
                    row.resultContent == result && row.reportContent == report &&
                    row.evalTime == evalTime)
                    return true;
            }
        } catch (const sql::Exception& e) {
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
        sql::Table table(exam.handle(), "exam_evaluationscore", examdb::exam_evaluationscore);
        CheckQuery(table, table.open("isUploaded = ? and isDel = ?", sql::Values{0, 0}));
        for (int i = 0; i < table.recordCount(); ++i) {
            sql::Record* r = table.getRecord(i);
            const std::string item = "score:" + RecordString(r, "_ID");
            if (GivenUp(item)) continue;
            ++pending;
            const ScoreRow row = ReadScore(r);
            const int32_t userId = static_cast<int32_t>(RecordInt(r, "userId"));
            if (ClientHasSent(folder, userId, row.paperId, row.paperScore, row.evalScore,
                              row.testId, row.evalScoreDetail, row.resultContent, row.reportContent,
                              row.evalTime)) {
                MarkSent(exam.handle(), r);
                --pending;
                continue;
            }
            const std::string timestamp = LoginTimestamp(exam, userId);
            if (timestamp.empty()) {
                // No login of this pupil was recorded: nothing can be sent for now. The row
                // waits for a login (or the next start) and does not keep the process alive.
                --pending;
                continue;
            }
            bool sent = false;
            {
                httpclient_sendEvaluationScore request(CompanionSettings::Get().apiBaseUrl);
                request.setParams(timestamp, row.paperId, row.paperScore, row.evalScore,
                                  row.evalScoreDetail, row.resultContent, row.reportContent,
                                  row.testId, row.uuid, row.machineId, row.tavAccessToken);
                sent = request.doPost() && request.isSuccess();
            }
            if (sent) {
                MarkSent(exam.handle(), r);
                --pending;
            } else if (CountFailure(item)) {
                // Left waiting in the table for the next start of the process.
                --pending;
                EXAM_LOG(kUnit, "CDetectScore::ThreadFunc",
                         "score %s of user %d left for the next start",
                         RecordString(r, "_ID").c_str(), userId);
            }
        }
    } catch (const sql::Exception& e) {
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
        std::map<int32_t, std::string> timestamps;
        sql::Table system(exam.handle(), "exam_system", examdb::exam_system);
        CheckQuery(system, system.open("", "_ID"));
        for (int i = 0; i < system.recordCount(); ++i)
            timestamps[static_cast<int32_t>(RecordInt(system.getRecord(i), "userId"))] =
                RecordString(system.getRecord(i), "timestamp");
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
                sql::Table records(user.handle(), "tav_integalRecord", tabledef::tav_integalRecord);
                if (!records.exists()) continue;
                CheckQuery(records,
                           records.open("isUploaded = ? and isDel = ?", sql::Values{0, 0}));
                for (int i = 0; i < records.recordCount(); ++i) {
                    sql::Record* r = records.getRecord(i);
                    const std::string item =
                        "points:" + std::to_string(file.userId) + ":" + RecordString(r, "_ID");
                    if (GivenUp(item)) continue;
                    httpclient_sendIntegration request(CompanionSettings::Get().apiBaseUrl);
                    request.setParams(
                        RecordString(r, "tavAccessToken"), stamp->second, RecordString(r, "remark"),
                        static_cast<int32_t>(RecordInt(r, "objId")), RecordDouble(r, "fraction"),
                        RecordString(r, "createTime"), RecordDouble(r, "integral"),
                        static_cast<int32_t>(RecordInt(r, "type")));
                    if (!request.doRequest()) {
                        CountFailure(item);
                        break;  // no connection: the rest of this file waits for the next pass
                    }
                    if (request.isSuccess()) {
                        // Only the flag: the client may change its own row meanwhile.
                        ExecBound(user.handle(),
                                  "update tav_integalRecord set isUploaded = 1 where _ID = ?",
                                  sql::Values{RecordInt(r, "_ID")});
                    } else {
                        CountFailure(item);
                    }
                }
            } catch (const sql::Exception& e) {
                result = false;
                EXAM_LOG(kUnit, "CDetectScore::DetectIntegral", "Failed : %s", e.message().c_str());
            }
        }
    } catch (const sql::Exception& e) {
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
