// TavRunner: the job queues and the HTTP-handle pools, kept by RunnerQueues. Each post builds
// its queue's record and hands it over.
#include "tavurin/runner/runner_queues.h"
#include "tavurin/runner/tav_runner.h"

namespace {

using Queue = RunnerQueues::Queue;

// Lets a post name only its record type. The reply name and the browser go in through this
// factory, which is why the posts below fill in nothing but their own fields.
template <typename Record>
std::shared_ptr<Record> MakeRecord(const std::string& replyName, tav::browser::BrowserPtr browser) {
    return RunnerQueues::MakeRecord<Record>(replyName, std::move(browser));
}

}  // namespace

// --- Posting -------------------------------------------------------------------------------

bool TavRunner::PostUploadJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                              JobTask task, int32_t userId, const std::string& resultUuid,
                              const std::wstring& uploadItem, const std::string& filePath,
                              int32_t uploadId) {
    // The record is filled completely before Post, because the pointer is moved into the queue
    // there and must not be used afterwards. The other posts that build a record keep the same
    // order.
    auto job = MakeRecord<UploadJob>(replyName, std::move(browser));
    job->userId = userId;
    job->resultUuid = resultUuid;
    job->filePath = filePath;
    job->uploadItem = uploadItem;
    job->uploadId = uploadId;
    return queues_->Post(Queue::kUpload, std::move(job), std::move(task));
}

bool TavRunner::PostPackageDownloadJob(const std::string& replyName,
                                       tav::browser::BrowserPtr browser, JobTask task,
                                       int32_t unitType, int32_t unitId,
                                       const std::string& remotePath, const std::string& parasExt) {
    auto job = MakeRecord<UnitJob>(replyName, std::move(browser));
    // UnitJob has general field names, so the order is a rule of this queue: unitType 3 and unitId
    // 120 are stored as param1 = 3 and param2 = 120. Code that reads the record through
    // FindPackageDownloadJob must read them in that order.
    job->param1 = unitType;
    job->param2 = unitId;
    job->text1 = remotePath;
    job->text2 = parasExt;
    return queues_->Post(Queue::kPackageDownload, std::move(job), std::move(task));
}

bool TavRunner::PostEvalJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                            JobTask task, int32_t param1, int32_t param2, const std::string& text1,
                            const std::string& text2) {
    // Uses the same record type as a package download but goes to the evaluation queue; here the
    // two numbers and two texts keep the meaning the caller gives them.
    auto job = MakeRecord<UnitJob>(replyName, std::move(browser));
    job->param1 = param1;
    job->param2 = param2;
    job->text1 = text1;
    job->text2 = text2;
    return queues_->Post(Queue::kEvaluation, std::move(job), std::move(task));
}

bool TavRunner::PostEvalJobEx(const std::string& replyName, tav::browser::BrowserPtr browser,
                              JobTask task, int32_t param1, int32_t param2,
                              const std::string& text1, const std::string& text2, int32_t ex1,
                              int32_t ex2, int32_t ex3) {
    // The larger record shares the evaluation queue with plain UnitJob records, so one
    // FindEvalJob, one RemoveEvalJob and one EvalJobCount serve all three evaluation posts.
    auto job = MakeRecord<EvalJobEx>(replyName, std::move(browser));
    job->param1 = param1;
    job->param2 = param2;
    job->text1 = text1;
    job->text2 = text2;
    job->ex1 = ex1;
    job->ex2 = ex2;
    job->ex3 = ex3;
    return queues_->Post(Queue::kEvaluation, std::move(job), std::move(task));
}

// The array is taken by reference with its size in the type, so a caller with any other number of
// extra values does not compile, and the fixed loop bound below always fits.
bool TavRunner::PostEvalJobExEx(const std::string& replyName, tav::browser::BrowserPtr browser,
                                JobTask task, int32_t param1, int32_t param2,
                                const std::string& text1, const std::string& text2,
                                const int32_t (&ex)[6]) {
    auto job = MakeRecord<EvalJobExEx>(replyName, std::move(browser));
    job->param1 = param1;
    job->param2 = param2;
    job->text1 = text1;
    job->text2 = text2;
    // Copied value by value into the record, so the job does not depend on the caller's array
    // still existing when it runs.
    for (int i = 0; i < 6; ++i) job->ex[i] = ex[i];
    return queues_->Post(Queue::kEvaluation, std::move(job), std::move(task));
}

