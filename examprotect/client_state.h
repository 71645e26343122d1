#pragma once
// The client's state as the worker threads of the companion follow it.
#include <condition_variable>
#include <mutex>

namespace examprotect {

struct ClientStates {
    enum ClientState {
        kClientUnknown = 0,
        kClientRunning = 1,
        kClientClosed = 2,
        kClientCrashed = 3
    };
};

// Stores a detector's new client state; a change away from "running" wakes the detector's
// thread, which looks again at once. `lock` guards `current` and `wakeSignal`.
inline void StoreClientState(std::mutex& lock, std::condition_variable& wake, bool& wakeSignal,
                             int& current, int state) {
    bool leaving = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        leaving = current == ClientStates::kClientRunning && state != ClientStates::kClientRunning;
        current = state;
        if (leaving) wakeSignal = true;
    }
    if (leaving) wake.notify_all();
}

}  // namespace examprotect
