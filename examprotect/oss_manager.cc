/*
 * Uploads files to object storage one at a time on a single background thread. PutObject stores a
 * job under its key and wakes the thread, which takes all waiting jobs at once, uploads them
 * without holding the queue lock and reports each result to the callback. lock_ guards the queue
 * and the wake flag, callbackLock_ the callback pointer. Shutdown ends the thread, and jobs not
 * yet started are dropped.
 */
#include "examprotect/oss_manager.h"

#include <chrono>
#include <exception>
#include <utility>

#include "common/string_util.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "platform/oss/oss_c_sdk.h"

namespace examprotect {

OSSClient::OSSClient(std::string accessId, std::string accessKey, std::string host)
    : accessId_(std::move(accessId)), accessKey_(std::move(accessKey)), host_(std::move(host)) {}

// Creates each directory level before the file: the parts a and b give the prefixes "a/" and then
// "a/b/". The first failure ends the job, and lastError_ tells why.
bool OSSClient::PutObject(const std::string& bucketName, const std::string& objectDir,
                          const std::string& localFile, const std::string& objectName) {
    // Set up anew for every job: jobs of different accounts may follow each other.
    if (oss_c_sdk_init(accessId_.c_str(), accessKey_.c_str(), host_.c_str()) != 0) {
        lastError_ = oss_c_sdk_last_error();
        return false;
    }
    int status = 200;
    std::string prefix;
    for (const std::string& part : StringUtil::Split(objectDir, "/", false)) {
        prefix += part + "/";
        status = oss_c_sdk_create_directory(bucketName.c_str(), prefix.c_str());
        if (!IsSuccess(status)) {
            lastError_ = oss_c_sdk_last_error();
            return false;
        }
    }
    // Joined without a separator, so objectDir must end in "/": "a/b/" and "x.mp3" make
    // "a/b/x.mp3".
    const std::string objectKey = objectDir + objectName;
    status =
        oss_c_sdk_put_object(bucketName.c_str(), localFile.c_str(), objectKey.c_str(), nullptr, 0);
    if (!IsSuccess(status)) lastError_ = oss_c_sdk_last_error();
    return IsSuccess(status);
}

COSSManager& COSSManager::GetInstance() {
    static COSSManager manager;
    return manager;
}

// The thread starts during construction, so the fields ThreadFunc uses must be declared ahead of
// worker_.
COSSManager::COSSManager() : worker_([this] { ThreadFunc(); }) {}

COSSManager::~COSSManager() { Shutdown(); }

// The worker holds this lock while it calls back. Once this returns, no call to the former
// callback is still running, and it must not be called from inside PutObjectResult.
void COSSManager::SetPutObjectCallback(IOSSPutObjectCallback* callback) {
    std::lock_guard<std::mutex> guard(callbackLock_);
    callback_ = callback;
}

// If the key is still waiting, emplace keeps the first job and ignores the new one. True says
// nothing about the upload, whose outcome comes through the callback.
bool COSSManager::PutObject(const std::string& key, const OSSPutObjectInfo& job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.emplace(key, job);
        wake_ = true;
    }
    wakeCv_.notify_one();
    return true;
}

void COSSManager::Shutdown() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
        // Lets a waiting worker leave at once instead of sleeping out its timeout.
        wake_ = true;
    }
    wakeCv_.notify_one();
    SetPutObjectCallback(nullptr);
    // A thread cannot join itself, and a second Shutdown, as from the destructor, finds nothing
    // left to join.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void COSSManager::ThreadFunc() {
    while (running_) {
        std::map<std::string, OSSPutObjectInfo> batch;
        {
            std::unique_lock<std::mutex> guard(lock_);
            const auto wait = std::chrono::milliseconds(CompanionSettings::Get().ossWaitMs);
            // The flag keeps a wake-up sent while the worker was busy uploading. A timeout only
            // goes round the loop, which checks running_ and reads the wait setting again.
            if (!wakeCv_.wait_for(guard, wait, [this] { return wake_; })) continue;
            wake_ = false;
            if (!running_) break;
            // Jobs added from now on form the next batch. Within a batch the map gives them in key
            // order, not in order of arrival.
            batch.swap(queue_);
        }
        for (auto& [key, job] : batch) {
            if (!running_) break;  // the rest is dropped unanswered: the process is ending
            bool success = false;
            try {
                OSSClient client(job.account.accessId, job.account.accessKey, job.account.host);
                success = client.PutObject(job.account.bucketName, job.objectDir, job.localFile,
                                           job.objectName);
                // The client's error texts never hold the access key.
                if (!success)
                    EXAM_LOG("ExamProtectOSS", "COSSManager::ThreadFunc", "put %s%s failed: %s",
                             job.objectDir.c_str(), job.objectName.c_str(),
                             client.lastError().c_str());
            } catch (const std::exception& e) {
                // Answered as a failure: an unanswered job would stay in flight at its uploader.
                EXAM_LOG("ExamProtectOSS", "COSSManager::ThreadFunc", "put %s%s failed: %s",
                         job.objectDir.c_str(), job.objectName.c_str(), e.what());
                success = false;
            }
            // A pause between two puts, so that the companion never floods the object store.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(CompanionSettings::Get().ossPauseMs));
            // Held through the call, so the callback cannot be removed halfway; PutObjectResult
            // runs on this thread and delays the next upload.
            std::lock_guard<std::mutex> guard(callbackLock_);
            if (callback_ && running_) callback_->PutObjectResult(key, success);
        }
    }
}

}  // namespace examprotect
