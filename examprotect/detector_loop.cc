#include "examprotect/detector_loop.h"

#include <algorithm>
#include <chrono>

#include "examprotect/companion_settings.h"

namespace examprotect {

LoopEnd RunDetectorLoop(const std::atomic<bool>& running, std::mutex& lock,
                        std::condition_variable& wake, bool& wakeSignal, int64_t idleMs,
                        const std::function<int64_t()>& nextDueInMs,
                        const std::function<PassReport()>& runPass) {
    idleMs = std::max<int64_t>(idleMs, kMinPauseMs);
    int failures = 0;  // passes in a row that met an error
    int64_t lastPass = SteadyNowMs();
    int64_t goneSince = -1;  // the pass that first found the client gone
    while (running) {
        const CompanionSettings& settings = CompanionSettings::Get();
        int64_t deadline = lastPass + idleMs;
        const int64_t due = nextDueInMs();
        if (due >= 0) deadline = std::min(deadline, SteadyNowMs() + due);
        // A failed pass is followed by its backoff, also when something falls due sooner; and
        // no timed pass follows the one before sooner than the first backoff: a thing that is
        // due again at once (or that a pass could not take) never makes the loop spin.
        deadline = std::max(deadline, lastPass + settings.BackoffMs(std::max(failures, 1)));
        // The end once the client has gone is kept whatever the backoff.
        if (goneSince >= 0) deadline = std::min(deadline, goneSince + idleMs);
        {
            std::unique_lock<std::mutex> guard(lock);
            while (!wakeSignal && running) {
                const int64_t left = deadline - SteadyNowMs();
                if (left <= 0) break;
                wake.wait_for(guard, std::chrono::milliseconds(std::min<int64_t>(
                                         left, std::max(settings.detectWaitMs, 1))));
            }
            wakeSignal = false;
        }
        if (!running) break;
        const PassReport report = runPass();
        lastPass = SteadyNowMs();
        if (report.done) return LoopEnd::kDone;
        failures = report.failed ? failures + 1 : 0;
        if (!report.clientGone) {
            goneSince = -1;
        } else if (goneSince < 0) {
            goneSince = lastPass;
        } else if (lastPass - goneSince >= idleMs) {
            return LoopEnd::kLeftForNextStart;
        }
    }
    return LoopEnd::kStopped;
}

bool RetrySchedule::Due(const std::string& item, int64_t now) const {
    auto it = items_.find(item);
    return it == items_.end() || it->second.notBefore <= now;
}

int RetrySchedule::Failed(const std::string& item, int64_t now) {
    Entry& entry = items_[item];
    ++entry.failures;
    entry.notBefore = now + CompanionSettings::Get().BackoffMs(entry.failures);
    return entry.failures;
}

int64_t RetrySchedule::NextDueInMs(int64_t now) const {
    int64_t next = -1;
    for (const auto& [item, entry] : items_)
        next = EarlierDue(next, std::max<int64_t>(0, entry.notBefore - now));
    return next;
}

}  // namespace examprotect
