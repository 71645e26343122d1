/*
 * Delivers evaluation logs in two ways: their wav and dat files go to object storage, and their
 * data goes to the server in up to two requests per row. Each of these steps has its own mark in
 * the row, so a later pass or start resumes with what is still unmarked. A pass loads files, puts
 * them and then sends requests, and a failure in one stage does not hold back the next. Pauses
 * after failed requests, and requests accepted but not marked, are remembered in memory for this
 * run only.
 */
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
// Used both for the object key of a put and for the addresses reported to the server, so the two
// stay in step.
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
    EXAM_LOG(kUnit, "CEvalLogUpload::Init", "VersionDescrption:%s, %s", LogText(osName_).c_str(),
             LogText(description).c_str());
    // Worked out once, before Init starts the thread; every debug request of the run then sends
    // the same system name and encrypted description.
    osDescription_ = DesCipher::EncryptToHex(description);
    return true;
}

bool CEvalLogUpload::Init(const std::string& folder) {
    Prepare(folder);
    StartThread();
    return true;
}

// Only stores the value under the lock; it starts no pass by itself.
void CEvalLogUpload::SetLoginState(int state) {
    std::lock_guard<std::mutex> guard(lock_);
    loginState_ = state;
}

bool CEvalLogUpload::LoadUploadFile() {
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return true;
    const LoadScope load(*this);  // before the rows are read
    std::map<std::string, EvalLogFileInfo> collected;
    try {
        // Each mark is written alone: the manager's thread marks the file columns of the same
        // rows at the same time, and a whole-row write from an older copy would undo its marks.
        tavstore::CompanionStore store(db);
        for (const tavstore::EvalLogRow& r : store.EvalLogsWithFilesToPut()) {
            // The wav and the dat file of a row are handled alike, each with its own status and
            // mark. The tuples hold pointers to the names, which stay valid because r outlives the
            // inner loop.
            for (const auto& [stored, put, mark] :
                 {std::tuple{&r.wavFileName, r.wavOSSStatus, tavstore::EvalLogMark::WavPut},
                  std::tuple{&r.datFileName, r.datOSSStatus, tavstore::EvalLogMark::DatPut}}) {
                if (put) continue;
                const std::string path = StringUtil::Utf8ToAnsi(*stored);
                if (!path.empty() && FileUtil::FileExists(path)) {
                    EvalLogFileInfo info;
                    info.filePath = path;
                    // Two rows that name the same file give one pending entry, so it is put once.
                    collected.emplace(path, info);
                } else {
                    // An empty name or a vanished file is marked as put, or the row would keep
                    // waiting for something that cannot be sent. With an existing wav and no dat
                    // name, the wav is collected and the dat column is settled here.
                    store.Mark(r.id, mark);  // nothing to put
                }
            }
        }
    } catch (const tavstore::StoreError& e) {
        EXAM_REPORT_ONCE(kUnit, "CEvalLogUpload::LoadUploadFile", "Failed : %s",
                         e.message().c_str());
        return false;
    }
    // Reached only when all rows were read; after a store error the files collected so far are
    // dropped and a later pass reads them again.
    AddPending(collected, load);
    return true;
}

bool CEvalLogUpload::SetUploaded(const std::string& path) {
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return false;
    const std::string utf8 = StringUtil::AnsiToUtf8(path);
    try {
        tavstore::CompanionStore(db).MarkEvalLogFilePut(utf8);
        return true;
    } catch (const tavstore::StoreError& e) {
        // Not lost: the file is put again by the next start.
        EXAM_REPORT_ONCE(kUnit, "CEvalLogUpload::SetUploaded", " Failed : %s", e.message().c_str());
        return false;
    }
}

void CEvalLogUpload::LogPutResult(const EvalLogFileInfo& info, bool success) {
    EXAM_LOG(kUnit, "CEvalLogUpload::PutObjectResult",
             "informal isSuccess:%s filePath:%s, uploadState: %d", success ? "success" : "fail",
             LogText(info.filePath).c_str(), info.uploadState);
}

