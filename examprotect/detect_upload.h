#pragma once
// CDetectUpload, the worker of the recording-upload mode: it loads the files waiting in
// examination.db (isUploaded 1 in exam_evaluate, exam_notevaluate and exam_found), finds MP3
// files the client left behind without telling, hands each file to the object-storage
// manager, marks uploaded files, follows the exam and client states, and ends its process
// when the client is gone and nothing is left.
//
// A failed put is tried again after a pause that doubles with each failure, without limit
// while the process runs; once the client has gone, what is still waiting after the idle
// interval is left for the next start of the process.
#include <atomic>
#include <cstdint>
#include <string>

#include "examprotect/upload_detector.h"

namespace examprotect {

struct UploadFileInfo {
    int32_t userId = 0;
    int32_t testId = 0;
    std::string itemId;
    std::string fileUploadDir;
    std::string filePath;     // system code page; the database holds UTF-8
    int32_t fileType = 0;     // 1 exam_evaluate, 2 exam_notevaluate, 3 exam_found
    int32_t uploadState = 0;  // 0 loaded, 1 handed over, 3 last attempt failed
    int failures = 0;
    int64_t notBefore = 0;  // steady milliseconds before which it is not handed over again
};

class CDetectUpload : public CUploadDetector<UploadFileInfo> {
  public:
    // Exam states reported by the mode.
    enum ExamState {
        kLoggedOut = 1,
        kLoggedIn = 2,
        kExamBegun = 3,
        kExamFinished = 4,
        kEvaluated = 5,
        kUploaded = 6
    };

    // `owner` gives the database, the key-value store, ExamInterrupt and the messages.
    CDetectUpload(CExamProtect* owner, COSSManager* manager);
    ~CDetectUpload() override;

    // Folders, callback registration, first-start key, client state, thread.
    bool Start(const std::string& clientDir);
    // Starts only the first part (no thread): tests drive passes by hand.
    bool Prepare(const std::string& clientDir);

    void SetExamState(int state);
    void SetClientState(int state) override;
    int GetExamState();

    // Records MP3 files of `folder` (and below) that no table knows; false on a database error.
    bool DetectUploadFiles(const std::string& folder, const std::string& extension);
    // Loads the waiting rows into the pending map; false on a database error.
    bool LoadUploadFile();
    // Marks every row of the path uploaded.
    bool SetUploaded(const std::string& path) override;
    // The first scan of the thread.
    void FirstScan();
    PassReport RunPass() override;

    // Where a file goes in the bucket: folder ("a/b/") and object name.
    static void ObjectLocation(const UploadFileInfo& info, const std::string& clientDir,
                               std::string& objectDir, std::string& objectName);

    bool FirstDetect() const { return firstDetect_.load(); }

  private:
    void ReleaseAndRescan();
    void BeforeLoop() override { FirstScan(); }
    bool InSessionLocked() const override;
    void FillPutJob(const UploadFileInfo& info, const std::string& clientDir,
                    OSSPutObjectInfo& job) override;
    void LogPutResult(const UploadFileInfo& info, bool success) override;

    int examState_ = 0;  // guarded by lock_
    std::atomic<bool> firstDetect_{false};
};

}  // namespace examprotect
