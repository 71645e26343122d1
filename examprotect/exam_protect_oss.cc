/*
 * Follows an exam session from login to logout, copies its recordings into a backup tree and
 * records them in the database for upload. The usual course is login, exam begin, recording
 * messages, exam finish, upload of the result files, upload finish and logout; the handlers other
 * than OnRecordingInfo also move the uploader's exam state along. The ids and the exam uuid set at
 * login and begin decide the folders and rows of the recordings that come later. Handlers copy
 * shared fields under stateLock_ and release it before file or database work.
 */
#include "examprotect/exam_protect_oss.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/companion_store.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_util.h"
#include "examprotect/mp3_backup.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "ExamProtectOSS";

}  // namespace

CExamProtectOSS::CExamProtectOSS(COSSManager* manager)
    : CUploadMode(kModeOss, manager, kUnit, "CExamProtectOSS") {}

// Both calls stand in this body because the object is still whole here: a virtual handler such as
// OnMessage still reaches this class, which it would no longer do from a base class destructor.
CExamProtectOSS::~CExamProtectOSS() {
    ShutdownTransport();
    uploader_.Stop();
}

std::string CExamProtectOSS::Mp3Name(int32_t userId, int32_t testId, int32_t testType,
                                     const std::string& itemId, const std::string& fileName) {
    return std::to_string(userId) + "@" + std::to_string(testId) + "@" + std::to_string(testType) +
           "@" + itemId + "@" + fileName + ".mp3";
}

int CExamProtectOSS::OnMessage(const tav::ExamMessage& message) {
    int result = 0;
    if (DispatchSessionMessage(*this, message, result)) return result;
    switch (message.code) {
        case kCodeExamBegin:
            return OnExaminationBegin(message.text);
        case kCodeExamFinish:
            return OnExaminationFinish(message.text);
        case kCodeEvaluationFinish:
            return OnEvaluationFinish(message.text);
        case kCodeRecordingInfo:
            return OnRecordingInfo(message.text);
        case kCodeUploadFiles:
            return OnUploadFiles(message.text);
        case kCodeUploadFinish:
            return OnUploadFinish(message.text);
        default:
            return 0;
    }
}

int64_t CExamProtectOSS::OnCopyData(const tav::CopyData& data) {
    // The client talks to this window only; the other two workers hear it from here, once.
    RelayTo(kModeScore, data);
    RelayTo(kModeEvalLog, data);
    return 1;
}

int CExamProtectOSS::OnLogin(const std::string& text) {
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, "CExamProtectOSS::OnLogin")) return 0;
    // The handlers call SetExamState with stateLock_ free. ExamInterrupt takes that lock itself,
    // and one thread must not lock a std::mutex twice.
    uploader_.SetExamState(CDetectUpload::kLoggedIn);
    const OSSAccountInfo account = AccountFromLogin(json);
    const std::string received = json.GetString("workDir");
    int32_t userId = 0;
    std::string userName, loginTime, timestamp;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        userId_ = userId = static_cast<int32_t>(json.GetInt("userId"));
        userName_ = userName = json.GetString("userName");
        loginTime_ = loginTime = json.GetString("loginTime");
        timestamp_ = timestamp = json.GetString("timestamp");
        account_ = account;
    }
    // Called between two short locked sections, so that the lock is not held while the folder is
    // taken over.
    const std::string workDir = TakeClientFolder(received, "CExamProtectOSS::OnLogin");
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        workDir_ = workDir;
    }
    EXAM_LOG(kUnit, "CExamProtectOSS::OnLogin",
             "用户登录 id %d, userName %s, time %s, ClientDir %s", userId,
             LogText(userName).c_str(), LogText(loginTime).c_str(), LogText(workDir).c_str());
    uploader_.SetOSSInfo(account);
    sql::Database& db = GetDatabase();
    // From here on only the database row is at stake. The session fields and the uploader's
    // account are already set, and a return of 0 does not undo them.
    if (!db.isOpen()) {
        EXAM_REPORT_ONCE(kUnit, "CExamProtectOSS::OnLogin",
                         "login not recorded: examination.db is not open; scores of this login "
                         "are not sent by the companion");
        return 0;
    }
    try {
        tavstore::CompanionLogin login;
        login.userId = userId;
        login.userName = userName;
        login.loginTime = loginTime;
        // The four account fields are encrypted one by one for the row, while user name and times
        // are stored as received. The uploader works from the plain account handed to SetOSSInfo
        // above.
        login.accessId = DesCipher::EncryptToHex(account.accessId);
        login.accessKey = DesCipher::EncryptToHex(account.accessKey);
        login.host = DesCipher::EncryptToHex(account.host);
        login.bucketName = DesCipher::EncryptToHex(account.bucketName);
        login.timestamp = timestamp;
        return tavstore::CompanionStore(db).AddLogin(login) ? 1 : 0;
    } catch (const tavstore::StoreError& e) {
        EXAM_REPORT_ONCE(kUnit, "CExamProtectOSS::OnLogin", "Failed : %s; login not recorded",
                         e.message().c_str());
        return 0;
    }
}

