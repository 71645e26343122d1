#include "examprotect/evallog_upload.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <vector>

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "examprotect/detector_loop.h"
#include "examprotect/exam_database.h"
#include "examprotect/exam_protect.h"
#include "examprotect/httpclient_requests.h"
#include "examprotect/os_description.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "EvalLogUpload";
constexpr char kObjectFolder[] = "debugData/";

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Sets one status column of one row. Only that column is written: the manager's thread marks
// the file columns of the same rows at the same time, and a whole-row write from an older
// copy would undo its marks.
void SetStatus(const sql::Handle& handle, sql::Record* row, const char* column) {
    ExecBound(handle, std::string("update exam_evaluationlog set ") + column + " = 1 where _ID = ?",
              sql::Values{RecordInt(row, "_ID")});
}

}  // namespace

CEvalLogUpload::CEvalLogUpload(CExamProtect* owner, COSSManager* manager)
    : owner_(owner), manager_(manager), now_(&SteadyNowMs) {}

CEvalLogUpload::~CEvalLogUpload() { Stop(); }

void CEvalLogUpload::CreateFolders(const std::string& folder) {
    for (const char* sub : {"/exam_backup", "/exam_backup/evaluationlog"}) {
        const std::string path = folder + sub;
        if (!FileUtil::IsDirectory(path)) FileUtil::CreateDirectories(path);
    }
}

bool CEvalLogUpload::Prepare(const std::string& folder) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientDir_ = folder;
    }
    CreateFolders(folder);
    manager_->SetPutObjectCallback(this);
    if (ClientWindowExists()) {
        std::lock_guard<std::mutex> guard(lock_);
        clientState_ = kClientRunning;
    }
    std::string description;
    GetOsDescription(osName_, description);
    EXAM_LOG(kUnit, "CEvalLogUpload::Init", "VersionDescrption:%s, %s", osName_.c_str(),
             description.c_str());
    osDescription_ = DesCipher::EncryptToHex(description);
    return true;
}

bool CEvalLogUpload::Init(const std::string& folder) {
    Prepare(folder);
    running_ = true;
    thread_ = std::thread([this] { ThreadFunc(); });
    return true;
}

void CEvalLogUpload::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
        wakeSignal_ = true;
    }
    wakeCv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    manager_->SetPutObjectCallback(nullptr);
}

void CEvalLogUpload::Wake() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        wakeSignal_ = true;
    }
    wakeCv_.notify_all();
}

void CEvalLogUpload::SetClientDir(const std::string& folder) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientDir_ = folder;
    }
    CreateFolders(folder);
}

void CEvalLogUpload::SetOSSInfo(const OSSAccountInfo& account) {
    std::lock_guard<std::mutex> guard(lock_);
    account_ = account;
}

void CEvalLogUpload::SetLoginState(int state) {
    std::lock_guard<std::mutex> guard(lock_);
    loginState_ = state;
}

void CEvalLogUpload::SetClientState(int state) {
    std::lock_guard<std::mutex> guard(lock_);
    clientState_ = state;
}

int CEvalLogUpload::GetClientState() {
    std::lock_guard<std::mutex> guard(lock_);
    return clientState_;
}

bool CEvalLogUpload::CountFailure(const std::string& item) {
    std::lock_guard<std::mutex> guard(lock_);
    return ++failures_[item] == CompanionSettings::Get().retryLimit;
}

bool CEvalLogUpload::GivenUp(const std::string& item) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = failures_.find(item);
    return it != failures_.end() && it->second >= CompanionSettings::Get().retryLimit;
}

