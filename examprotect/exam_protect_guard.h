#pragma once
// The guard mode: starts the three workers, starts a watched worker again when its window
// has gone, ending first a worker whose process lives on without its window for longer than
// the grace time (hung). Restarts beyond a bounded number per time window are spaced out
// while the client runs (a worker that dies at once does not turn into a restart storm) and
// given up once it has gone. The guard ends when the recording-upload and the score-upload
// workers have both reported that they are closing, or when no worker runs and no client
// does.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "examprotect/exam_protect.h"

namespace examprotect {

class CExamProtectGuard : public CExamProtect {
  public:
    // Starts one worker: argv and the result pid (or -1). Tests replace it.
    using Launcher = std::function<pid_t(const std::vector<std::string>& argv)>;

    CExamProtectGuard();
    ~CExamProtectGuard() override;

    bool Initialize() override;
    bool Stop() override;
    int OnMessage(const tav::ExamMessage& message) override;
    int64_t OnCopyData(const tav::CopyData&) override { return 0; }
    // On the window thread: a worker's close notice takes effect here (see the .cc).
    void OnQueuedMessage(const tav::ExamMessage& message) override;
    void OnClientProcessEnded() override;

    // Starts the worker of mode 2, 3 or 4 with its switch; false for other modes or a failed start.
    bool StartProtect(int mode);
    int OnProcessClose(int sender, const std::string& text);
    int OnProcessRestart(int sender, const std::string& text);
    // One round of the watch thread: restarts watched workers whose window is missing.
    void WatchOnce();

    bool IsWatched(int mode) const { return mode >= 2 && mode <= 4 && watch_[mode].load(); }
    bool IsWatching() const { return watching_.load(); }
    void SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
    // The executable started for the workers (default: this program).
    void SetWorkerPath(std::string path) { workerPath_ = std::move(path); }

    // The switch of a worker mode ("--oss", "--score", "--evallog"), or nullptr.
    static const char* ModeSwitch(int mode);

  private:
    void WatchThread();
    // Whether another restart of `mode` is allowed now (and counts it when it is).
    bool AllowRestart(int mode, bool clientRunning);
    // Stops watching and ends the guard's process.
    void EndGuard();
    bool LastStartAlive(int mode) const;
    // Ends the worker process of the last start of `mode` (its process group).
    void EndHungWorker(int mode);

    std::atomic<bool> watching_{false};
    std::array<std::atomic<bool>, 5> watch_{};
    std::array<std::atomic<pid_t>, 5> pids_{};
    // Watch thread (and starts): since when each worker's window has been missing, 0 while seen.
    std::array<std::atomic<int64_t>, 5> missingSinceMs_{};
    std::mutex restartLock_;                       // guards restarts_
    std::array<std::deque<int64_t>, 5> restarts_;  // restart times within the window
    Launcher launcher_;
    std::string workerPath_;
    std::mutex watchLock_;
    std::condition_variable watchCv_;
    bool watchSignal_ = false;
    std::thread watchThread_;
};

}  // namespace examprotect