void CEvalLogUpload::SendRequest(const std::string& item, httpclient_jsonreply& request,
                                 int64_t rowId, tavstore::EvalLogMark mark,
                                 tavstore::CompanionStore& store, Requests& requests) {
    // Checked before the retry schedule and without setting left: the server already has this
    // item, so it must neither be sent twice nor count as remaining work.
    if (sentUnmarked_.count(item)) return;
    // The clock is read before the request, so a failure's pause counts from the start of the
    // attempt and a slow request uses up part of it.
    const int64_t now = now_();
    if (!retries_.Due(item, now)) {
        requests.left = true;  // paused after a failure
        return;
    }
    // A request that could not be made and one the server answered without success are treated
    // alike: both lengthen the pause and leave the item waiting.
    if (!request.doRequest() || !request.isSuccess()) {
        retries_.Failed(item, now);
        requests.failed = true;
        requests.left = true;
        return;
    }
    // The failure count is cleared before the mark is written, because a database error there is
    // no reason to repeat the request. That error is caught here so that the remaining rows still
    // get their turn.
    retries_.Succeeded(item);
    try {
        store.Mark(rowId, mark);
    } catch (const tavstore::StoreError& e) {
        // Taken by the server: this run does not send it again (the next start may).
        sentUnmarked_.insert(item);
        EXAM_REPORT_ONCE(kUnit, "CEvalLogUpload::UploadEvaluationLog", " Failed : %s",
                         e.message().c_str());
    }
}

CEvalLogUpload::Requests CEvalLogUpload::UploadEvaluationLog() {
    Requests requests;
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return requests;
    const CompanionSettings& settings = CompanionSettings::Get();
    try {
        tavstore::CompanionStore store(db);
        const std::vector<tavstore::EvalLogRow> rows = store.EvalLogsToReport();
        // Tested before the server setting, so a missing address is logged only when rows are
        // actually waiting.
        if (rows.empty()) return requests;
        // Without a server nothing can be sent by this run: the rows wait for a start that has
        // one, and keep nothing alive.
        if (!settings.ServerConfigured()) {
            EXAM_LOG_ONCE(kUnit, "CEvalLogUpload::UploadEvaluationLog",
                          "evaluation logs not sent: no server address configured "
                          "(TAV_EXAM_API_URL); they wait for a start that has one");
            return requests;
        }
        for (const tavstore::EvalLogRow& r : rows) {
            const std::string rowId = std::to_string(r.id);
            const int32_t userId = static_cast<int32_t>(r.userId);
            if (!r.wavdatStatus) {
                // Built from the same converted path and file name as the key in FillPutJob: a
                // stored name ending in /evaluationlog/a.wav is reported as "debugData/a.wav".
                // Changing one without the other would send the server an address where no object
                // lies.
                const std::string url = kObjectFolder + StringUtil::GetFileNameFromPath(
                                                            StringUtil::Utf8ToAnsi(r.wavFileName));
                const std::string urlDat =
                    kObjectFolder +
                    StringUtil::GetFileNameFromPath(StringUtil::Utf8ToAnsi(r.datFileName));
                httpclient_addEvaluationDebugData request(settings.apiBaseUrl);
                // The request escapes every value, the system name too.
                request.setParams(userId, url, urlDat, osName_, osDescription_, r.recordId);
                // The prefix gives the two requests of a row separate retry entries: if "debug:7"
                // fails and is paused, "log:7" is still sent.
                SendRequest("debug:" + rowId, request, r.id, tavstore::EvalLogMark::DebugDataSent,
                            store, requests);
            }
            if (!r.evalStatus) {
                httpclient_addevaluationlog request(settings.apiBaseUrl);
                request.setParams(userId, r.score, static_cast<int32_t>(r.evalType),
                                  static_cast<int32_t>(r.spendTime));
                SendRequest("log:" + rowId, request, r.id, tavstore::EvalLogMark::LogSent, store,
                            requests);
            }
        }
    } catch (const tavstore::StoreError& e) {
        EXAM_LOG_ONCE(kUnit, "CEvalLogUpload::UploadEvaluationLog", " Failed : %s",
                      e.message().c_str());
        // Errors from writing marks end inside SendRequest, so what arrives here comes from
        // opening the store or reading the rows.
        requests.failed = true;
    }
    return requests;
}

// The client folder is not needed, as the key depends on the file name alone.
void CEvalLogUpload::FillPutJob(const EvalLogFileInfo& info, const std::string&,
                                OSSPutObjectInfo& job) {
    job.objectDir = kObjectFolder;
    job.objectName = StringUtil::GetFileNameFromPath(info.filePath);
}

PassReport CEvalLogUpload::RunPass() {
    PassReport report;
    const bool loaded = LoadUploadFile();
    PutDueFiles();
    const Requests requests = UploadEvaluationLog();
    report.failed = !loaded || requests.failed;
    // requests.left also covers requests that are merely paused, so EndOfPass learns of work that
    // the pending files do not show.
    EndOfPass(report, requests.left);
    return report;
}

}  // namespace examprotect
