#pragma once
// The messages the program's logger gives out (its debug output) while the object lives.
#include <mutex>
#include <string>

#include "common/log_helper.h"

namespace tavtest {

class LogCapture {
  public:
    LogCapture() {
        CLogHelper::Instance().SetDebugOutput([this](const std::string& text) {
            std::lock_guard<std::mutex> guard(lock_);
            text_ += text + "\n";
        });
    }
    ~LogCapture() { CLogHelper::Instance().SetDebugOutput(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // What was logged so far (the logger's queue written out first).
    std::string text() {
        CLogHelper::Instance().Flush();
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }

  private:
    std::mutex lock_;
    std::string text_;
};

}  // namespace tavtest
