#include "examprotect/detector_loop.h"

#include <algorithm>
#include <chrono>

#include "examprotect/companion_settings.h"

namespace examprotect {

bool RunDetectorLoop(const std::atomic<bool>& running, std::mutex& lock,
                     std::condition_variable& wake, bool& wakeSignal,
                     const std::function<int64_t()>& nextDueInMs,
                     const std::function<bool()>& runPass) {
    int64_t idle = 0;
    while (running) {
        const CompanionSettings& settings = CompanionSettings::Get();
        int64_t wait = settings.detectWaitMs;
        const int64_t due = nextDueInMs();
        if (due >= 0 && due < wait) wait = std::max<int64_t>(due, 1);
        bool signalled = false;
        {
            std::unique_lock<std::mutex> guard(lock);
            signalled =
                wake.wait_for(guard, std::chrono::milliseconds(wait), [&] { return wakeSignal; });
            wakeSignal = false;
        }
        if (!running) break;
        if (!signalled) {
            idle += wait;
            const bool retryDue = due >= 0 && due <= wait;
            if (idle < settings.uploadIdleMs && !retryDue) continue;
        }
        idle = 0;
        if (runPass()) return true;
    }
    return false;
}

}  // namespace examprotect
