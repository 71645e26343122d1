#pragma once
// The wait-and-pass loop shared by the upload detectors of the worker modes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace examprotect {

// Waits for a wake-up signal, a retry falling due (`nextDueInMs`, negative when none) or the idle
// interval of the settings, then runs one pass. Returns true when a pass reports that all work is
// done, false when `running` was cleared. `wakeSignal` is guarded by `lock`.
bool RunDetectorLoop(const std::atomic<bool>& running, std::mutex& lock,
                     std::condition_variable& wake, bool& wakeSignal,
                     const std::function<int64_t()>& nextDueInMs,
                     const std::function<bool()>& runPass);

}  // namespace examprotect