void CEvalLogUpload::LoadUploadFile() {
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return;
    std::map<std::string, EvalLogFileInfo> collected;
    try {
        sql::Table table(db.handle(), "exam_evaluationlog", examdb::exam_evaluationlog);
        CheckQuery(table, table.open("wavOSSStatus = 0 or datOSSStatus = 0 or wavOSSStatus is null "
                                     "or datOSSStatus is null"));
        for (int i = 0; i < table.recordCount(); ++i) {
            sql::Record* r = table.getRecord(i);
            for (const auto& [pathColumn, statusColumn] :
                 {std::pair{"wavFileName", "wavOSSStatus"},
                  std::pair{"datFileName", "datOSSStatus"}}) {
                if (RecordBool(r, statusColumn)) continue;
                const std::string path = StringUtil::Utf8ToAnsi(RecordString(r, pathColumn));
                if (!path.empty() && FileUtil::FileExists(path)) {
                    EvalLogFileInfo info;
                    info.filePath = path;
                    collected.emplace(path, info);
                } else {
                    SetStatus(db.handle(), r, statusColumn);  // nothing to put
                }
            }
        }
    } catch (const sql::Exception& e) {
        EXAM_LOG(kUnit, "CEvalLogUpload::LoadUploadFile", "Failed : %s", e.message().c_str());
        return;
    }
    bool added = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& [path, info] : collected) {
            if (pendingFiles_.count(path) || uploadingFiles_.count(path) || givenUp_.count(path))
                continue;
            pendingFiles_.emplace(path, info);
            added = true;
        }
    }
    if (added) Wake();
}

void CEvalLogUpload::SetUploaded(const std::string& path) {
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return;
    const std::string utf8 = StringUtil::AnsiToUtf8(path);
    try {
        sql::Table table(db.handle(), "exam_evaluationlog", examdb::exam_evaluationlog);
        CheckQuery(
            table,
            table.query("update exam_evaluationlog set wavOSSStatus = 1 where wavFileName = ?",
                        sql::Values{utf8}));
        CheckQuery(
            table,
            table.query("update exam_evaluationlog set datOSSStatus = 1 where datFileName = ?",
                        sql::Values{utf8}));
    } catch (const sql::Exception& e) {
        EXAM_LOG(kUnit, "CEvalLogUpload::SetUploaded", " Failed : %s", e.message().c_str());
    }
}

void CEvalLogUpload::PutObjectResult(std::string key, bool success) {
    EvalLogFileInfo info;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = uploadingFiles_.find(key);
        if (it != uploadingFiles_.end()) {
            info = it->second;
            uploadingFiles_.erase(it);
        }
    }
    bool retry = false, giveUp = false, logLine = true;
    if (!info.filePath.empty()) {
        if (success) {
            SetUploaded(info.filePath);
        } else {
            if (info.uploadState == 1) info.uploadState = 3;
            if (!FileUtil::FileExists(info.filePath)) {
                SetUploaded(info.filePath);
            } else {
                const CompanionSettings& settings = CompanionSettings::Get();
                ++info.failures;
                giveUp = info.failures >= settings.retryLimit;
                retry = !giveUp;
                logLine = giveUp || IsPowerOfTwo(info.failures);
                const int shift = std::min(info.failures - 1, 20);
                info.notBefore = now_() + std::min<int64_t>(
                                              static_cast<int64_t>(settings.backoffBaseMs) << shift,
                                              settings.backoffMaxMs);
            }
        }
    }
    if (retry || giveUp) {
        std::lock_guard<std::mutex> guard(lock_);
        if (retry)
            pendingFiles_[info.filePath] = info;
        else
            givenUp_.insert(info.filePath);
    }
    if (logLine)
        EXAM_LOG(kUnit, "CEvalLogUpload::PutObjectResult",
                 "informal isSuccess:%s filePath:%s, uploadState: %d", success ? "success" : "fail",
                 info.filePath.c_str(), info.uploadState);
    if (retry) Wake();
}

