#pragma once
// CEvalLogUpload, the worker of the evaluation-log mode: it puts each row's backup files of
// exam_evaluationlog into object storage ("debugData/" + file name), sends each row's debug
// data and evaluation log to the server, and ends its process when the client is gone and
// nothing is left. Failed puts pause with a doubling wait; a file, or a request of a row,
// that keeps failing is left for the next start after the configured number of attempts.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "examprotect/oss_manager.h"

namespace examprotect {

class CExamProtect;

struct EvalLogFileInfo {
    std::string filePath;     // system code page; the table holds UTF-8
    int32_t uploadState = 0;  // 0 loaded, 1 handed over, 3 last attempt failed
    int failures = 0;
    int64_t notBefore = 0;
};

class CEvalLogUpload : public IOSSPutObjectCallback {
  public:
    enum ClientState {
        kClientUnknown = 0,
        kClientRunning = 1,
        kClientClosed = 2,
        kClientCrashed = 3
    };

    CEvalLogUpload(CExamProtect* owner, COSSManager* manager);
    ~CEvalLogUpload() override;
    CEvalLogUpload(const CEvalLogUpload&) = delete;
    CEvalLogUpload& operator=(const CEvalLogUpload&) = delete;

    bool Init(const std::string& folder);
    // Init without the thread (tests run passes by hand).
    bool Prepare(const std::string& folder);
    void Stop();

    void SetClientDir(const std::string& folder);
    void SetOSSInfo(const OSSAccountInfo& account);
    void SetLoginState(int state);
    void SetClientState(int state);
    int GetClientState();

    void PutObjectResult(std::string key, bool success) override;

    void LoadUploadFile();
    void SetUploaded(const std::string& path);
    // Sends the requests of the unfinished rows; true when one of them failed.
    bool UploadEvaluationLog();
    // One pass; true when the process should end now.
    bool RunPass();

    size_t PendingCount();
    size_t UploadingCount();
    const std::string& osName() const { return osName_; }
    void SetClock(std::function<int64_t()> now) { now_ = std::move(now); }

  private:
    void CreateFolders(const std::string& folder);
    void ThreadFunc();
    void Wake();
    int64_t NextDueInMs();
    bool CountFailure(const std::string& item);
    bool GivenUp(const std::string& item);

    CExamProtect* owner_;
    COSSManager* manager_;
    std::function<int64_t()> now_;
    std::string osName_;
    std::string osDescription_;  // DES-hex

    std::mutex lock_;  // guards the fields below up to failures_
    int loginState_ = 0;
    int clientState_ = kClientUnknown;
    OSSAccountInfo account_;
    std::string clientDir_;
    std::map<std::string, EvalLogFileInfo> pendingFiles_;
    std::map<std::string, EvalLogFileInfo> uploadingFiles_;
    std::set<std::string> givenUp_;
    std::map<std::string, int> failures_;
    bool wakeSignal_ = false;
    std::condition_variable wakeCv_;

    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace examprotect
