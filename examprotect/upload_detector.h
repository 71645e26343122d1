#pragma once
// What the two upload workers (recordings, evaluation logs) share: the worker thread and its
// wake-up and pass schedule (RunDetectorLoop), the client state, the storage account and the
// client folder with the sub-folders it needs, and the files on their way to object storage
// (waiting, handed to the manager), with the doubling pause after a failed put. A file whose
// put keeps failing is tried again after each pause, without limit, while the worker runs.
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
#include "examprotect/detector_loop.h"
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
    // Marks the file uploaded in the worker's table; false when the mark could not be written.
    virtual bool SetUploaded(const std::string& path) = 0;
    // One pass.
    virtual PassReport RunPass() = 0;

    size_t PendingCount();
    size_t UploadingCount();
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
    // The log line of a put result.
    virtual void LogPutResult(const FileInfo& info, bool success) = 0;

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
    // Adds the files not yet known (waiting, under way, finished but not marked, or finished
    // since `load` began) and wakes the thread.
    void AddPending(const std::map<std::string, FileInfo>& collected, const LoadScope& load);
    // With a complete account: hands every waiting file that is due to the manager.
    void PutDueFiles();
    // The end of a pass: fills in whether the client is gone and, when it is, whether nothing
    // is left (`workLeft`: work of the worker's own still waits). A file waiting for an account
    // this run has not got is no work left: it waits in the database for a later start.
    void EndOfPass(PassReport& report, bool workLeft);
    std::string ClientDir();
    // Milliseconds until the next paused file is due, or -1 when none waits (or no file can be
    // handed over, the account being incomplete).
    int64_t NextDueInMs();
    // The same for the worker's own work (requests), on the thread; -1 when none waits.
    virtual int64_t WorkDueInMs() { return -1; }
    // The idle interval of the worker's loop.
    virtual int64_t IdleMs() const;

    CExamProtect* owner_;
    COSSManager* manager_;
    std::function<int64_t()> now_;

    std::mutex lock_;  // guards the fields below and the worker's own state
    int clientState_ = kClientUnknown;
    OSSAccountInfo account_;
    std::string clientDir_;
    std::map<std::string, FileInfo> pendingFiles_;
    std::map<std::string, FileInfo> uploadingFiles_;
    // Files put (or found gone) whose mark could not be written: not put again by this run.
    std::set<std::string> unmarked_;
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
