#pragma once
// What the two upload workers (recordings, evaluation logs) share: the worker thread and its
// wake-up, the client state, the storage account and the client folder with the sub-folders
// it needs, and the files on their way to object storage (waiting, handed to the manager,
// given up for this run), with the doubling pause after a failed put.
//
// `FileInfo` is the worker's record of one file; it has at least `filePath`, `uploadState`
// (0 loaded, 1 handed over, 3 last attempt failed), `failures` and `notBefore` (steady
// milliseconds before which it is not handed over again). The fields are guarded by `lock_`,
// which the worker's own fields share.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "examprotect/client_state.h"
#include "examprotect/oss_manager.h"

namespace examprotect {

class CExamProtect;

template <class FileInfo>
class CUploadDetector : public IOSSPutObjectCallback, public ClientStates {
  public:
    ~CUploadDetector() override;
    CUploadDetector(const CUploadDetector&) = delete;
    CUploadDetector& operator=(const CUploadDetector&) = delete;

    // Ends the thread; after this no put result reaches the worker.
    void Stop();

    void SetClientDir(const std::string& folder);
    void SetOSSInfo(const OSSAccountInfo& account);
    // Stores the state; a change away from "running" wakes the thread for a pass at once.
    virtual void SetClientState(int state);
    int GetClientState();
    // Runs a pass now.
    void Wake();

    void PutObjectResult(std::string key, bool success) override;
    // Marks the file uploaded in the worker's table.
    virtual void SetUploaded(const std::string& path) = 0;
    // One pass; true when the process should end now.
    virtual bool RunPass() = 0;

    size_t PendingCount();
    size_t UploadingCount();
    size_t GivenUpCount();
    // Replaces the clock of the retry pauses (tests).
    void SetClock(std::function<int64_t()> now) { now_ = std::move(now); }

  protected:
    // `unit` and `className` name the worker in its log lines; `folders` are made below the
    // client folder ("/exam_backup", ...).
    CUploadDetector(CExamProtect* owner, COSSManager* manager, const char* unit,
                    const char* className, std::vector<std::string> folders);

    // The client folder and its sub-folders, the put callback, whether the client runs.
    void PrepareCommon(const std::string& clientDir);
    // Starts the thread: BeforeLoop, then passes until the work is done or Stop.
    void StartThread();
    // On the thread before its first pass.
    virtual void BeforeLoop() {}
    // Under lock_: whether the client, should it be gone, went in the middle of its work (it
    // is then marked closed first, and the pass goes on).
    virtual bool InSessionLocked() const = 0;
    // Where a file goes in the bucket.
    virtual void FillPutJob(const FileInfo& info, const std::string& clientDir,
                            OSSPutObjectInfo& job) = 0;
    // The log line of a put result; `giveUp` when the file is left for the next start.
    virtual void LogPutResult(const FileInfo& info, bool success, bool giveUp) = 0;

    // Held while the rows of waiting files are read and added. A file whose upload ends while
    // they are read was read as waiting; AddPending knows it by the scope's mark and skips it,
    // so it is not put a second time.
    class LoadScope {
      public:
        explicit LoadScope(CUploadDetector& detector);
        ~LoadScope();
        LoadScope(const LoadScope&) = delete;
        LoadScope& operator=(const LoadScope&) = delete;
        uint64_t mark() const { return mark_; }

      private:
        CUploadDetector& detector_;
        uint64_t mark_;
    };
    // Adds the files not yet known (waiting, under way, given up, or finished since `load` began)
    // and wakes the thread.
    void AddPending(const std::map<std::string, FileInfo>& collected, const LoadScope& load);
    // With a complete account: hands every waiting file that is due to the manager.
    void PutDueFiles();
    // The end of a pass: true when the client is gone and nothing is left (`workLeft`: work
    // of the worker's own still waits).
    bool ClientGoneAndDone(bool workLeft);
    std::string ClientDir();
    // Milliseconds until the next paused file is due, or -1 when none waits.
    int64_t NextDueInMs();

    CExamProtect* owner_;
    COSSManager* manager_;
    std::function<int64_t()> now_;

    std::mutex lock_;  // guards the fields below and the worker's own state
    int clientState_ = kClientUnknown;
    OSSAccountInfo account_;
    std::string clientDir_;
    std::map<std::string, FileInfo> pendingFiles_;
    std::map<std::string, FileInfo> uploadingFiles_;
    std::set<std::string> givenUp_;
    // Uploads ended (put, or found gone) so far, and while a load is under way the ones that
    // ended during it, with their number.
    uint64_t finished_ = 0;
    int loadsUnderWay_ = 0;
    std::map<std::string, uint64_t> finishedDuringLoads_;

    std::atomic<bool> running_{false};

  private:
    void CreateFolders(const std::string& clientDir);
    void ThreadFunc();

    const char* unit_;
    std::string className_;
    std::vector<std::string> folders_;
    bool wakeSignal_ = false;
    std::condition_variable wakeCv_;
    std::thread thread_;
};

}  // namespace examprotect
