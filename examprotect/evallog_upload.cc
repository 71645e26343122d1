#include "examprotect/evallog_upload.h"

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "examprotect/exam_database.h"
#include "examprotect/exam_protect.h"
#include "examprotect/httpclient_requests.h"
#include "examprotect/os_description.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "EvalLogUpload";
constexpr char kObjectFolder[] = "debugData/";

// Sets one status column of one row. Only that column is written: the manager's thread marks
// the file columns of the same rows at the same time, and a whole-row write from an older
// copy would undo its marks.
void SetStatus(const sql::Handle& handle, sql::Record* row, const char* column) {
    ExecBound(handle, std::string("update exam_evaluationlog set ") + column + " = 1 where _ID = ?",
              sql::Values{RecordInt(row, "_ID")});
}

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
    AddPending(collected, load);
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
