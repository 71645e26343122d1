/*
 * Moves files between a waiting map and an uploading map, using one worker thread and the storage
 * manager's thread, which reports the results. A pass hands due files to the manager in
 * PutDueFiles; the answer arrives in PutObjectResult, which either ends the file or returns it to
 * the waiting map with a later due time. lock_ guards both maps, the account and the client state,
 * and is released before calls into the manager or the owner. PrepareCommon registers the result
 * callback, StartThread begins the passes, and Stop ends both.
 */
#include "examprotect/upload_detector.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "common/file_util.h"
#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "examprotect/companion_util.h"
#include "examprotect/detect_upload.h"
#include "examprotect/detector_loop.h"
#include "examprotect/evallog_upload.h"
#include "examprotect/exam_protect.h"

namespace examprotect {

namespace {

// A power of two has one bit set, so clearing its lowest set bit leaves 0: 8 & 7 is 0, but 6 & 5
// is 4. The n > 0 test keeps out 0, which would pass the bit test.
bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

// `unit` is kept as a pointer, so its text must outlive the worker. The thread is not started here
// because ThreadFunc calls virtual methods that the derived class has yet to supply.
template <class FileInfo>
CUploadDetector<FileInfo>::CUploadDetector(CExamProtect* owner, COSSManager* manager,
                                           const char* unit, const char* className,
                                           std::vector<std::string> folders)
    : owner_(owner),
      manager_(manager),
      now_(&SteadyNowMs),
      unit_(unit),
      className_(className),
      folders_(std::move(folders)) {}

template <class FileInfo>
CUploadDetector<FileInfo>::~CUploadDetector() {
    // The derived part is already destroyed here, and a running pass would call its overrides. A
    // derived class therefore has to call Stop in its own destructor; this call then finds no
    // thread left to join.
    Stop();
}

template <class FileInfo>
void CUploadDetector<FileInfo>::CreateFolders(const std::string& clientDir) {
    for (const std::string& sub : folders_) {
        const std::string folder = clientDir + sub;
        if (!FileUtil::IsDirectory(folder)) FileUtil::CreateDirectories(folder);
    }
}

template <class FileInfo>
void CUploadDetector<FileInfo>::PrepareCommon(const std::string& clientDir) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientDir_ = clientDir;
    }
    CreateFolders(clientDir);
    manager_->SetPutObjectCallback(this);
    // Only a running client changes the state. Otherwise clientState_ stays as it was, so
    // EndOfPass does not mistake a client that was never seen for one that has just closed.
    if (owner_->ClientRunning()) {
        std::lock_guard<std::mutex> guard(lock_);
        clientState_ = kClientRunning;
    }
}

template <class FileInfo>
void CUploadDetector<FileInfo>::StartThread() {
    // Set before the thread exists, because ThreadFunc returns at once when it finds running_
    // false.
    running_ = true;
    thread_ = std::thread([this] { ThreadFunc(); });
}

template <class FileInfo>
void CUploadDetector<FileInfo>::Stop() {
    {
        // Both flags change under the lock the loop waits with, so the change cannot fall unseen
        // between its check and its sleep.
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
        wakeSignal_ = true;
    }
    wakeCv_.notify_all();
    // Stop may run on the worker thread itself, which cannot join itself; thread_ then stays
    // joinable for a later Stop from another thread.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // After this no result reaches the worker.
    manager_->SetPutObjectCallback(nullptr);
}

template <class FileInfo>
void CUploadDetector<FileInfo>::Wake() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        wakeSignal_ = true;
    }
    wakeCv_.notify_all();
}

template <class FileInfo>
void CUploadDetector<FileInfo>::SetClientDir(const std::string& folder) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientDir_ = folder;
    }
    CreateFolders(folder);
}

template <class FileInfo>
std::string CUploadDetector<FileInfo>::ClientDir() {
    std::lock_guard<std::mutex> guard(lock_);
    return clientDir_;
}

template <class FileInfo>
void CUploadDetector<FileInfo>::SetOSSInfo(const OSSAccountInfo& account) {
    // This does not wake the worker. Waiting files go out at its next pass, so a caller that wants
    // them sent at once also calls Wake.
    std::lock_guard<std::mutex> guard(lock_);
    account_ = account;
}

