#include "examprotect/detect_upload.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <vector>

#include "common/file_util.h"
#include "common/string_util.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "examprotect/companion_util.h"
#include "examprotect/detector_loop.h"
#include "examprotect/exam_database.h"
#include "examprotect/exam_protect.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "DetectUpload";
constexpr char kFirstDetectKey[] = "isFirstDetectOSS";
constexpr char kMp3[] = ".mp3";

struct UploadTable {
    const char* name;
    const sql::Field* definition;
    int fileType;
};
const UploadTable kUploadTables[] = {
    {"exam_evaluate", examdb::exam_evaluate, 1},
    {"exam_notevaluate", examdb::exam_notevaluate, 2},
    {"exam_found", examdb::exam_found, 3},
};

// The part of `path` behind `folder` + "/", or "" when it is not inside.
std::string RelativeTo(const std::string& path, const std::string& folder) {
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
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (IsSingleComponent(parts[i])) out += parts[i] + "/";
    return out;
}

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

CDetectUpload::CDetectUpload(CExamProtect* owner, COSSManager* manager)
    : owner_(owner), manager_(manager), now_(&SteadyNowMs) {}

CDetectUpload::~CDetectUpload() { Stop(); }

void CDetectUpload::CreateFolders(const std::string& clientDir) {
    for (const char* sub : {"/exam_backup", "/exam_backup/evaluate", "/exam_backup/notevaluate",
                            "/exam_backup/dump"}) {
        const std::string folder = clientDir + sub;
        if (!FileUtil::IsDirectory(folder)) FileUtil::CreateDirectories(folder);
    }
}

bool CDetectUpload::Prepare(const std::string& clientDir) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientDir_ = clientDir;
    }
    CreateFolders(clientDir);
    manager_->SetPutObjectCallback(this);
    std::string value;
    if (owner_->GetDBKeyValue(kFirstDetectKey, value) == 0) {
        firstDetect_ = true;
        owner_->SetDBKeyValue(kFirstDetectKey, "true");
    }
    if (ClientWindowExists()) {
        std::lock_guard<std::mutex> guard(lock_);
        clientState_ = kClientRunning;
    }
    return true;
}

bool CDetectUpload::Start(const std::string& clientDir) {
    Prepare(clientDir);
    running_ = true;
    thread_ = std::thread([this] { ThreadFunc(); });
    return true;
}

void CDetectUpload::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
        wakeSignal_ = true;
    }
    wakeCv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // After this no result reaches the detector.
    manager_->SetPutObjectCallback(nullptr);
}

void CDetectUpload::Wake() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        wakeSignal_ = true;
    }
    wakeCv_.notify_all();
}

void CDetectUpload::SetClientDir(const std::string& folder) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientDir_ = folder;
    }
    CreateFolders(folder);
}

void CDetectUpload::SetOSSInfo(const OSSAccountInfo& account) {
    std::lock_guard<std::mutex> guard(lock_);
    account_ = account;
}

int CDetectUpload::GetClientState() {
    std::lock_guard<std::mutex> guard(lock_);
    return clientState_;
}

int CDetectUpload::GetExamState() {
    std::lock_guard<std::mutex> guard(lock_);
    return examState_;
}

void CDetectUpload::ReleaseAndRescan() {
    owner_->ExamInterrupt();
    std::string dir;
    {
        std::lock_guard<std::mutex> guard(lock_);
        dir = clientDir_;
    }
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
    if (old == kClientRunning && state != kClientRunning && exam >= kExamBegun &&
        exam <= kEvaluated)
        ReleaseAndRescan();
}