int CExamProtectOSS::OnLogout(const std::string& text) {
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, "CExamProtectOSS::OnLogout")) return 0;
    // Before the exam fields are cleared, so an interrupted exam is released.
    uploader_.SetExamState(CDetectUpload::kLoggedOut);
    const int32_t received = static_cast<int32_t>(json.GetInt("userId"));
    std::lock_guard<std::mutex> guard(stateLock_);
    if (received != userId_)
        EXAM_LOG(kUnit, "CExamProtectOSS::OnLogout", "退出用户(%d)与当前用户(%d)不一致", received,
                 userId_);
    userId_ = 0;
    userName_.clear();
    loginTime_.clear();
    testId_ = testType_ = testItemCount_ = 0;
    examUuid_.clear();
    recordings_.clear();
    EXAM_LOG(kUnit, "CExamProtectOSS::OnLogout", "用户退出, ID %d", received);
    return 0;
}

int CExamProtectOSS::OnExaminationBegin(const std::string& text) {
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, "CExamProtectOSS::OnExaminationBegin")) return 0;
    uploader_.SetExamState(CDetectUpload::kExamBegun);
    std::lock_guard<std::mutex> guard(stateLock_);
    testId_ = static_cast<int32_t>(json.GetInt("testId"));
    testType_ = static_cast<int32_t>(json.GetInt("testType"));
    testItemCount_ = static_cast<int32_t>(json.GetInt("testItemCount"));
    // A new uuid for every begin message separates repeats of one test. OnRecordingInfo uses it as
    // the last folder level and as the uploadDir of its rows, and ExamInterrupt names the rows to
    // release by it.
    examUuid_ = NewUuid();
    EXAM_LOG(kUnit, "CExamProtectOSS::OnExaminationBegin",
             "考试开始, ID %d, UserName %s, testId %d, testType %d, testItemCount %d", userId_,
             LogText(userName_).c_str(), testId_, testType_, testItemCount_);
    return 0;
}

// Common body of the three handlers below. mismatch takes two %d, the received and then the
// current test id; summary takes %d, %s and four more %d in the order of the call, and a changed
// text must keep these placeholders. result is returned only for a message that parses, otherwise
// 0. The exam fields are left alone, because OnUploadFiles still needs testId_ after the exam has
// finished.
int CExamProtectOSS::OnExamEnd(const std::string& text, int examState, const char* operation,
                               const char* mismatch, const char* summary, int result) {
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, operation)) return 0;
    uploader_.SetExamState(examState);
    const int32_t received = static_cast<int32_t>(json.GetInt("testId"));
    std::lock_guard<std::mutex> guard(stateLock_);
    if (examState == CDetectUpload::kUploaded)
        EXAM_LOG(kUnit, operation, "文件考试(%d)------------OnUploadFinish----------", received);
    if (received != testId_) EXAM_LOG(kUnit, operation, mismatch, received, testId_);
    EXAM_LOG(kUnit, operation, summary, userId_, LogText(userName_).c_str(), testId_, testType_,
             testItemCount_, static_cast<int>(recordings_.size()));
    return result;
}

