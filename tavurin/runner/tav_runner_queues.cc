// TavRunner: the eight job queues, their registries and their HTTP-handle pools.
//
// Each queue's lock guards its registry and its two pool pointers. Posting adds the task to
// the worker pool while holding the lock, and teardown takes the pointers out under the lock
// before it joins the workers outside it; so a post never meets a pool being freed, and a task
// that looks its record up during teardown never waits for the teardown.
#include <vector>

#include "common/curl_handle_pool.h"
#include "common/log_helper.h"
#include "common/worker_thread_pool.h"
#include "tavurin/runner/tav_runner.h"

namespace {

// One id counter for all queues of the process, so that an id names one record anywhere.
std::atomic<int32_t> g_jobIdCounter{0};

int32_t NextJobId() {
    // Wraps like the 32-bit interlocked counter it stands for.
    return static_cast<int32_t>(static_cast<uint32_t>(g_jobIdCounter.fetch_add(1)) + 1u);
}

template <typename Record>
std::shared_ptr<Record> MakeRecord(const std::string& replyName, tav::browser::BrowserPtr browser) {
    auto record = std::make_shared<Record>();
    record->jobId = NextJobId();
    record->replyName = replyName;
    record->browser = std::move(browser);
    return record;
}

}  // namespace

bool TavRunner::Post(JobQueue& queue, std::shared_ptr<JobRecord> record, JobTask task) {
    const int32_t id = record->jobId;
    std::lock_guard<std::mutex> guard(queue.lock);
    if (!queue.pool || !task) return false;
    queue.jobs[id] = std::move(record);
    const int rc = WorkerThreadPool::Add(queue.pool, std::move(task), id);
    if (rc == WorkerThreadPool::kOk) return true;
    // Refused: the record leaves this queue's own registry again.
    queue.jobs.erase(id);
    TAV_LOG("%s queue refused job %d (%d)", queue.name, id, rc);
    return false;
}

std::shared_ptr<JobRecord> TavRunner::Find(JobQueue& queue, int32_t jobId) {
    std::lock_guard<std::mutex> guard(queue.lock);
    auto it = queue.jobs.find(jobId);
    return it == queue.jobs.end() ? nullptr : it->second;
}

void TavRunner::Remove(JobQueue& queue, int32_t jobId) {
    std::shared_ptr<JobRecord> record;
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        auto it = queue.jobs.find(jobId);
        if (it == queue.jobs.end()) return;
        record = std::move(it->second);
        queue.jobs.erase(it);
    }
    // The record (and its browser reference) is released outside the lock.
}

size_t TavRunner::Count(JobQueue& queue) {
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.jobs.size();
}

CURL* TavRunner::AcquireFrom(JobQueue& queue) {
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.curlPool ? queue.curlPool->Acquire() : nullptr;
}

bool TavRunner::ReleaseTo(JobQueue& queue, CURL* handle) {
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.curlPool && queue.curlPool->Release(handle);
}

void TavRunner::StartQueues() {
    for (JobQueue* queue :
         {&uploadQueue, &packageDownloadQueue, &evaluationQueue, &recordingQueue,
          &recordCombineQueue, &examMessageQueue, &interfaceCacheQueue, &cloudEvaluationQueue}) {
        std::lock_guard<std::mutex> guard(queue->lock);
        if (queue->pool) continue;
        queue->pool = WorkerThreadPool::Create(queue->threads, queue->slots);
        if (!queue->pool) TAV_LOG("%s queue cannot be created", queue->name);
        queue->curlPool = std::make_unique<CurlHandlePool>(queue->threads);
        queue->curlPool->Start();
    }
}

void TavRunner::StopQueues() {
    for (JobQueue* queue :
         {&uploadQueue, &packageDownloadQueue, &evaluationQueue, &recordingQueue,
          &recordCombineQueue, &examMessageQueue, &interfaceCacheQueue, &cloudEvaluationQueue}) {
        WorkerThreadPool* pool = nullptr;
        std::unique_ptr<CurlHandlePool> curlPool;
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            pool = queue->pool;
            curlPool = std::move(queue->curlPool);
            queue->pool = nullptr;
        }
        if (!pool && !curlPool) continue;
        // Running tasks finish; queued ones never run. Their records go with the registry.
        if (pool) {
            std::vector<WorkerTask> dropped;
            const int rc = WorkerThreadPool::Destroy(pool, &dropped);
            if (rc != WorkerThreadPool::kOk) TAV_LOG("%s queue teardown: %d", queue->name, rc);
        }
        curlPool.reset();
        std::map<int32_t, std::shared_ptr<JobRecord>> jobs;
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            jobs.swap(queue->jobs);
        }
    }
}

// --- Posting -------------------------------------------------------------------------------