bool TavRunner::PostRecordingJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                                 JobTask task, const std::string& callbackId, int32_t browserId,
                                 double seconds) {
    // RunRecordingJob reads these fields back through FindRecordingJob. The callbackId is empty
    // when StartRecording was given no callable callback; the job is posted all the same.
    auto job = MakeRecord<RecordJob>(replyName, std::move(browser));
    job->callbackId = callbackId;
    job->browserId = browserId;
    job->seconds = seconds;
    return queues_->Post(Queue::kRecording, std::move(job), std::move(task));
}

bool TavRunner::PostRecordCombineJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                                     JobTask task, const std::string& fileList, int32_t unitType,
                                     int32_t unitId, float delay, int32_t firstTrackFlag,
                                     int32_t secondTrackFlag) {
    // Shares its queue with the activity variant below; the unit type and id are what only this
    // record carries.
    auto job = MakeRecord<RecordCombineJob>(replyName, std::move(browser));
    job->fileList = fileList;
    job->unitType = unitType;
    job->unitId = unitId;
    job->delay = delay;
    job->firstTrackFlag = firstTrackFlag;
    job->secondTrackFlag = secondTrackFlag;
    return queues_->Post(Queue::kRecordCombine, std::move(job), std::move(task));
}

bool TavRunner::PostActivityRecordCombineJob(const std::string& replyName,
                                             tav::browser::BrowserPtr browser, JobTask task,
                                             const std::string& fileList,
                                             const std::string& activityFolder, float delay,
                                             int32_t firstTrackFlag, int32_t secondTrackFlag) {
    // Names its target by activityFolder instead of a unit type and id. Both kinds wait in
    // kRecordCombine, so code that takes a job from there must not assume which of the two it
    // holds.
    auto job = MakeRecord<ActivityRecordJob>(replyName, std::move(browser));
    job->fileList = fileList;
    job->activityFolder = activityFolder;
    job->delay = delay;
    job->firstTrackFlag = firstTrackFlag;
    job->secondTrackFlag = secondTrackFlag;
    return queues_->Post(Queue::kRecordCombine, std::move(job), std::move(task));
}

bool TavRunner::PostExamMessageJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                                   JobTask task, int32_t code, const std::string& text) {
    auto job = MakeRecord<ExamMessageJob>(replyName, std::move(browser));
    job->code = code;
    job->text = text;
    return queues_->Post(Queue::kExamMessage, std::move(job), std::move(task));
}

// The one post with a record but no reply name or browser: the record gets an empty name and a
// null browser, so its task must not count on either.
bool TavRunner::PostInterfaceCacheJob(JobTask task, int32_t param, const std::string& text) {
    auto job = MakeRecord<InterfaceCacheJob>("", nullptr);
    job->param = param;
    job->text = text;
    return queues_->Post(Queue::kInterfaceCache, std::move(job), std::move(task));
}

// Takes a plain function without a job id and builds no record, so this queue has no find, remove
// or count method here.
bool TavRunner::PostCloudEvaluation(std::function<void()> task) {
    return queues_->PostOnce(Queue::kCloudEvaluation, std::move(task));
}

// --- Look-up, removal, counts ----------------------------------------------------------------

std::shared_ptr<UploadJob> TavRunner::FindUploadJob(int32_t jobId) {
    // The cast is not checked at run time. It holds because PostUploadJob is the only post here
    // that fills kUpload, and it always makes an UploadJob; a second record type in a queue needs
    // a common base, as below. A null from Find stays null.
    return std::static_pointer_cast<UploadJob>(queues_->Find(Queue::kUpload, jobId));
}
std::shared_ptr<UnitJob> TavRunner::FindPackageDownloadJob(int32_t jobId) {
    return std::static_pointer_cast<UnitJob>(queues_->Find(Queue::kPackageDownload, jobId));
}
std::shared_ptr<UnitJob> TavRunner::FindEvalJob(int32_t jobId) {
    // Evaluation jobs come back as UnitJob whichever post made them, so EvalJobEx and EvalJobExEx
    // must stay derived from it. The ex values need a further cast by a caller who knows which
    // post was used.
    return std::static_pointer_cast<UnitJob>(queues_->Find(Queue::kEvaluation, jobId));
}
std::shared_ptr<RecordJob> TavRunner::FindRecordingJob(int32_t jobId) {
    return std::static_pointer_cast<RecordJob>(queues_->Find(Queue::kRecording, jobId));
}
std::shared_ptr<CombineJobRecord> TavRunner::FindRecordCombineJob(int32_t jobId) {
    // Returns the common base, because the queue holds both RecordCombineJob and
    // ActivityRecordJob; the unit or activity fields are reached only after a cast to the right
    // one.
    return std::static_pointer_cast<CombineJobRecord>(queues_->Find(Queue::kRecordCombine, jobId));
}
std::shared_ptr<ExamMessageJob> TavRunner::FindExamMessageJob(int32_t jobId) {
    return std::static_pointer_cast<ExamMessageJob>(queues_->Find(Queue::kExamMessage, jobId));
}
std::shared_ptr<InterfaceCacheJob> TavRunner::FindInterfaceCacheJob(int32_t jobId) {
    return std::static_pointer_cast<InterfaceCacheJob>(
        queues_->Find(Queue::kInterfaceCache, jobId));
}