int CExamProtectOSS::OnExaminationFinish(const std::string& text) {
    return OnExamEnd(
        text, CDetectUpload::kExamFinished, "CExamProtectOSS::OnExaminationFinish",
        "结束考试(%d)与当前考试(%d)不一致",
        "考试结束, ID %d, UserName %s, testId %d, testType %d, testItemCount %d, recordCount %d",
        0);
}

int CExamProtectOSS::OnEvaluationFinish(const std::string& text) {
    return OnExamEnd(
        text, CDetectUpload::kEvaluated, "CExamProtectOSS::OnEvaluationFinish",
        "测评考试(%d)与当前考试(%d)不一致",
        "测评结束, ID %d, UserName %s, testId %d, testType %d, testItemCount %d, recordCount %d",
        0);
}

// Returns 1 for a message that parses, where the two handlers above return 0. kUploaded also
// brings the extra log line in OnExamEnd.
int CExamProtectOSS::OnUploadFinish(const std::string& text) {
    return OnExamEnd(
        text, CDetectUpload::kUploaded, "CExamProtectOSS::OnUploadFinish",
        "上传考试(%d)与当前考试(%d)不一致",
        "上传结束, ID %d, UserName %s, testId %d, testType %d, testItemCount %d, recordCount %d",
        1);
}