bool TavRunner::PostUploadJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                              JobTask task, int32_t userId, const std::string& resultUuid,
                              const std::wstring& uploadItem, const std::string& filePath,
                              int32_t uploadId) {
    auto job = MakeRecord<UploadJob>(replyName, std::move(browser));
    job->userId = userId;
    job->resultUuid = resultUuid;
    job->filePath = filePath;
    job->uploadItem = uploadItem;
    job->uploadId = uploadId;
    return Post(uploadQueue, std::move(job), std::move(task));
}

bool TavRunner::PostPackageDownloadJob(const std::string& replyName,
                                       tav::browser::BrowserPtr browser, JobTask task,
                                       int32_t unitType, int32_t unitId,
                                       const std::string& remotePath, const std::string& parasExt) {
    auto job = MakeRecord<UnitJob>(replyName, std::move(browser));
    job->param1 = unitType;
    job->param2 = unitId;
    job->text1 = remotePath;
    job->text2 = parasExt;
    return Post(packageDownloadQueue, std::move(job), std::move(task));
}

bool TavRunner::PostEvalJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                            JobTask task, int32_t param1, int32_t param2, const std::string& text1,
                            const std::string& text2) {
    auto job = MakeRecord<UnitJob>(replyName, std::move(browser));
    job->param1 = param1;
    job->param2 = param2;
    job->text1 = text1;
    job->text2 = text2;
    return Post(evaluationQueue, std::move(job), std::move(task));
}

bool TavRunner::PostEvalJobEx(const std::string& replyName, tav::browser::BrowserPtr browser,
                              JobTask task, int32_t param1, int32_t param2,
                              const std::string& text1, const std::string& text2, int32_t ex1,
                              int32_t ex2, int32_t ex3) {
    auto job = MakeRecord<EvalJobEx>(replyName, std::move(browser));
    job->param1 = param1;
    job->param2 = param2;
    job->text1 = text1;
    job->text2 = text2;
    job->ex1 = ex1;
    job->ex2 = ex2;
    job->ex3 = ex3;
    return Post(evaluationQueue, std::move(job), std::move(task));
}

bool TavRunner::PostEvalJobExEx(const std::string& replyName, tav::browser::BrowserPtr browser,
                                JobTask task, int32_t param1, int32_t param2,
                                const std::string& text1, const std::string& text2,
                                const int32_t (&ex)[6]) {
    auto job = MakeRecord<EvalJobExEx>(replyName, std::move(browser));
    job->param1 = param1;
    job->param2 = param2;
    job->text1 = text1;
    job->text2 = text2;
    for (int i = 0; i < 6; ++i) job->ex[i] = ex[i];
    return Post(evaluationQueue, std::move(job), std::move(task));
}

bool TavRunner::PostRecordingJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                                 JobTask task, const std::string& callbackId, int32_t browserId,
                                 double seconds) {
    auto job = MakeRecord<RecordJob>(replyName, std::move(browser));
    job->callbackId = callbackId;
    job->browserId = browserId;
    job->seconds = seconds;
    return Post(recordingQueue, std::move(job), std::move(task));
}

bool TavRunner::PostRecordCombineJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                                     JobTask task, const std::string& fileList, int32_t unitType,
                                     int32_t unitId, float delay, int32_t firstTrackFlag,
                                     int32_t secondTrackFlag) {
    auto job = MakeRecord<RecordCombineJob>(replyName, std::move(browser));
    job->fileList = fileList;
    job->unitType = unitType;
    job->unitId = unitId;
    job->delay = delay;
    job->firstTrackFlag = firstTrackFlag;
    job->secondTrackFlag = secondTrackFlag;
    return Post(recordCombineQueue, std::move(job), std::move(task));
}

bool TavRunner::PostActivityRecordCombineJob(const std::string& replyName,
                                             tav::browser::BrowserPtr browser, JobTask task,
                                             const std::string& fileList,
                                             const std::string& activityFolder, float delay,
                                             int32_t firstTrackFlag, int32_t secondTrackFlag) {
    auto job = MakeRecord<ActivityRecordJob>(replyName, std::move(browser));
    job->fileList = fileList;
    job->activityFolder = activityFolder;
    job->delay = delay;
    job->firstTrackFlag = firstTrackFlag;
    job->secondTrackFlag = secondTrackFlag;
    return Post(recordCombineQueue, std::move(job), std::move(task));
}

bool TavRunner::PostExamMessageJob(const std::string& replyName, tav::browser::BrowserPtr browser,
                                   JobTask task, int32_t code, const std::string& text) {
    auto job = MakeRecord<ExamMessageJob>(replyName, std::move(browser));
    job->code = code;
    job->text = text;
    return Post(examMessageQueue, std::move(job), std::move(task));
}

