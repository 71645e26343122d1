#pragma once
// The evaluation-log mode ("--evallog"): for every evaluation the client reports it backs up
// the recording as MP3 and the evaluation's data file, records the evaluation in
// exam_evaluationlog, and drives its uploader. It relays nothing: the recording-upload
// process already hands every client message to the score process once.
#include <mutex>
#include <string>

#include "examprotect/evallog_upload.h"
#include "examprotect/exam_protect.h"
#include "examprotect/mode_common.h"

namespace examprotect {

// The fields of one evaluation-log message.
struct EvalLogMessage {
    int32_t userId = 0;
    std::string unitType, unitId, senId, wavFileName, datFileName;
    double score = 0;
    int32_t evalType = 0;
    int32_t spendTime = 0;
    std::string actionType, taskId;
    int32_t evalModel = -1;
    int32_t openEvalType = -1;
    int32_t questionType = -1;
    std::string recordId;
};

class CExamProtectEvalLog : public CUploadMode<CEvalLogUpload> {
  public:
    explicit CExamProtectEvalLog(COSSManager* manager = &COSSManager::GetInstance());
    ~CExamProtectEvalLog() override;

    int OnMessage(const tav::ExamMessage& message) override;
    int64_t OnCopyData(const tav::CopyData&) override { return 0; }

    int OnLogin(const std::string& text);
    int OnLogout(const std::string& text);
    int OnEvalLog(const std::string& text);

    CEvalLogUpload& uploader() { return uploader_; }

    // The action text of an evaluation model (table 1 for name form B, table 2 for form C).
    static std::string ActionName(int32_t evalModel, int table);
    // The MP3 backup name of forms A, B and C; `uuid` and `time` as the handler takes them.
    static std::string Mp3BackupName(const EvalLogMessage& m, const std::string& uuid,
                                     const std::string& time);
    // The data-file backup name.
    static std::string DatBackupName(const EvalLogMessage& m, const std::string& uuid);

  private:
    void StartUploader(const std::string& workDir) override { uploader_.Init(workDir); }

    std::string tavAccessToken_;  // guarded by stateLock_
};

}  // namespace examprotect