int CExamProtectOSS::OnRecordingInfo(const std::string& text) {
    constexpr char kOp[] = "CExamProtectOSS::OnRecordingInfo";
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, kOp)) return 0;
    const int32_t received = static_cast<int32_t>(json.GetInt("testId"));
    const std::string itemId = json.GetString("itemId");
    const std::string filePath = json.GetString("filePath");
    int32_t userId, testId, testType;
    std::string userName, workDir, examUuid;
    {
        // One snapshot serves the folder, the file name and the row, so they agree with each
        // other, and nobody waits for stateLock_ while files are copied and encoded.
        std::lock_guard<std::mutex> guard(stateLock_);
        userId = userId_;
        testId = testId_;
        testType = testType_;
        userName = userName_;
        workDir = workDir_;
        examUuid = examUuid_;
    }
    // Only logged: with testId_ at 31, a message for test 12 is still filed in folder 31 and
    // recorded with testId 31.
    if (received != testId)
        EXAM_LOG(kUnit, kOp, "录音信息(%d)与当前考试(%d)不一致", received, testId);
    int result = 0;
    // The loop runs once. A break is the shared exit for a recording that cannot be used and leads
    // to the final log line with result still 0.
    do {
        if (filePath.empty()) {
            EXAM_LOG(kUnit, kOp, "录音信息文件名为空， id %d, testId %d, itemId %s", userId, testId,
                     LogText(itemId).c_str());
            break;
        }
        // The item id becomes part of a file name: it may not lead into another folder.
        if (!IsNameFragment(itemId)) {
            EXAM_LOG(kUnit, kOp, "录音信息 itemId 无效, id %d, testId %d", userId, testId);
            break;
        }
        std::string source = Slashes(filePath);
        // front() relies on the check for an empty filePath above. With work folder /d, r1.wav
        // becomes /d/temp/r1.wav; a path that starts with / is kept and has to pass the folder
        // check below.
        if (source.front() != '/') source = workDir + "/temp/" + source;
        // Only recordings inside the client's data folder are taken.
        std::optional<std::string> confined = ConfineToFolder(source, workDir);
        if (!confined || !FileUtil::FileExists(*confined) || FileUtil::IsDirectory(*confined)) {
            EXAM_LOG(kUnit, kOp, "录音信息文件不存在， id %d, testId %d, itemId %s, file %s",
                     userId, testId, LogText(itemId).c_str(), LogText(source).c_str());
            break;
        }
        source = *confined;
        // For work folder /d, test 31, user 7 and exam uuid U this gives
        // /d/exam_backup/notevaluate/31/7/U. While no exam uuid is set, the last level is left
        // out.
        std::string backup = workDir + "/exam_backup/notevaluate/" + std::to_string(testId) + "/" +
                             std::to_string(userId);
        if (!examUuid.empty()) backup += "/" + examUuid;
        FileUtil::CreateDirectories(backup);
        const std::string fileName = StringUtil::GetFileNameFromPath(source);
        const std::string copy = backup + "/" + fileName;
        if (!CopyFileReplace(source, copy)) {
            EXAM_LOG(kUnit, kOp,
                     "录音信息文件复制失败， Error %d, id %d, testId %d, itemId %s, file %s， "
                     "newFile %s",
                     errno, userId, testId, LogText(itemId).c_str(), LogText(source).c_str(),
                     LogText(copy).c_str());
            break;
        }
        const std::string mp3 = backup + "/" + Mp3Name(userId, testId, testType, itemId, fileName);
        // The MP3 is made from the copy, so the client's own file is not needed after the copy
        // step.
        EncodeRecordingMp3(copy, mp3);
        {
            // Added before the database is tried, so recordingCount also includes recordings that
            // get no row.
            std::lock_guard<std::mutex> guard(stateLock_);
            recordings_.push_back({itemId, mp3});
        }
        sql::Database& db = GetDatabase();
        if (!db.isOpen()) {
            EXAM_REPORT_ONCE(kUnit, kOp,
                             "recordings not recorded for upload: examination.db is not open");
            break;
        }
        try {
            tavstore::CompanionStore(db).AddUnevaluated({.userId = userId,
                                                         .testId = testId,
                                                         .itemId = itemId,
                                                         .uploadDir = examUuid,
                                                         .filePath = StringUtil::AnsiToUtf8(mp3)});
            // Reached only once the row is stored. The earlier exits and a store error leave 0,
            // and files already copied stay in the backup folder.
            result = 1;
        } catch (const tavstore::StoreError& e) {
            EXAM_REPORT_ONCE(kUnit, kOp,
                             "CExamProtectOSS OnRecordingInfo insetDb Failed : %s; the recording "
                             "is not uploaded",
                             e.message().c_str());
        }
    } while (false);
    EXAM_LOG(kUnit, kOp,
             "录音信息, ID %d, UserName %s, testId %d, testType %d, itemId %s, filePath %s", userId,
             LogText(userName).c_str(), testId, testType, LogText(itemId).c_str(),
             LogText(filePath).c_str());
    return result;
}

