#include "examprotect/evallog_upload.h"

#include <tuple>

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/companion_store.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "examprotect/exam_protect.h"
#include "examprotect/httpclient_requests.h"
#include "examprotect/os_description.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "EvalLogUpload";
constexpr char kObjectFolder[] = "debugData/";

}  // namespace

CEvalLogUpload::CEvalLogUpload(CExamProtect* owner, COSSManager* manager)
    : CUploadDetector(owner, manager, kUnit, "CEvalLogUpload",
                      {"/exam_backup", "/exam_backup/evaluationlog"}) {}

CEvalLogUpload::~CEvalLogUpload() { Stop(); }

bool CEvalLogUpload::Prepare(const std::string& folder) {
    PrepareCommon(folder);
    std::string description;
    GetOsDescription(osName_, description);
    EXAM_LOG(kUnit, "CEvalLogUpload::Init", "VersionDescrption:%s, %s", osName_.c_str(),
             description.c_str());
    osDescription_ = DesCipher::EncryptToHex(description);
    return true;
}

bool CEvalLogUpload::Init(const std::string& folder) {
    Prepare(folder);
    StartThread();
    return true;
}

void CEvalLogUpload::SetLoginState(int state) {
    std::lock_guard<std::mutex> guard(lock_);
    loginState_ = state;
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
    const LoadScope load(*this);  // before the rows are read
    std::map<std::string, EvalLogFileInfo> collected;
    try {
        // Each mark is written alone: the manager's thread marks the file columns of the same
        // rows at the same time, and a whole-row write from an older copy would undo its marks.
        tavstore::CompanionStore store(db);
        for (const tavstore::EvalLogRow& r : store.EvalLogsWithFilesToPut()) {
            for (const auto& [stored, put, mark] :
                 {std::tuple{&r.wavFileName, r.wavOSSStatus, tavstore::EvalLogMark::WavPut},
                  std::tuple{&r.datFileName, r.datOSSStatus, tavstore::EvalLogMark::DatPut}}) {
                if (put) continue;
                const std::string path = StringUtil::Utf8ToAnsi(*stored);
                if (!path.empty() && FileUtil::FileExists(path)) {
                    EvalLogFileInfo info;
                    info.filePath = path;
                    collected.emplace(path, info);
                } else {
                    store.Mark(r.id, mark);  // nothing to put
                }
            }
        }
    } catch (const tavstore::StoreError& e) {
        EXAM_LOG(kUnit, "CEvalLogUpload::LoadUploadFile", "Failed : %s", e.message().c_str());
        return;
    }
    AddPending(collected, load);
}

void CEvalLogUpload::SetUploaded(const std::string& path) {
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return;
    const std::string utf8 = StringUtil::AnsiToUtf8(path);
    try {
        tavstore::CompanionStore(db).MarkEvalLogFilePut(utf8);
    } catch (const tavstore::StoreError& e) {
        EXAM_LOG(kUnit, "CEvalLogUpload::SetUploaded", " Failed : %s", e.message().c_str());
    }
}

void CEvalLogUpload::LogPutResult(const EvalLogFileInfo& info, bool success, bool) {
    EXAM_LOG(kUnit, "CEvalLogUpload::PutObjectResult",
             "informal isSuccess:%s filePath:%s, uploadState: %d", success ? "success" : "fail",
             info.filePath.c_str(), info.uploadState);
}

bool CEvalLogUpload::UploadEvaluationLog() {
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return false;
    bool failed = false;
    const std::string api = CompanionSettings::Get().apiBaseUrl;
    try {
        tavstore::CompanionStore store(db);
        for (const tavstore::EvalLogRow& r : store.EvalLogsToReport()) {
            const std::string rowId = std::to_string(r.id);
            const int32_t userId = static_cast<int32_t>(r.userId);
            if (!r.wavdatStatus && !GivenUp("debug:" + rowId)) {
                const std::string url = kObjectFolder + StringUtil::GetFileNameFromPath(
                                                            StringUtil::Utf8ToAnsi(r.wavFileName));
                const std::string urlDat =
                    kObjectFolder +
                    StringUtil::GetFileNameFromPath(StringUtil::Utf8ToAnsi(r.datFileName));
                httpclient_addEvaluationDebugData request(api);
                // The request escapes every value, the system name too.
                request.setParams(userId, url, urlDat, osName_, osDescription_, r.recordId);
                if (request.doRequest() && request.isSuccess()) {
                    store.Mark(r.id, tavstore::EvalLogMark::DebugDataSent);
                } else if (!CountFailure("debug:" + rowId)) {
                    failed = true;
                }
            }
            if (!r.evalStatus && !GivenUp("log:" + rowId)) {
                httpclient_addevaluationlog request(api);
                request.setParams(userId, r.score, static_cast<int32_t>(r.evalType),
                                  static_cast<int32_t>(r.spendTime));
                if (request.doRequest() && request.isSuccess()) {
                    store.Mark(r.id, tavstore::EvalLogMark::LogSent);
                } else if (!CountFailure("log:" + rowId)) {
                    failed = true;
                }
            }
        }
    } catch (const tavstore::StoreError& e) {
        EXAM_LOG(kUnit, "CEvalLogUpload::UploadEvaluationLog", " Failed : %s", e.message().c_str());
    }
    return failed;
}

void CEvalLogUpload::FillPutJob(const EvalLogFileInfo& info, const std::string&,
                                OSSPutObjectInfo& job) {
    job.objectDir = kObjectFolder;
    job.objectName = StringUtil::GetFileNameFromPath(info.filePath);
}

bool CEvalLogUpload::RunPass() {
    LoadUploadFile();
    PutDueFiles();
    const bool requestFailed = UploadEvaluationLog();
    return ClientGoneAndDone(requestFailed);
}

}  // namespace examprotect
