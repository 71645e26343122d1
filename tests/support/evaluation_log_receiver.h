#pragma once
// Stands in for the exam companion's window in tests of the evaluation units: keeps the texts of
// the evaluation logs (message 110) that arrive.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "tests/support/companion_scope.h"

namespace tavtest {

class EvaluationLogReceiver {
  public:
    EvaluationLogReceiver() {
        window_ = tav::LocalWindow::Create(
            "TAVEXAMPROTECTEDU", "TavExamProtectEdu-OSS",
            [this](const tav::CopyData& data) -> int64_t {
                auto message = tav::ReadExamMessage(std::string(data.bytes));
                std::lock_guard<std::mutex> lock(mutex_);
                if (message && message->code == 110) texts_.push_back(message->text);
                arrived_.notify_all();
                return 0;
            },
            nullptr, CompanionWindowOptions());
    }
    bool ok() const { return window_ != nullptr; }
    // The texts once `count` have arrived, or what arrived within the limit.
    std::vector<std::string> WaitFor(size_t count,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, limit, [&] { return texts_.size() >= count; });
        return texts_;
    }
    // What arrived so far, after a short wait for stragglers.
    std::vector<std::string> Settled() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> texts_;
    std::unique_ptr<tav::LocalWindow> window_;
};

}  // namespace tavtest
