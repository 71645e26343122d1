#pragma once
// The wait-and-pass loop of the three detectors (recordings, scores, evaluation logs) and the
// retry schedule of the things they send.
//
// When a pass runs: at once on a wake-up signal (a message, a put answered, the client's
// process ended); otherwise at the latest one idle interval after the previous pass, earlier
// when a failed thing falls due again. A pass that met an error is followed by the backoff of
// the settings, doubling while passes keep failing: neither a failure nor a retry that is due
// at once ever makes the loop spin. Once the client is gone the loop ends at the latest one
// idle interval after the pass that first saw it gone, whatever is left: what is left waits
// in the database for the next start. No timed pass follows the previous one sooner than the
// first backoff of the settings.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace examprotect {

// What one pass found.
struct PassReport {
    bool done = false;        // the client is gone and nothing is left: the process may end
    bool failed = false;      // the pass met an error (a database, a request, a search)
    bool clientGone = false;  // the client this worker serves is gone
};

enum class LoopEnd {
    kStopped,          // the running flag was cleared
    kDone,             // a pass found everything done
    kLeftForNextStart  // the client has been gone for an idle interval; work is left
};

// Runs passes until the flag is cleared or the loop ends (see above). `idleMs` is the idle
// interval, `nextDueInMs` the time until the next failed thing may be tried again (negative
// when none waits), read before each wait. `wakeSignal` is guarded by `lock`; the first pass
// runs when it is set.
LoopEnd RunDetectorLoop(const std::atomic<bool>& running, std::mutex& lock,
                        std::condition_variable& wake, bool& wakeSignal, int64_t idleMs,
                        const std::function<int64_t()>& nextDueInMs,
                        const std::function<PassReport()>& runPass);

// The failed things of one kind (requests of rows, score copies, points records) and when each
// may be tried again: after its n-th failure in a row, the settings' backoff for n. A thing
// that succeeds is forgotten. Used by one thread.
class RetrySchedule {
  public:
    // Whether the thing may be tried now (never failed, or its pause is over).
    bool Due(const std::string& item, int64_t now) const;
    // Counts a failure; answers how many in a row.
    int Failed(const std::string& item, int64_t now);
    void Succeeded(const std::string& item) { items_.erase(item); }
    // Milliseconds until the next thing falls due (0 when one is due), -1 when none waits.
    int64_t NextDueInMs(int64_t now) const;
    size_t size() const { return items_.size(); }

  private:
    struct Entry {
        int failures = 0;
        int64_t notBefore = 0;
    };
    std::map<std::string, Entry> items_;
};

// The earlier of two due times (negative: none).
inline int64_t EarlierDue(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

}  // namespace examprotect
