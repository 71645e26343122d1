/*
 * Brings MP3 recordings from the client's folders into the bucket, with the database as the memory
 * between the steps. A disk scan records files that the tables do not know, a load turns the
 * waiting rows into pending entries keyed by path, a pass puts what is due, and SetUploaded marks
 * the rows once a file is up. Changes of the exam and client state, kept under lock_, can start an
 * extra scan and load on the caller's thread. Prepare has to come before the thread starts, since
 * the first scan depends on the folder and the first-start flag.
 */
#include "examprotect/detect_upload.h"

#include <vector>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/companion_store.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_util.h"
#include "examprotect/exam_protect.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "DetectUpload";
// A lookup of this key that answers 0 means a first start; the text found under it is ignored.
constexpr char kFirstDetectKey[] = "isFirstDetectOSS";
constexpr char kMp3[] = ".mp3";

// The part of `path` behind `folder` + "/", or "" when it is not inside.
std::string RelativeTo(const std::string& path, const std::string& folder) {
    // The size test asks for at least one character behind the slash and keeps path[folder.size()]
    // in range. With folder "/a/b", "/a/b/c.mp3" gives "c.mp3", while "/a/b/" and "/a/bc/d.mp3"
    // give "".
    if (folder.empty() || path.size() <= folder.size() + 1 ||
        path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
        return std::string();
    return path.substr(folder.size() + 1);
}

// The folders of a relative path, each followed by "/"; components that cannot stand in an
// object key ("", ".", "..") are dropped.
std::string FolderPart(const std::string& relative) {
    std::string out;
    const std::vector<std::string> parts = StringUtil::Split(relative, "/", false);
    // The last component is the file name and stays out. Writing i + 1 < size() also covers an
    // empty list, where size() - 1 would wrap around. "q1/../x/a.mp3" becomes "q1/x/".
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (IsSingleComponent(parts[i])) out += parts[i] + "/";
    return out;
}

}  // namespace

CDetectUpload::CDetectUpload(CExamProtect* owner, COSSManager* manager)
    : CUploadDetector(owner, manager, kUnit, "CDetectUpload",
                      {"/exam_backup", "/exam_backup/evaluate", "/exam_backup/notevaluate",
                       "/exam_backup/dump"}) {}

// Stop belongs in this destructor: once it has finished, virtual calls from the worker would no
// longer reach the overrides of this class.
CDetectUpload::~CDetectUpload() { Stop(); }

bool CDetectUpload::Prepare(const std::string& clientDir) {
    PrepareCommon(clientDir);
    std::string value;
    if (owner_->GetDBKeyValue(kFirstDetectKey, value) == 0) {
        firstDetect_ = true;
        owner_->SetDBKeyValue(kFirstDetectKey, "true");
    }
    return true;
}

bool CDetectUpload::Start(const std::string& clientDir) {
    Prepare(clientDir);
    StartThread();
    return true;
}

int CDetectUpload::GetExamState() {
    std::lock_guard<std::mutex> guard(lock_);
    return examState_;
}

void CDetectUpload::ReleaseAndRescan() {
    owner_->ExamInterrupt();
    const std::string dir = ClientDir();
    DetectUploadFiles(dir + "/task_wav_up", kMp3);
    DetectUploadFiles(dir + "/exam_backup/evaluate", kMp3);
    LoadUploadFile();
}

void CDetectUpload::SetExamState(int state) {
    int old = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        old = examState_;
        examState_ = state;
    }
    // States 4 to 6 rescan at every report, even a repeated one. Logging out counts only when
    // coming from a logged-in or later state: 3 to 1 rescans, 0 to 1 does not. The call stays
    // outside the lock so that disk and database work does not block GetExamState.
    if (state >= kExamFinished || (state == kLoggedOut && old >= kLoggedIn)) ReleaseAndRescan();
}

void CDetectUpload::SetClientState(int state) {
    int old = 0, exam = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        old = clientState_;
        exam = examState_;
        clientState_ = state;
    }
    // Only the step away from running counts; a second report that the client is gone finds the
    // old state already changed. The exam state was read under the same lock, so both values
    // belong to one moment.
    if (old == kClientRunning && state != kClientRunning && exam >= kExamBegun &&
        exam <= kEvaluated)
        ReleaseAndRescan();
}

bool CDetectUpload::DetectUploadFiles(const std::string& folder, const std::string& extension) {
    std::vector<std::string> files;
    ListFilesByExtension(folder, files, true, extension);
    if (files.empty()) return true;
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return true;
    // 1 queues a found file for LoadUploadFile; 0, used during the first start's scan, records it
    // without queueing it, so recordings from before that start are not sent.
    const int isUploaded = firstDetect_ ? 0 : 1;
    const std::string resultRoot = ClientDir() + "/task_wav_up";
    try {
        tavstore::CompanionStore store(db);
        for (const std::string& file : files) {
            const std::string utf8 = StringUtil::AnsiToUtf8(file);
            // Known by its exact path, or as the original of a result folder's backup copy
            // (task_wav_up/<result>/<rel> is backed up as .../<result>/<rel>).
            if (store.IsEvaluated(utf8)) continue;
            // With client folder /c, the file /c/task_wav_up/77/q1/a.mp3 gives "77/q1/a.mp3", and
            // the store is asked about result "77" and "/77/q1/a.mp3". A file directly in
            // task_wav_up has no slash and one under exam_backup gives "", so for these the exact
            // path alone decides.
            const std::string relative = RelativeTo(file, resultRoot);
            const size_t slash = relative.find('/');
            if (slash != std::string::npos &&
                store.IsEvaluatedIn(StringUtil::AnsiToUtf8(relative.substr(0, slash)),
                                    "/" + StringUtil::AnsiToUtf8(relative)))
                continue;
            store.AddFound(utf8, isUploaded);
        }
    } catch (const tavstore::StoreError& e) {
        // A found recording that cannot be recorded is not uploaded.
        EXAM_REPORT_ONCE(kUnit, "CDetectUpload::DetectUploadFiles",
                         "Failed : %s; found recordings are not recorded for upload",
                         e.message().c_str());
        return false;
    }
    return true;
}

