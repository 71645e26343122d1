#pragma once
// CEvalLogUpload, the worker of the evaluation-log mode: it puts each row's backup files of
// exam_evaluationlog into object storage ("debugData/" + file name), sends each row's debug
// data and evaluation log to the server, and ends its process when the client is gone and
// nothing is left (or, whatever is left, one idle interval after the client went). A failed
// put or request is tried again after a pause that doubles with each failure, without limit
// while the worker runs. Without a configured server the requests wait for a start that has
// one.
#include <map>
#include <set>
#include <string>

#include "database/stores/companion_store.h"
#include "examprotect/detector_loop.h"
#include "examprotect/httpclient_requests.h"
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

    // False on a database error.
    bool LoadUploadFile();
    bool SetUploaded(const std::string& path) override;
    // What the requests of a pass came to.
    struct Requests {
        bool failed = false;  // a request failed, or the rows could not be read
        bool left = false;    // a request that this run can still send waits
    };
    // Sends the requests of the unfinished rows that are due.
    Requests UploadEvaluationLog();
    PassReport RunPass() override;

    const std::string& osName() const { return osName_; }

  private:
    bool InSessionLocked() const override { return loginState_ > 1; }
    void FillPutJob(const EvalLogFileInfo& info, const std::string& clientDir,
                    OSSPutObjectInfo& job) override;
    void LogPutResult(const EvalLogFileInfo& info, bool success) override;
    int64_t WorkDueInMs() override { return retries_.NextDueInMs(now_()); }
    // One request of a row (`item` "debug:<id>" or "log:<id>"), when it is due; its mark
    // written when the server took it.
    void SendRequest(const std::string& item, httpclient_jsonreply& request, int64_t rowId,
                     tavstore::EvalLogMark mark, tavstore::CompanionStore& store,
                     Requests& requests);

    std::string osName_;
    std::string osDescription_;  // DES-hex

    // Guarded by lock_.
    int loginState_ = 0;
    // Used by the passes only (the uploader's thread).
    RetrySchedule retries_;
    // Requests the server took whose mark could not be written: not sent again by this run.
    std::set<std::string> sentUnmarked_;
};

}  // namespace examprotect