void CDetectUpload::DetectUploadFiles(const std::string& folder, const std::string& extension) {
    std::vector<std::string> files;
    ListFilesByExtension(folder, files, true, extension);
    if (files.empty()) return;
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return;
    const int isUploaded = firstDetect_ ? 0 : 1;
    std::string clientDir;
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientDir = clientDir_;
    }
    const std::string resultRoot = clientDir + "/task_wav_up";
    try {
        for (const std::string& file : files) {
            const std::string utf8 = StringUtil::AnsiToUtf8(file);
            // Known by its exact path, or as the original of a result folder's backup copy
            // (task_wav_up/<result>/<rel> is backed up as .../<result>/<rel>).
            sql::Table evaluate(db.handle(), "exam_evaluate", examdb::exam_evaluate);
            CheckQuery(evaluate, evaluate.open("filePath = ?", sql::Values{utf8}));
            if (evaluate.recordCount() > 0) continue;
            const std::string relative = RelativeTo(file, resultRoot);
            const size_t slash = relative.find('/');
            if (slash != std::string::npos) {
                const std::string resultDir = relative.substr(0, slash);
                const std::string tail = "/" + StringUtil::AnsiToUtf8(relative);
                CheckQuery(evaluate, evaluate.open("fileUploadDir = ?",
                                                   sql::Values{StringUtil::AnsiToUtf8(resultDir)}));
                bool known = false;
                for (int i = 0; i < evaluate.recordCount() && !known; ++i) {
                    const std::string stored = RecordString(evaluate.getRecord(i), "filePath");
                    known = stored.size() >= tail.size() &&
                            stored.compare(stored.size() - tail.size(), tail.size(), tail) == 0;
                }
                if (known) continue;
            }
            sql::Table found(db.handle(), "exam_found", examdb::exam_found);
            CheckQuery(found, found.open("filePath = ?", sql::Values{utf8}));
            if (found.recordCount() > 0) continue;
            sql::Record record(found.fields());
            record.setString("filePath", utf8);
            record.setInteger("isUploaded", isUploaded);
            CheckQuery(found, found.addRecord(&record));
        }
    } catch (const sql::Exception& e) {
        EXAM_LOG(kUnit, "CDetectUpload::DetectUploadFiles", "Failed : %s", e.message().c_str());
    }
}

void CDetectUpload::LoadUploadFile() {
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return;
    std::map<std::string, UploadFileInfo> collected;
    try {
        for (const UploadTable& t : kUploadTables) {
            sql::Table table(db.handle(), t.name, t.definition);
            CheckQuery(table, table.open("isUploaded = ?", sql::Values{1}));
            for (int i = 0; i < table.recordCount(); ++i) {
                sql::Record* r = table.getRecord(i);
                UploadFileInfo info;
                info.fileType = t.fileType;
                info.filePath = StringUtil::Utf8ToAnsi(RecordString(r, "filePath"));
                if (t.fileType != 3) {
                    info.userId = static_cast<int32_t>(RecordInt(r, "userId"));
                    info.testId = static_cast<int32_t>(RecordInt(r, "testId"));
                    info.fileUploadDir = RecordString(r, "fileUploadDir");
                }
                if (t.fileType == 2) info.itemId = RecordString(r, "itemId");
                if (!info.filePath.empty()) collected.emplace(info.filePath, info);
            }
        }
    } catch (const sql::Exception& e) {
        EXAM_LOG(kUnit, "CDetectUpload::LoadUploadFile", "Failed : %s", e.message().c_str());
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

void CDetectUpload::SetUploaded(const std::string& path) {
    sql::Database& db = owner_->GetDatabase();
    if (!db.isOpen()) return;
    const std::string utf8 = StringUtil::AnsiToUtf8(path);
    try {
        // Every row of the path: a recording sent twice has two rows, and one left at 1
        // would be uploaded again at every pass.
        for (const UploadTable& t : kUploadTables) {
            sql::Table table(db.handle(), t.name, t.definition);
            CheckQuery(table, table.query(std::string("update ") + t.name +
                                              " set isUploaded = 2 where filePath = ?",
                                          sql::Values{utf8}));
        }
    } catch (const sql::Exception& e) {
        EXAM_LOG(kUnit, "CDetectUpload::SetUploaded", " Failed : %s", e.message().c_str());
    }
}

void CDetectUpload::PutObjectResult(std::string key, bool success) {
    UploadFileInfo info;
    bool retry = false, giveUp = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = uploadingFiles_.find(key);
        if (it != uploadingFiles_.end()) {
            info = it->second;
            uploadingFiles_.erase(it);
        }
    }
    bool logLine = true;
    if (!info.filePath.empty() && info.fileType != 0) {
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
                // A file that keeps failing is logged at its 1st, 2nd, 4th, 8th ... failure.
                logLine = giveUp || IsPowerOfTwo(info.failures);
                const int shift = std::min(info.failures - 1, 20);
                const int64_t pause = std::min<int64_t>(
                    static_cast<int64_t>(settings.backoffBaseMs) << shift, settings.backoffMaxMs);
                info.notBefore = now_() + pause;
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
        EXAM_LOG(kUnit, "CDetectUpload::PutObjectResult",
                 "informal isSuccess:%s filePath:%s, fileType:%d, uploadState: %d",
                 success ? "success" : "fail", info.filePath.c_str(), info.fileType,
                 info.uploadState);
    if (giveUp)
        EXAM_LOG(kUnit, "CDetectUpload::PutObjectResult",
                 "gave up after %d failures, left for the next start: %s", info.failures,
                 info.filePath.c_str());
    if (retry) Wake();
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
                const size_t at = info.filePath.rfind(marker);
                if (at != std::string::npos)
                    objectDir += FolderPart(info.filePath.substr(at + marker.size()));
            }
            break;
        }
        default: {
            const std::string relative = RelativeTo(info.filePath, clientDir);
            objectDir = "exam_found/" + (relative.empty() ? std::string() : FolderPart(relative));
            break;
        }
    }
}