int CExamProtectOSS::OnUploadFiles(const std::string& text) {
    constexpr char kOp[] = "CExamProtectOSS::OnUploadFiles";
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, kOp)) return 0;
    const int32_t received = static_cast<int32_t>(json.GetInt("testId"));
    const std::string resultUuid = json.GetString("testResultUUID");
    EXAM_LOG(kUnit, kOp, "文件考试(%d)-------------OnUploadFiles---------", received);
    int32_t userId, testId, testType;
    std::string userName, workDir;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        userId = userId_;
        testId = testId_;
        testType = testType_;
        userName = userName_;
        workDir = workDir_;
    }
    if (received != testId)
        EXAM_LOG(kUnit, kOp, "OnUploadFiles文件考试(%d)与当前考试(%d)不一致", received, testId);
    // The result id names a folder: only a UUID is taken.
    if (!resultUuid.empty() && !IsUuid(resultUuid)) {
        // A malformed id skips the copy but not the rest: the state change and the return value
        // are the same as for an empty id.
        EXAM_LOG(kUnit, kOp, "testResultUUID 无效, id %d, testId %d", userId, testId);
    } else if (!resultUuid.empty()) {
        const std::string source = workDir + "/task_wav_up/" + resultUuid;
        const std::string target = workDir + "/exam_backup/evaluate/" + std::to_string(testId) +
                                   "/" + std::to_string(userId) + "/" + resultUuid;
        FileUtil::CreateDirectories(target);
        // A result of 0 is treated as failure, and no rows are written then.
        if (FileUtil::CopyFolder(source, target) == 0) {
            EXAM_LOG(kUnit, kOp, "上传文件目录复制失败， id %d, testId %d, src %s, to %s", userId,
                     testId, LogText(source).c_str(), LogText(target).c_str());
        } else {
            std::vector<std::string> files;
            // The list is read from the backup and not from the source, so the rows point to the
            // copies. It can also pick up files left there by an earlier message with the same
            // result id.
            ListFilesByExtension(target, files, true, ".mp3");
            EXAM_LOG_TEXT(kUnit, kOp, "复制文件到备份目录------------------B----");
            EXAM_LOG_TEXT(kUnit, kOp, "复制文件到备份目录------------------E----");
            sql::Database& db = GetDatabase();
            if (!db.isOpen() && !files.empty())
                EXAM_REPORT_ONCE(kUnit, kOp,
                                 "recordings not recorded for upload: examination.db is not open");
            if (db.isOpen() && !files.empty()) {
                try {
                    // Collected first and handed over in one call. uploadDir holds the result id
                    // here, whereas OnRecordingInfo stores the exam uuid.
                    std::vector<tavstore::ExamRecording> recordings;
                    for (const std::string& file : files)
                        recordings.push_back({.userId = userId,
                                              .testId = testId,
                                              .uploadDir = resultUuid,
                                              .filePath = StringUtil::AnsiToUtf8(file)});
                    tavstore::CompanionStore(db).AddEvaluated(recordings);
                } catch (const tavstore::StoreError& e) {
                    EXAM_REPORT_ONCE(kUnit, kOp,
                                     "CExamProtectOSS OnUploadFiles insetDb Failed : %s; the "
                                     "result's recordings are not uploaded",
                                     e.message().c_str());
                }
            }
        }
    }
    // Set after the rows are added, so that an uploader acting on the new state can find them. It
    // is set whatever became of the copy, and the handler returns 1 for every message that parses.
    uploader_.SetExamState(CDetectUpload::kEvaluated);
    EXAM_LOG(kUnit, kOp, "上传文件, ID %d, UserName %s, testId %d, testType %d, testResultUUID %s",
             userId, LogText(userName).c_str(), testId, testType, LogText(resultUuid).c_str());
    return 1;
}

// False stands for a closed database or a store error, and the recordings then stay held back.
// True says that the store call went through, not that it found recordings for the uuid.
bool CExamProtectOSS::ExamInterrupt() {
    sql::Database& db = GetDatabase();
    if (!db.isOpen()) return false;
    std::string examUuid;
    {
        // Copied out so that the lock is free during the database call. OnLogout clears examUuid_,
        // which is why it signals the logged-out state before that.
        std::lock_guard<std::mutex> guard(stateLock_);
        examUuid = examUuid_;
    }
    try {
        tavstore::CompanionStore(db).ReleaseUnevaluated(examUuid);
        return true;
    } catch (const tavstore::StoreError& e) {
        EXAM_REPORT_ONCE(kUnit, "CExamProtectOSS::ExamInterrupt",
                         "Failed : %s; held-back recordings are not released for upload",
                         e.message().c_str());
        return false;
    }
}

// This getter and the two below lock for a single value, so two calls in a row may fall on either
// side of a new exam. They must not be called with stateLock_ held.
int32_t CExamProtectOSS::testId() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return testId_;
}
std::string CExamProtectOSS::examUuid() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return examUuid_;
}
size_t CExamProtectOSS::recordingCount() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return recordings_.size();
}

}  // namespace examprotect
