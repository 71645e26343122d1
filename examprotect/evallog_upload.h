#pragma once
// CEvalLogUpload, the worker of the evaluation-log mode: it puts each row's backup files of
// exam_evaluationlog into object storage ("debugData/" + file name), sends each row's debug
// data and evaluation log to the server, and ends its process when the client is gone and
// nothing is left. Failed puts pause with a doubling wait; a file, or a request of a row,
// that keeps failing is left for the next start after the configured number of attempts.
#include <map>
#include <string>

#include "examprotect/upload_detector.h"

namespace examprotect {

struct EvalLogFileInfo {
    std::string filePath;     // system code page; the table holds UTF-8
    int32_t uploadState = 0;  // 0 loaded, 1 handed over, 3 last attempt failed
    int failures = 0;
    int64_t notBefore = 0;
};

class CEvalLogUpload : public CUploadDetector<EvalLogFileInfo> {
  public:
    CEvalLogUpload(CExamProtect* owner, COSSManager* manager);
    ~CEvalLogUpload() override;

    bool Init(const std::string& folder);
    // Init without the thread (tests run passes by hand).
    bool Prepare(const std::string& folder);

    void SetLoginState(int state);

    void LoadUploadFile();
    void SetUploaded(const std::string& path) override;
    // Sends the requests of the unfinished rows; true when one of them failed.
    bool UploadEvaluationLog();
    // One pass; true when the process should end now.
    bool RunPass() override;

    const std::string& osName() const { return osName_; }

  private:
    bool InSessionLocked() const override { return loginState_ > 1; }
    void FillPutJob(const EvalLogFileInfo& info, const std::string& clientDir,
                    OSSPutObjectInfo& job) override;
    void LogPutResult(const EvalLogFileInfo& info, bool success, bool giveUp) override;
    bool CountFailure(const std::string& item);
    bool GivenUp(const std::string& item);

    std::string osName_;
    std::string osDescription_;  // DES-hex

    // Guarded by lock_.
    int loginState_ = 0;
    std::map<std::string, int> failures_;
};

}  // namespace examprotect
