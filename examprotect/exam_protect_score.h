#pragma once
// The score-upload mode ("--score"): follows who is logged in and whether the client runs,
// closed or crashed, and drives its score detector. It relays nothing.
#include <atomic>
#include <mutex>
#include <string>

#include "examprotect/detect_score.h"
#include "examprotect/exam_protect.h"

namespace examprotect {

class CExamProtectScore : public CExamProtect {
  public:
    CExamProtectScore();
    ~CExamProtectScore() override;

    bool Initialize() override;
    bool Stop() override;
    int OnMessage(const tav::ExamMessage& message) override;
    int64_t OnCopyData(const tav::CopyData&) override { return 0; }
    void OnClientProcessEnded() override { detector_.Wake(); }

    int OnLogin(const std::string& text);
    int OnLogout(const std::string& text);
    int OnClientClose();
    int OnClientCrash();
    int OnProcessRestart();

    // Read by the detector's thread.
    int32_t userId() const { return userId_.load(); }
    int32_t lastUserId() const { return lastUserId_.load(); }
    std::string workDir();
    CDetectScore& detector() { return detector_; }

  private:
    std::atomic<int32_t> userId_{0};
    std::atomic<int32_t> lastUserId_{0};
    std::mutex stateLock_;  // guards the texts below
    std::string userName_;
    std::string timestamp_;
    std::string tavAccessToken_;
    std::string loginTime_;
    std::string workDir_;
    CDetectScore detector_;
};

}  // namespace examprotect