void TavRunner::RemoveUploadJob(int32_t jobId) { queues_->Remove(Queue::kUpload, jobId); }
void TavRunner::RemovePackageDownloadJob(int32_t jobId) {
    queues_->Remove(Queue::kPackageDownload, jobId);
}
void TavRunner::RemoveEvalJob(int32_t jobId) { queues_->Remove(Queue::kEvaluation, jobId); }
// RunRecordingJob calls this as its last step, after its final message is handed over. Level
// reports look the record up by job id, so removing it earlier would silence them.
void TavRunner::RemoveRecordingJob(int32_t jobId) { queues_->Remove(Queue::kRecording, jobId); }
void TavRunner::RemoveRecordCombineJob(int32_t jobId) {
    queues_->Remove(Queue::kRecordCombine, jobId);
}
void TavRunner::RemoveExamMessageJob(int32_t jobId) { queues_->Remove(Queue::kExamMessage, jobId); }
void TavRunner::RemoveInterfaceCacheJob(int32_t jobId) {
    queues_->Remove(Queue::kInterfaceCache, jobId);
}

// Each count is a snapshot: jobs can be posted or removed on other threads before the caller uses
// the number.
size_t TavRunner::UploadJobCount() { return queues_->Count(Queue::kUpload); }
size_t TavRunner::PackageDownloadJobCount() { return queues_->Count(Queue::kPackageDownload); }
size_t TavRunner::EvalJobCount() { return queues_->Count(Queue::kEvaluation); }
size_t TavRunner::RecordingJobCount() { return queues_->Count(Queue::kRecording); }
size_t TavRunner::RecordCombineJobCount() { return queues_->Count(Queue::kRecordCombine); }
size_t TavRunner::ExamMessageJobCount() { return queues_->Count(Queue::kExamMessage); }
size_t TavRunner::InterfaceCacheJobCount() { return queues_->Count(Queue::kInterfaceCache); }

// --- HTTP handles --------------------------------------------------------------------------

CURL* TavRunner::AcquireCurlHandle() { return queues_->AcquireCurlHandle(); }
// Same handle source as AcquireCurlHandle, with the wait given by the caller; the handle goes back
// through ReleaseCurlHandle too.
CURL* TavRunner::AcquireCurlHandleWithin(std::chrono::milliseconds wait) {
    return queues_->AcquireCurlHandle(wait);
}
bool TavRunner::ReleaseCurlHandle(CURL* handle) { return queues_->ReleaseCurlHandle(handle); }

// Acquire and release must name the same queue: a handle taken here goes back through
// ReleaseUploadCurlHandle, not through the general ReleaseCurlHandle. The package download and
// interface cache pairs follow the same rule.
CURL* TavRunner::AcquireUploadCurlHandle() { return queues_->Acquire(Queue::kUpload); }
bool TavRunner::ReleaseUploadCurlHandle(CURL* handle) {
    return queues_->Release(Queue::kUpload, handle);
}
CURL* TavRunner::AcquirePackageDownloadCurlHandle() {
    return queues_->Acquire(Queue::kPackageDownload);
}
bool TavRunner::ReleasePackageDownloadCurlHandle(CURL* handle) {
    return queues_->Release(Queue::kPackageDownload, handle);
}
CURL* TavRunner::AcquireInterfaceCacheCurlHandle() {
    return queues_->Acquire(Queue::kInterfaceCache);
}
bool TavRunner::ReleaseInterfaceCacheCurlHandle(CURL* handle) {
    return queues_->Release(Queue::kInterfaceCache, handle);
}

// Binds work to a runner without keeping that runner alive while the job waits. StartRecording
// uses it to give RunRecordingJob the runner that posted the job.
JobTask RunnerJob(TavRunner& runner, std::function<void(TavRunner& runner, int32_t jobId)> work) {
    return [handle = runner.Handle(), work = std::move(work)](int32_t jobId) {
        // The lock holds the runner until work returns. If the runner is already gone, work is
        // skipped silently and no reply is sent from here.
        if (auto owner = handle.lock()) work(*owner, jobId);
    };
}
