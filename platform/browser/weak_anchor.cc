#include "platform/browser/weak_anchor.h"

#include <condition_variable>
#include <mutex>

namespace tav::browser::weak_anchor_detail {

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
};

std::shared_ptr<State> NewState() { return std::make_shared<State>(); }

void MarkReleased(State& state) {
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.released = true;
    }
    state.changed.notify_all();
}

void WaitReleased(State& state) {
    std::unique_lock<std::mutex> lock(state.mutex);
    state.changed.wait(lock, [&state] { return state.released; });
}

}  // namespace tav::browser::weak_anchor_detail