template <class FileInfo>
void CUploadDetector<FileInfo>::SetClientState(int state) {
    StoreClientState(lock_, wakeCv_, wakeSignal_, clientState_, state);
}

template <class FileInfo>
int CUploadDetector<FileInfo>::GetClientState() {
    std::lock_guard<std::mutex> guard(lock_);
    return clientState_;
}

template <class FileInfo>
CUploadDetector<FileInfo>::LoadScope::LoadScope(CUploadDetector& detector) : detector_(detector) {
    std::lock_guard<std::mutex> guard(detector_.lock_);
    ++detector_.loadsUnderWay_;
    mark_ = detector_.finished_;
}

template <class FileInfo>
CUploadDetector<FileInfo>::LoadScope::~LoadScope() {
    std::lock_guard<std::mutex> guard(detector_.lock_);
    // Overlapping loads share this record, so it is cleared only when the last one ends; an
    // earlier scope may still have to compare its mark.
    if (--detector_.loadsUnderWay_ == 0) detector_.finishedDuringLoads_.clear();
}

template <class FileInfo>
void CUploadDetector<FileInfo>::AddPending(const std::map<std::string, FileInfo>& collected,
                                           const LoadScope& load) {
    bool added = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [path, info] : collected) {
            if (pendingFiles_.count(path) || uploadingFiles_.count(path) || unmarked_.count(path))
                continue;
            auto finished = finishedDuringLoads_.find(path);
            // With finished_ at 5 when the load began, the mark is 5. A file ending during the
            // load gets number 6 and is skipped, since its row may have been read before it was
            // marked. A load begun afterwards has mark 6 and does not skip it.
            if (finished != finishedDuringLoads_.end() && finished->second > load.mark()) continue;
            pendingFiles_.emplace(path, info);
            added = true;
        }
    }
    // Wake takes lock_ itself, and the mutex is not recursive, so it is called after the block
    // above.
    if (added) Wake();
}

template <class FileInfo>
void CUploadDetector<FileInfo>::PutObjectResult(std::string key, bool success) {
    // The file stays among the uploading ones until its next state is settled, and leaves them
    // in the same step as it joins the pending or given-up ones: a pass never sees it nowhere,
    // which would let a worker end as done while a retry was about to be queued.
    FileInfo info;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = uploadingFiles_.find(key);
        if (it != uploadingFiles_.end()) info = it->second;
    }
    bool retry = false, logLine = true, finished = false, marked = true;
    // A key that is not among the uploading files leaves the path empty: nothing is marked or
    // retried, but the result is still logged.
    if (!info.filePath.empty()) {
        if (success) {
            marked = SetUploaded(info.filePath);
            finished = true;
        } else {
            if (info.uploadState == 1) info.uploadState = 3;
            // A file that no longer exists can never be uploaded, so it is marked and ended like a
            // successful one instead of being retried forever.
            if (!FileUtil::FileExists(info.filePath)) {
                marked = SetUploaded(info.filePath);
                finished = true;
            } else {
                // Tried again after a pause that doubles with each failure, without limit.
                ++info.failures;
                retry = true;
                // A file that keeps failing is logged at its 1st, 2nd, 4th, 8th ... failure.
                logLine = IsPowerOfTwo(info.failures);
                info.notBefore = now_() + CompanionSettings::Get().BackoffMs(info.failures);
            }
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        uploadingFiles_.erase(key);
        if (finished) {
            ++finished_;
            if (loadsUnderWay_ > 0) finishedDuringLoads_[info.filePath] = finished_;
            // Its row still says waiting: this run does not put it again (the next start does).
            if (!marked) unmarked_.insert(info.filePath);
        }
        if (retry) pendingFiles_[info.filePath] = info;
    }
    if (logLine) LogPutResult(info, success);
    // The file is not due yet, so this pass leaves it waiting; its purpose is to make the loop
    // work out its next wait with the new due time.
    if (retry) Wake();
}

