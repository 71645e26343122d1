#pragma once
// The recording-upload mode ("--oss"): follows the pupil's login and exam through the
// client's messages, backs the exam's recordings up and converts them to MP3, records every
// file that must reach object storage, drives its upload detector, and relays each accepted
// message to the score-upload and evaluation-log processes.
#include <mutex>
#include <string>
#include <vector>

#include "examprotect/detect_upload.h"
#include "examprotect/exam_protect.h"

namespace examprotect {

struct RecordingFile {
    std::string itemId;
    std::string mp3Path;
};

class CExamProtectOSS : public CExamProtect {
  public:
    explicit CExamProtectOSS(COSSManager* manager = &COSSManager::GetInstance());
    ~CExamProtectOSS() override;

    bool Initialize() override;
    bool Stop() override;
    bool ExamInterrupt() override;
    int OnMessage(const tav::ExamMessage& message) override;
    int64_t OnCopyData(const tav::CopyData& data) override;

    bool LoadOSSInfo();

    int OnLogin(const std::string& text);
    int OnLogout(const std::string& text);
    int OnExaminationBegin(const std::string& text);
    int OnExaminationFinish(const std::string& text);
    int OnEvaluationFinish(const std::string& text);
    int OnRecordingInfo(const std::string& text);
    int OnUploadFiles(const std::string& text);
    int OnUploadFinish(const std::string& text);
    int OnClientClose();
    int OnClientCrash();
    int OnProcessRestart();

    CDetectUpload& detector() { return detector_; }
    // Copies of the state (tests).
    int32_t userId();
    int32_t testId();
    std::string examUuid();
    std::string workDir();
    size_t recordingCount();

    // The MP3 name of a recording: userId@testId@testType@itemId@<file name>.mp3.
    static std::string Mp3Name(int32_t userId, int32_t testId, int32_t testType,
                               const std::string& itemId, const std::string& fileName);

  private:
    // Shared shape of codes 11, 12 and 103.
    int OnExamEnd(const std::string& text, int examState, const char* operation,
                  const char* mismatch, const char* summary, int result);
    // Parses a message text; logs and answers false when it is not a JSON object.
    bool ParseOrLog(const std::string& text, class JsonObject& json, const char* operation);

    std::mutex stateLock_;  // guards the fields below (the detector's thread reads examUuid_)
    int32_t userId_ = 0;
    std::string userName_;
    std::string loginTime_;
    std::string timestamp_;
    std::string workDir_;
    int32_t testId_ = 0;
    int32_t testType_ = 0;
    int32_t testItemCount_ = 0;
    std::string examUuid_;
    std::vector<RecordingFile> recordings_;
    OSSAccountInfo account_;

    CDetectUpload detector_;
};

}  // namespace examprotect
