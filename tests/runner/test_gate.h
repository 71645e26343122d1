#pragma once
// A gate that holds the tasks entering it until the test opens it; every wait is bounded.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace runnertest {

class Gate {
  public:
    void Enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++inside_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }
    // True once `count` tasks have entered (false after ten seconds).
    bool WaitInside(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return inside_ >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    bool open_ = false;
};

}  // namespace runnertest
