/*
 * Keeps the login of an upload mode and passes its storage keys and client folder to the uploader.
 * At start the last stored login is read from the database and decrypted, the uploader gets the
 * keys, and only then does its thread start. The login fields are shared between threads under
 * stateLock_, which is not recursive, so methods that take it must be called without it.
 */
#include "examprotect/mode_common.h"

#include <algorithm>
#include <optional>

#include "common/des_cipher.h"
#include "database/stores/companion_store.h"
#include "examprotect/detect_upload.h"
#include "examprotect/evallog_upload.h"

namespace examprotect {

// Only the length of a bad text is logged, never its content, since a login message carries
// storage keys.
bool ParseMessage(const std::string& text, JsonObject& json, const char* unit,
                  const char* operation) {
    if (json.Parse(text)) return true;
    EXAM_LOG(unit, operation, "JSON 解析失败, %zu bytes", text.size());
    return false;
}

std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The keys are taken as they stand in the message, while those read back from the database have to
// be decrypted in LoadOSSInfo.
OSSAccountInfo AccountFromLogin(const JsonObject& json) {
    OSSAccountInfo account;
    account.accessId = json.GetString("accessId");
    account.accessKey = json.GetString("accessKey");
    account.host = json.GetString("host");
    account.bucketName = json.GetString("bucketName");
    return account;
}

// A missing login does not stop the start: the uploader runs without stored keys and the answer is
// still true. InitDB has to come before LoadOSSInfo, which reads the database.
template <class Uploader>
bool CUploadMode<Uploader>::Initialize() {
    CExamProtect::Initialize();
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        workDir_ = programDir();
    }
    InitDB();
    if (LoadOSSInfo()) {
        std::lock_guard<std::mutex> guard(stateLock_);
        uploader_.SetOSSInfo(account_);
    } else {
        std::lock_guard<std::mutex> guard(stateLock_);
        userId_ = 0;
        userName_.clear();
        loginTime_.clear();
    }
    // No lock is held here, because workDir() takes stateLock_ itself.
    StartUploader(workDir());
    std::lock_guard<std::mutex> guard(stateLock_);
    EXAM_LOG(unit_, Op("Initialize").c_str(), "程序启动加载信息 %d, %s, %s", userId_,
             LogText(userName_).c_str(), LogText(loginTime_).c_str());
    return true;
}

template <class Uploader>
bool CUploadMode<Uploader>::Stop() {
    CExamProtect::Stop();
    uploader_.Stop();
    return true;
}

// False when the database is closed, holds no login or fails to read; the fields then keep their
// values and Initialize clears the user.
template <class Uploader>
bool CUploadMode<Uploader>::LoadOSSInfo() {
    sql::Database& db = GetDatabase();
    if (!db.isOpen()) return false;
    try {
        const std::optional<tavstore::CompanionLogin> login =
            tavstore::CompanionStore(db).LatestLogin();
        if (!login) return false;
        // Locked only after the query, so other threads never wait for the database.
        std::lock_guard<std::mutex> guard(stateLock_);
        userId_ = static_cast<int32_t>(login->userId);
        userName_ = login->userName;
        loginTime_ = login->loginTime;
        account_.accessId = DesCipher::DecryptFromHex(login->accessId);
        account_.accessKey = DesCipher::DecryptFromHex(login->accessKey);
        account_.host = DesCipher::DecryptFromHex(login->host);
        account_.bucketName = DesCipher::DecryptFromHex(login->bucketName);
        return true;
    } catch (const tavstore::StoreError& e) {
        EXAM_LOG_ONCE(unit_, Op("LoadOSSInfo").c_str(), "Failed : %s", e.message().c_str());
        return false;
    }
}

template <class Uploader>
std::string CUploadMode<Uploader>::TakeClientFolder(const std::string& received,
                                                    const char* operation) {
    // The data folder is taken in its canonical form, so later paths are checked against it.
    if (std::optional<std::string> folder = CanonicalFolder(Slashes(received))) {
        // Backslashes were turned first, so "D:\data" is looked up as "D:/data". When the folder
        // is refused, the uploader is not told of the fallback.
        if (*folder != programDir()) uploader_.SetClientDir(*folder);
        return *folder;
    }
    EXAM_LOG(unit_, operation, "用户登录 客户端目录异常 %s, 重置为 %s", LogText(received).c_str(),
             LogText(programDir()).c_str());
    return programDir();
}

template <class Uploader>
int32_t CUploadMode<Uploader>::userId() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return userId_;
}

template <class Uploader>
std::string CUploadMode<Uploader>::workDir() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return workDir_;
}

// The method bodies are visible only in this source file, so an uploader of another type needs its
// own line here or the program will not link.
template class CUploadMode<CDetectUpload>;
template class CUploadMode<CEvalLogUpload>;

}  // namespace examprotect
