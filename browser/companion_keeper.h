#pragma once
// The companion while the client runs. The client starts it once at start; after that the
// companion keeps itself going (its guard restarts the workers, a worker restarts the guard),
// except when all its processes go at once (killed together, a crash of the whole session):
// then nothing of it is left to start the rest. The keeper watches the guard's window and
// starts the companion again when the guard has been missing for a while (long enough for a
// worker to bring it back) or nothing of the companion answers at all. A companion that cannot
// start is tried again with a growing pause, so it never spins.
//
// Threads: Start and Stop on one thread (the program entry); the watch runs on its own thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tavclient {

class CompanionKeeper {
  public:
    struct Options {
        // Starts the companion (its guard); false when it could not be started.
        std::function<bool()> start;
        // Whether the guard's window answers, and whether any window of the companion does.
        std::function<bool()> guard_alive;
        std::function<bool()> any_alive;
        // How often the guard is looked for.
        std::chrono::milliseconds interval{2000};
        // How long a guard may be missing while workers live (they start it again within a few
        // seconds), and how long a companion just started has to show its guard.
        std::chrono::milliseconds grace{10000};
        // The pauses between starts that did not bring a guard up: the first, doubled up to the
        // longest.
        std::chrono::milliseconds first_pause{2000};
        std::chrono::milliseconds longest_pause{60000};
        // Told of each start after the first (for the log).
        std::function<void(int restarts)> restarted;
    };

    explicit CompanionKeeper(Options options);
    ~CompanionKeeper();
    CompanionKeeper(const CompanionKeeper&) = delete;
    CompanionKeeper& operator=(const CompanionKeeper&) = delete;

    // Starts the companion and the watch.
    void Start();
    // Ends the watch and waits for it; the companion itself is left to end with the client.
    void Stop();
    // How often the companion was started again (tests and diagnostics).
    int restarts() const;

  private:
    using Clock = std::chrono::steady_clock;
    void Run();
    // One look; the lock is not held.
    void Look(Clock::time_point now);

    const Options options_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
    // Used by the watch thread only, after Start.
    Clock::time_point last_start_{};
    Clock::time_point missing_since_{};
    bool missing_ = false;
    bool seen_since_start_ = false;
    std::chrono::milliseconds pause_{0};
    int restarts_ = 0;  // guarded by lock_
};

}  // namespace tavclient