bool CDetectUpload::RunPass() {
    LoadUploadFile();
    OSSAccountInfo account;
    std::string clientDir;
    std::vector<UploadFileInfo> moved;
    {
        std::lock_guard<std::mutex> guard(lock_);
        account = account_;
        clientDir = clientDir_;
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
    for (const UploadFileInfo& info : moved) {
        OSSPutObjectInfo job;
        job.account = account;
        job.localFile = info.filePath;
        ObjectLocation(info, clientDir, job.objectDir, job.objectName);
        manager_->PutObject(info.filePath, job);
    }
    int clientState = 0, examState = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientState = clientState_;
        examState = examState_;
    }
    if (ClientWindowExists()) return false;
    if (clientState == kClientRunning && examState >= kExamBegun && examState <= kEvaluated) {
        SetClientState(kClientClosed);
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    return pendingFiles_.empty() && uploadingFiles_.empty();
}

int64_t CDetectUpload::NextDueInMs() {
    std::lock_guard<std::mutex> guard(lock_);
    int64_t next = -1;
    const int64_t now = now_();
    for (const auto& [path, info] : pendingFiles_) {
        const int64_t due = std::max<int64_t>(0, info.notBefore - now);
        if (next < 0 || due < next) next = due;
    }
    return next;
}

void CDetectUpload::FirstScan() {
    std::string dir;
    {
        std::lock_guard<std::mutex> guard(lock_);
        dir = clientDir_;
    }
    DetectUploadFiles(dir + "/task_wav_up", kMp3);
    DetectUploadFiles(dir + "/exam_backup/evaluate", kMp3);
    LoadUploadFile();
    firstDetect_ = false;
}

void CDetectUpload::ThreadFunc() {
    try {
        if (!running_) return;
        FirstScan();
        Wake();
        if (RunDetectorLoop(
                running_, lock_, wakeCv_, wakeSignal_, [this] { return NextDueInMs(); },
                [this] { return RunPass(); })) {
            running_ = false;
            owner_->SendToProcess(kCodeProcessClose, kEmptyMessage, kModeGuard);
            owner_->CloseOwnWindow();
        }
    } catch (const std::exception& e) {
        EXAM_LOG(kUnit, "CDetectUpload::ThreadFunc", "Failed : %s", e.what());
        std::_Exit(0);
    }
}

size_t CDetectUpload::PendingCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return pendingFiles_.size();
}

size_t CDetectUpload::UploadingCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return uploadingFiles_.size();
}

size_t CDetectUpload::GivenUpCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return givenUp_.size();
}

}  // namespace examprotect