bool TavRunner::PostInterfaceCacheJob(JobTask task, int32_t param, const std::string& text) {
    auto job = MakeRecord<InterfaceCacheJob>("", nullptr);
    job->param = param;
    job->text = text;
    return Post(interfaceCacheQueue, std::move(job), std::move(task));
}

bool TavRunner::PostCloudEvaluation(std::function<void()> task) {
    if (!task) return false;
    auto job = MakeRecord<JobRecord>("", nullptr);
    // The registry holds the record only while the task runs; nothing looks it up.
    return Post(cloudEvaluationQueue, std::move(job),
                [this, task = std::move(task)](int32_t jobId) {
                    task();
                    Remove(cloudEvaluationQueue, jobId);
                });
}

// --- Look-up, removal, counts ----------------------------------------------------------------

std::shared_ptr<UploadJob> TavRunner::FindUploadJob(int32_t jobId) {
    return std::static_pointer_cast<UploadJob>(Find(uploadQueue, jobId));
}
std::shared_ptr<UnitJob> TavRunner::FindPackageDownloadJob(int32_t jobId) {
    return std::static_pointer_cast<UnitJob>(Find(packageDownloadQueue, jobId));
}
std::shared_ptr<UnitJob> TavRunner::FindEvalJob(int32_t jobId) {
    return std::static_pointer_cast<UnitJob>(Find(evaluationQueue, jobId));
}
std::shared_ptr<RecordJob> TavRunner::FindRecordingJob(int32_t jobId) {
    return std::static_pointer_cast<RecordJob>(Find(recordingQueue, jobId));
}
std::shared_ptr<CombineJobRecord> TavRunner::FindRecordCombineJob(int32_t jobId) {
    return std::static_pointer_cast<CombineJobRecord>(Find(recordCombineQueue, jobId));
}
std::shared_ptr<ExamMessageJob> TavRunner::FindExamMessageJob(int32_t jobId) {
    return std::static_pointer_cast<ExamMessageJob>(Find(examMessageQueue, jobId));
}
std::shared_ptr<InterfaceCacheJob> TavRunner::FindInterfaceCacheJob(int32_t jobId) {
    return std::static_pointer_cast<InterfaceCacheJob>(Find(interfaceCacheQueue, jobId));
}

void TavRunner::RemoveUploadJob(int32_t jobId) { Remove(uploadQueue, jobId); }
void TavRunner::RemovePackageDownloadJob(int32_t jobId) { Remove(packageDownloadQueue, jobId); }
void TavRunner::RemoveEvalJob(int32_t jobId) { Remove(evaluationQueue, jobId); }
void TavRunner::RemoveRecordingJob(int32_t jobId) { Remove(recordingQueue, jobId); }
void TavRunner::RemoveRecordCombineJob(int32_t jobId) { Remove(recordCombineQueue, jobId); }
void TavRunner::RemoveExamMessageJob(int32_t jobId) { Remove(examMessageQueue, jobId); }
void TavRunner::RemoveInterfaceCacheJob(int32_t jobId) { Remove(interfaceCacheQueue, jobId); }

size_t TavRunner::UploadJobCount() { return Count(uploadQueue); }
size_t TavRunner::PackageDownloadJobCount() { return Count(packageDownloadQueue); }
size_t TavRunner::EvalJobCount() { return Count(evaluationQueue); }
size_t TavRunner::RecordingJobCount() { return Count(recordingQueue); }
size_t TavRunner::RecordCombineJobCount() { return Count(recordCombineQueue); }
size_t TavRunner::ExamMessageJobCount() { return Count(examMessageQueue); }
size_t TavRunner::InterfaceCacheJobCount() { return Count(interfaceCacheQueue); }

// --- HTTP handles --------------------------------------------------------------------------

CURL* TavRunner::AcquireCurlHandle() {
    std::lock_guard<std::mutex> guard(curlPoolLock_);
    return curlPool_ ? curlPool_->Acquire() : nullptr;
}

bool TavRunner::ReleaseCurlHandle(CURL* handle) {
    std::lock_guard<std::mutex> guard(curlPoolLock_);
    return curlPool_ && curlPool_->Release(handle);
}

CURL* TavRunner::AcquireUploadCurlHandle() { return AcquireFrom(uploadQueue); }
bool TavRunner::ReleaseUploadCurlHandle(CURL* handle) { return ReleaseTo(uploadQueue, handle); }
CURL* TavRunner::AcquirePackageDownloadCurlHandle() { return AcquireFrom(packageDownloadQueue); }
bool TavRunner::ReleasePackageDownloadCurlHandle(CURL* handle) {
    return ReleaseTo(packageDownloadQueue, handle);
}
CURL* TavRunner::AcquireInterfaceCacheCurlHandle() { return AcquireFrom(interfaceCacheQueue); }
bool TavRunner::ReleaseInterfaceCacheCurlHandle(CURL* handle) {
    return ReleaseTo(interfaceCacheQueue, handle);
}