template <class FileInfo>
void CUploadDetector<FileInfo>::PutDueFiles() {
    OSSAccountInfo account;
    std::string clientDir;
    std::vector<FileInfo> moved;
    {
        std::lock_guard<std::mutex> guard(lock_);
        account = account_;
        clientDir = clientDir_;
        if (account.IsComplete()) {
            const int64_t now = now_();
            for (auto it = pendingFiles_.begin(); it != pendingFiles_.end();) {
                // A file with notBefore 5000 stays at time 4200 and goes at 5000.
                if (it->second.notBefore > now) {
                    ++it;
                    continue;
                }
                // A path already under way is only dropped from the waiting map, so it is not put
                // twice at the same time.
                if (!uploadingFiles_.count(it->first)) {
                    it->second.uploadState = 1;
                    uploadingFiles_.emplace(it->first, it->second);
                    moved.push_back(it->second);
                }
                it = pendingFiles_.erase(it);
            }
        }
    }
    // The files were entered in uploadingFiles_ before this loop, so even a result that arrives
    // immediately finds its entry.
    for (const FileInfo& info : moved) {
        OSSPutObjectInfo job;
        job.account = account;
        job.localFile = info.filePath;
        FillPutJob(info, clientDir, job);
        manager_->PutObject(info.filePath, job);
    }
}

template <class FileInfo>
void CUploadDetector<FileInfo>::EndOfPass(PassReport& report, bool workLeft) {
    int clientState = 0;
    bool inSession = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientState = clientState_;
        inSession = InSessionLocked();
    }
    if (owner_->ClientRunning()) return;
    // A client that vanished in mid-session is first marked closed, and the pass ends without
    // reporting it gone. The state is then no longer running, so a later pass gets beyond this
    // test.
    if (clientState == kClientRunning && inSession) {
        SetClientState(kClientClosed);
        return;
    }
    report.clientGone = true;
    std::lock_guard<std::mutex> guard(lock_);
    // Two waiting files and no complete account count as nothing left; with a complete account the
    // same two keep the worker going. Files under way count in both cases.
    const bool filesLeft =
        !uploadingFiles_.empty() || (account_.IsComplete() && !pendingFiles_.empty());
    report.done = !filesLeft && !workLeft;
}

template <class FileInfo>
int64_t CUploadDetector<FileInfo>::NextDueInMs() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!account_.IsComplete()) return -1;
    int64_t next = -1;
    // An overdue file gives 0, not a negative wait, because -1 means that nothing waits: notBefore
    // 900 at time 1000 gives 0, and 1600 gives 600.
    const int64_t now = now_();
    for (const auto& [path, info] : pendingFiles_)
        next = EarlierDue(next, std::max<int64_t>(0, info.notBefore - now));
    return next;
}

template <class FileInfo>
int64_t CUploadDetector<FileInfo>::IdleMs() const {
    return CompanionSettings::Get().uploadIdleMs;
}

template <class FileInfo>
void CUploadDetector<FileInfo>::ThreadFunc() {
    try {
        if (!running_) return;
        BeforeLoop();
        Wake();
        const LoopEnd end = RunDetectorLoop(
            running_, lock_, wakeCv_, wakeSignal_, IdleMs(),
            [this] { return EarlierDue(NextDueInMs(), WorkDueInMs()); },
            [this] { return RunPass(); });
        // A requested stop ends only this thread. The other endings go on to announce the close
        // and shut the companion's window.
        if (end == LoopEnd::kStopped) return;
        if (end == LoopEnd::kLeftForNextStart)
            EXAM_LOG(unit_, (className_ + "::ThreadFunc").c_str(),
                     "the client has gone; %zu files waiting, %zu under way: left for the next "
                     "start",
                     PendingCount(), UploadingCount());
        running_ = false;
        owner_->SendToProcess(kCodeProcessClose, kEmptyMessage, kModeGuard);
        owner_->CloseOwnWindow();
    } catch (const std::exception& e) {
        EXAM_LOG(unit_, (className_ + "::ThreadFunc").c_str(), "Failed : %s", e.what());
        // Ends the whole process at once with status 0, without running destructors or exit
        // handlers. An exception leaving the thread function would call std::terminate.
        std::_Exit(0);
    }
}

template <class FileInfo>
size_t CUploadDetector<FileInfo>::PendingCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return pendingFiles_.size();
}

template <class FileInfo>
size_t CUploadDetector<FileInfo>::UploadingCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return uploadingFiles_.size();
}

// The method bodies are in this source file, so a further record type needs its own line here or
// its worker will not link.
template class CUploadDetector<UploadFileInfo>;
template class CUploadDetector<EvalLogFileInfo>;

}  // namespace examprotect
