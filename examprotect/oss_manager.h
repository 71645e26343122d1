#pragma once
// The companion's one road to object storage: a queue of put jobs per process, worked by one
// thread that uploads each file through the object-storage client calls and reports every
// result to the registered callback.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace examprotect {

struct OSSAccountInfo {
    std::string accessId;
    std::string accessKey;  // a secret: never logged
    std::string host;
    std::string bucketName;
    bool IsComplete() const {
        return !accessId.empty() && !accessKey.empty() && !host.empty() && !bucketName.empty();
    }
};

struct OSSPutObjectInfo {
    OSSAccountInfo account;
    std::string objectDir;   // empty, or names each followed by "/"
    std::string localFile;   // system code page
    std::string objectName;  // the name inside objectDir
};

class IOSSPutObjectCallback {
  public:
    // The answer for one job, on the manager's thread; `key` as the job was queued.
    virtual void PutObjectResult(std::string key, bool success) = 0;
    virtual ~IOSSPutObjectCallback() = default;
};

// One job turned into the client library's calls: set-up, one folder call per level of the
// object folder, then the put.
class OSSClient {
  public:
    OSSClient(std::string accessId, std::string accessKey, std::string host);
    bool PutObject(const std::string& bucketName, const std::string& objectDir,
                   const std::string& localFile, const std::string& objectName);

    // The client library's text of the last failure ("" after success).
    const std::string& lastError() const { return lastError_; }
    // A status of the client library counts as success from 200 to 299.
    static bool IsSuccess(int status) { return status >= 200 && status <= 299; }

  private:
    std::string accessId_;
    std::string accessKey_;
    std::string host_;
    std::string lastError_;
};

class COSSManager {
  public:
    // The process's manager, made (and its worker started) on first use.
    static COSSManager& GetInstance();

    COSSManager();
    // Stops and joins the worker.
    virtual ~COSSManager();
    COSSManager(const COSSManager&) = delete;
    COSSManager& operator=(const COSSManager&) = delete;

    // Replaces the receiver of results. Waits while a result is being delivered, so after
    // SetPutObjectCallback(nullptr) the old receiver is never called again.
    void SetPutObjectCallback(IOSSPutObjectCallback* callback);
    // Queues a job under `key`; a key already queued keeps its first job. Always true.
    bool PutObject(const std::string& key, const OSSPutObjectInfo& job);
    // Stops the worker and waits for it: queued jobs are dropped, no result follows.
    void Shutdown();
    bool IsRunning() const { return running_.load(); }

  private:
    void ThreadFunc();

    std::atomic<bool> running_{true};
    std::mutex lock_;  // guards queue_ and wake_
    std::condition_variable wakeCv_;
    bool wake_ = false;
    std::map<std::string, OSSPutObjectInfo> queue_;
    std::mutex callbackLock_;  // held while a result is delivered
    IOSSPutObjectCallback* callback_ = nullptr;
    std::thread worker_;
};

}  // namespace examprotect