bool CEvalLogUpload::UploadEvaluationLog() {
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return false;
    bool failed = false;
    const std::string api = CompanionSettings::Get().apiBaseUrl;
    try {
        sql::Table table(db.handle(), "exam_evaluationlog", examdb::exam_evaluationlog);
        CheckQuery(table, table.open("wavdatStatus = 0 or evalStatus = 0 or wavdatStatus is null "
                                     "or evalStatus is null"));
        for (int i = 0; i < table.recordCount(); ++i) {
            sql::Record* r = table.getRecord(i);
            const std::string rowId = RecordString(r, "_ID");
            const int32_t userId = static_cast<int32_t>(RecordInt(r, "userId"));
            if (!RecordBool(r, "wavdatStatus") && !GivenUp("debug:" + rowId)) {
                const std::string url =
                    kObjectFolder + StringUtil::GetFileNameFromPath(
                                        StringUtil::Utf8ToAnsi(RecordString(r, "wavFileName")));
                const std::string urlDat =
                    kObjectFolder + StringUtil::GetFileNameFromPath(
                                        StringUtil::Utf8ToAnsi(RecordString(r, "datFileName")));
                httpclient_addEvaluationDebugData request(api);
                // The request escapes every value, the system name too.
                request.setParams(userId, url, urlDat, osName_, osDescription_,
                                  RecordString(r, "recordId"));
                if (request.doRequest() && request.isSuccess()) {
                    SetStatus(db.handle(), r, "wavdatStatus");
                } else if (!CountFailure("debug:" + rowId)) {
                    failed = true;
                }
            }
            if (!RecordBool(r, "evalStatus") && !GivenUp("log:" + rowId)) {
                httpclient_addevaluationlog request(api);
                request.setParams(userId, RecordDouble(r, "score"),
                                  static_cast<int32_t>(RecordInt(r, "evalType")),
                                  static_cast<int32_t>(RecordInt(r, "spendTime")));
                if (request.doRequest() && request.isSuccess()) {
                    SetStatus(db.handle(), r, "evalStatus");
                } else if (!CountFailure("log:" + rowId)) {
                    failed = true;
                }
            }
        }
    } catch (const sql::Exception& e) {
        EXAM_LOG(kUnit, "CEvalLogUpload::UploadEvaluationLog", " Failed : %s", e.message().c_str());
    }
    return failed;
}

bool CEvalLogUpload::RunPass() {
    LoadUploadFile();
    OSSAccountInfo account;
    std::vector<EvalLogFileInfo> moved;
    {
        std::lock_guard<std::mutex> guard(lock_);
        account = account_;
        if (account.IsComplete()) {
            const int64_t now = now_();
            for (auto it = pendingFiles_.begin(); it != pendingFiles_.end();) {
                if (it->second.notBefore > now) {
                    ++it;
                    continue;
                }
                if (!uploadingFiles_.count(it->first)) {
                    it->second.uploadState = 1;
                    uploadingFiles_.emplace(it->first, it->second);
                    moved.push_back(it->second);
                }
                it = pendingFiles_.erase(it);
            }
        }
    }
    for (const EvalLogFileInfo& info : moved) {
        OSSPutObjectInfo job;
        job.account = account;
        job.objectDir = kObjectFolder;
        job.localFile = info.filePath;
        job.objectName = StringUtil::GetFileNameFromPath(info.filePath);
        manager_->PutObject(info.filePath, job);
    }
    const bool requestFailed = UploadEvaluationLog();
    int clientState = 0, loginState = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientState = clientState_;
        loginState = loginState_;
    }
    if (ClientWindowExists()) return false;
    if (clientState == kClientRunning && loginState > 1) {
        SetClientState(kClientClosed);
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    return pendingFiles_.empty() && uploadingFiles_.empty() && !requestFailed;
}

int64_t CEvalLogUpload::NextDueInMs() {
    std::lock_guard<std::mutex> guard(lock_);
    int64_t next = -1;
    const int64_t now = now_();
    for (const auto& [path, info] : pendingFiles_) {
        const int64_t due = std::max<int64_t>(0, info.notBefore - now);
        if (next < 0 || due < next) next = due;
    }
    return next;
}

void CEvalLogUpload::ThreadFunc() {
    try {
        Wake();
        if (RunDetectorLoop(
                running_, lock_, wakeCv_, wakeSignal_, [this] { return NextDueInMs(); },
                [this] { return RunPass(); })) {
            running_ = false;
            owner_->SendToProcess(kCodeProcessClose, kEmptyMessage, kModeGuard);
            owner_->CloseOwnWindow();
        }
    } catch (const std::exception& e) {
        EXAM_LOG(kUnit, "CEvalLogUpload::ThreadFunc", "Failed : %s", e.what());
        std::_Exit(0);
    }
}

size_t CEvalLogUpload::PendingCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return pendingFiles_.size();
}

size_t CEvalLogUpload::UploadingCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return uploadingFiles_.size();
}

}  // namespace examprotect
