// TavRunner: the upload list of recordings, kept by UploadList.
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/upload_list.h"

// Call takes a pointer to the UploadList method plus its arguments, so these wrappers never touch
// the list directly.
bool TavRunner::LoadResultWavList() { return uploads_.Call(&UploadList::LoadResultWavList); }

// Shares SaveTaskWavs with TaskWavSaveEx; only the last argument differs, false here and true
// there.
bool TavRunner::TaskWavSave(const std::string& resultUuid, int32_t flag,
                            const std::string& sendData) {
    return uploads_.Call(&UploadList::SaveTaskWavs, resultUuid, flag, sendData, false);
}

bool TavRunner::TaskWavSaveEx(const std::string& resultUuid, int32_t flag,
                              const std::string& sendData) {
    return uploads_.Call(&UploadList::SaveTaskWavs, resultUuid, flag, sendData, true);
}

bool TavRunner::HasUploadJobs() { return uploads_.Call(&UploadList::HasUploadJobs); }

bool TavRunner::HasUploadJobsJson(std::string& progress) {
    return uploads_.Call(&UploadList::HasUploadJobsJson, progress);
}

// The plain form of NextUploadResultWav: it passes upload id 0 and false, while
// GetNextUploadResultWavJson passes the caller's id and true. A change to that one method
// therefore reaches both.
std::string TavRunner::GetNextUploadResultWav(const std::string& preFinishedResultWav) {
    return uploads_.Call(&UploadList::NextUploadResultWav, 0, preFinishedResultWav, false);
}

std::string TavRunner::GetNextUploadResultWavJson(int32_t uploadId,
                                                  const std::string& preFinishedResultWav) {
    return uploads_.Call(&UploadList::NextUploadResultWav, uploadId, preFinishedResultWav, true);
}

std::string TavRunner::GetTaskUploadStatus(int objId) {
    return uploads_.Call(&UploadList::GetTaskUploadStatus, objId);
}
