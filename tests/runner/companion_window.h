#pragma once
// A stand-in for the window of the exam-protection companion's object-storage process: it
// keeps every copy-data record it receives, and the test waits for them.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "tests/support/companion_scope.h"

namespace runnertest {

struct CompanionRecord {
    uint64_t dwData;
    std::string bytes;
};

// Stands in for the companion's object-storage process window.
class Companion {
  public:
    Companion() {
        window_ = tav::LocalWindow::Create(
            "TAVEXAMPROTECTEDU", "TavExamProtectEdu-OSS",
            [this](const tav::CopyData& data) -> int64_t {
                std::lock_guard<std::mutex> lock(mutex_);
                records_.push_back({data.dw_data, std::string(data.bytes)});
                arrived_.notify_all();
                return 0;
            },
            &error_, tavtest::CompanionWindowOptions());
    }
    bool ok() const { return window_ != nullptr; }
    const std::string& error() const { return error_; }
    // Waits (at most 10 s) for `count` records and answers those received.
    std::vector<CompanionRecord> WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return records_.size() >= count; });
        return records_;
    }
    // Waits (at most 10 s) for `count` messages of `code` and answers the texts of those
    // received; records of other codes are passed over.
    std::vector<std::string> WaitForTexts(int32_t code, size_t count) {
        std::vector<std::string> texts;
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
            texts.clear();
            for (const CompanionRecord& record : records_) {
                auto message = tav::ReadExamMessage(record.bytes);
                if (message && message->code == code) texts.push_back(message->text);
            }
            return texts.size() >= count;
        });
        return texts;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<CompanionRecord> records_;
    std::string error_;
    std::unique_ptr<tav::LocalWindow> window_;
};

inline int32_t Int32At(const std::string& bytes, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

}  // namespace runnertest
