#pragma once
// What every companion process watches besides its own work, on one thread:
// - the client's process (the client of the companion's data folder, FolderClientPid): its
//   end is seen at once through the process itself (a pidfd), not at the next look for its
//   window, so that the workers finish and the guard ends within moments of the client;
// - the other companion processes: while the client runs, a worker starts the guard again
//   when it has gone (killed, crashed), so that the guard in turn keeps the workers running.
//   Of the workers only the first one alive (recording upload, then score upload, then
//   evaluation log) does so, so that one guard is started, not three.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/ipc/unique_fd.h"

namespace examprotect {

class CompanionWatch {
  public:
    // `onClientEnded` runs on the watch thread when the client's process has ended. The
    // companion serves the data folder `programDir` (without its trailing "/"), whose key is
    // `scope`.
    CompanionWatch(int mode, std::string programDir, std::string scope,
                   std::function<void()> onClientEnded);
    ~CompanionWatch();
    CompanionWatch(const CompanionWatch&) = delete;
    CompanionWatch& operator=(const CompanionWatch&) = delete;

    void Start();
    // Ends the watch thread and waits for it.
    void Stop();

    // One look at the guard (workers only): starts it again when the client runs, the guard's
    // window is missing and no worker before this one is alive. True when a start was made.
    bool KeepGuard();

  private:
    void Run();

    const int mode_;
    const std::string programDir_;
    const std::string scope_;
    std::function<void()> onClientEnded_;
    std::atomic<bool> running_{false};
    tav::UniqueFd wake_;  // eventfd that ends the thread
    std::thread thread_;
};

}  // namespace examprotect
