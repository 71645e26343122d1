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
#include "examprotect/mode_common.h"

namespace examprotect {

struct RecordingFile {
    std::string itemId;
    std::string mp3Path;
};

class CExamProtectOSS : public CUploadMode<CDetectUpload> {
  public:
    explicit CExamProtectOSS(COSSManager* manager = &COSSManager::GetInstance());
    ~CExamProtectOSS() override;

    bool ExamInterrupt() override;
    int OnMessage(const tav::ExamMessage& message) override;
    int64_t OnCopyData(const tav::CopyData& data) override;

    int OnLogin(const std::string& text);
    int OnLogout(const std::string& text);
    int OnExaminationBegin(const std::string& text);
    int OnExaminationFinish(const std::string& text);
    int OnEvaluationFinish(const std::string& text);
    int OnRecordingInfo(const std::string& text);
    int OnUploadFiles(const std::string& text);
    int OnUploadFinish(const std::string& text);

    CDetectUpload& detector() { return uploader_; }
    // Copies of the state (tests).
    int32_t testId();
    std::string examUuid();
    size_t recordingCount();

    // The MP3 name of a recording: userId@testId@testType@itemId@<file name>.mp3.
    static std::string Mp3Name(int32_t userId, int32_t testId, int32_t testType,
                               const std::string& itemId, const std::string& fileName);

  private:
    void StartUploader(const std::string& workDir) override { uploader_.Start(workDir); }
    // Shared shape of codes 11, 12 and 103.
    int OnExamEnd(const std::string& text, int examState, const char* operation,
                  const char* mismatch, const char* summary, int result);

    // Guarded by stateLock_ (the detector's thread reads examUuid_).
    int32_t testId_ = 0;
    int32_t testType_ = 0;
    int32_t testItemCount_ = 0;
    std::string examUuid_;
    std::vector<RecordingFile> recordings_;
};

}  // namespace examprotect