bool CDetectUpload::LoadUploadFile() {
    sql::Database& db = owner_->GetDatabase();
    // A closed database counts as nothing to load, not as an error, so the pass is not reported as
    // failed.
    if (!db.isOpen()) return true;
    const LoadScope load(*this);  // before the rows are read
    std::map<std::string, UploadFileInfo> collected;
    try {
        for (const tavstore::FileToUpload& f : tavstore::CompanionStore(db).FilesToUpload()) {
            UploadFileInfo info;
            info.fileType = f.fileType;
            info.filePath = StringUtil::Utf8ToAnsi(f.filePath);
            info.userId = static_cast<int32_t>(f.userId);
            info.testId = static_cast<int32_t>(f.testId);
            info.fileUploadDir = f.uploadDir;
            info.itemId = f.itemId;
            // Rows sharing a path collapse into one entry, and the first row read supplies its ids
            // and folder.
            if (!info.filePath.empty()) collected.emplace(info.filePath, info);
        }
    } catch (const tavstore::StoreError& e) {
        EXAM_LOG_ONCE(kUnit, "CDetectUpload::LoadUploadFile", "Failed : %s", e.message().c_str());
        return false;
    }
    AddPending(collected, load);
    return true;
}

bool CDetectUpload::SetUploaded(const std::string& path) {
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return false;
    const std::string utf8 = StringUtil::AnsiToUtf8(path);
    try {
        // Every row of the path: a recording sent twice has two rows, and one left at 1
        // would be uploaded again at every pass.
        tavstore::CompanionStore(db).MarkFilePut(utf8);
        return true;
    } catch (const tavstore::StoreError& e) {
        // Not lost: the file is put again by the next start.
        EXAM_REPORT_ONCE(kUnit, "CDetectUpload::SetUploaded", " Failed : %s", e.message().c_str());
        return false;
    }
}

void CDetectUpload::LogPutResult(const UploadFileInfo& info, bool success) {
    EXAM_LOG(kUnit, "CDetectUpload::PutObjectResult",
             "informal isSuccess:%s filePath:%s, fileType:%d, uploadState: %d",
             success ? "success" : "fail", LogText(info.filePath).c_str(), info.fileType,
             info.uploadState);
}

void CDetectUpload::ObjectLocation(const UploadFileInfo& info, const std::string& clientDir,
                                   std::string& objectDir, std::string& objectName) {
    objectName = StringUtil::GetFileNameFromPath(info.filePath);
    const std::string ids = std::to_string(info.testId) + "/" + std::to_string(info.userId) + "/";
    const bool hasDir = IsSingleComponent(info.fileUploadDir);
    switch (info.fileType) {
        case 2:
            objectDir =
                "exam_not_evaluate/" + ids + (hasDir ? info.fileUploadDir + "/" : std::string());
            break;
        case 1: {
            // Test, user and result ids keep the names of different results apart.
            objectDir = "exam_evaluate/" + ids;
            if (hasDir) {
                objectDir += info.fileUploadDir + "/";
                const std::string marker = "/" + info.fileUploadDir + "/";
                // Searching from the right keeps a parent folder of the same name from being taken
                // for the result folder. Test 12, user 34, folder "77" and
                // /c/exam_backup/evaluate/77/q1/a.mp3 give "exam_evaluate/12/34/77/q1/". Without a
                // match the subfolders are left out.
                const size_t at = info.filePath.rfind(marker);
                if (at != std::string::npos)
                    objectDir += FolderPart(info.filePath.substr(at + marker.size()));
            }
            break;
        }
        default: {
            // Found files carry no ids in their key, so their place below the client folder tells
            // them apart: task_wav_up/77/a.mp3 goes to "exam_found/task_wav_up/77/". A path
            // outside the client folder gets plain "exam_found/".
            const std::string relative = RelativeTo(info.filePath, clientDir);
            objectDir = "exam_found/" + (relative.empty() ? std::string() : FolderPart(relative));
            break;
        }
    }
}

void CDetectUpload::FillPutJob(const UploadFileInfo& info, const std::string& clientDir,
                               OSSPutObjectInfo& job) {
    ObjectLocation(info, clientDir, job.objectDir, job.objectName);
}

// Reads examState_ without locking, so the caller must already hold lock_.
bool CDetectUpload::InSessionLocked() const {
    return examState_ >= kExamBegun && examState_ <= kEvaluated;
}

PassReport CDetectUpload::RunPass() {
    PassReport report;
    // A failed load does not end the pass: files already pending are still put, and the flag makes
    // the loop back off afterwards.
    report.failed = !LoadUploadFile();
    PutDueFiles();
    EndOfPass(report, false);
    return report;
}

void CDetectUpload::FirstScan() {
    const std::string dir = ClientDir();
    DetectUploadFiles(dir + "/task_wav_up", kMp3);
    DetectUploadFiles(dir + "/exam_backup/evaluate", kMp3);
    LoadUploadFile();
    // Cleared only after both scans, because each reads the flag; files found from now on are
    // queued for upload.
    firstDetect_ = false;
}

}  // namespace examprotect
