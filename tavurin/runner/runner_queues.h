#pragma once
// RunnerQueues: the process's eight job queues with their registries of job records, the
// HTTP-handle pool of each queue, the general handle pool of the plain requests and libcurl's
// global initialisation.
//
// Threads: Post, Find, Remove, Count, Acquire and Release may be called from any thread; each
// queue's own lock guards its registry and its two pool pointers. The Start*/Stop* calls run
// on the process's main thread. Posting adds the task to the worker pool while holding the
// lock, and teardown takes the pointers out under the lock before it joins the workers outside
// it; so a post never meets a pool being freed, and a task that looks its record up during
// teardown never waits for the teardown.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tavurin/runner/tav_runner_types.h"

class CurlHandlePool;
// libcurl's easy handle, as <curl/curl.h> declares it.
typedef void CURL;

class RunnerQueues {
  public:
    // The queues, in the order of start-up and teardown.
    enum class Queue {
        kUpload,
        kPackageDownload,
        kEvaluation,
        kRecording,
        kRecordCombine,
        kExamMessage,
        kInterfaceCache,
        kCloudEvaluation,
    };
    static constexpr size_t kQueueCount = 8;
    // Size of the general handle pool.
    static constexpr int kGeneralHandles = 4;

    RunnerQueues();
    // Stops what still runs.
    ~RunnerQueues();
    RunnerQueues(const RunnerQueues&) = delete;
    RunnerQueues& operator=(const RunnerQueues&) = delete;

    // A fresh record of type `Record` under a new process-wide job id.
    template <typename Record>
    static std::shared_ptr<Record> MakeRecord(const std::string& replyName,
                                              tav::browser::BrowserPtr browser) {
        auto record = std::make_shared<Record>();
        record->jobId = NextJobId();
        record->replyName = replyName;
        record->browser = std::move(browser);
        return record;
    }
    // One id counter for all queues of the process, so that an id names one record anywhere;
    // it wraps like a 32-bit counter.
    static int32_t NextJobId();

    // libcurl's global state: initialised once by the browser process, cleaned up by
    // StopHandlePool when it was.
    void InitCurlGlobal();
    // The general pool, started before the queues (the unit-folder start-up already asks the
    // server) and stopped after them; Stop also cleans libcurl's global state up.
    void StartHandlePool();
    void StopHandlePool();
    CURL* AcquireCurlHandle();
    // The same, waiting up to `wait` for a handle that another request gives back.
    CURL* AcquireCurlHandle(std::chrono::milliseconds wait);
    bool ReleaseCurlHandle(CURL* handle);

    // Each queue's worker pool and its handle pool of the same size. Start leaves a started
    // queue as it is. Stop lets running tasks finish; queued ones never run, and every record
    // leaves the registries.
    void StartQueues();
    void StopQueues();

    // Registers `record` and hands its id to the queue's workers; never waits. A refused post
    // (queue not started, full or stopping; no task) removes the record again: false.
    bool Post(Queue queue, std::shared_ptr<JobRecord> record, JobTask task);
    // Runs `task` once on the queue; its record is held only while it runs.
    bool PostOnce(Queue queue, std::function<void()> task);
    // The record (shared, so it stays valid while the caller holds it) or null.
    std::shared_ptr<JobRecord> Find(Queue queue, int32_t jobId);
    // Unregisters the record; an unknown id is harmless.
    void Remove(Queue queue, int32_t jobId);
    // Records registered now (0 before start-up); for diagnostics.
    size_t Count(Queue queue);
    // A handle of the queue's pool, null when none is free or the queue is stopped.
    CURL* Acquire(Queue queue);
    bool Release(Queue queue, CURL* handle);

  private:
    struct JobQueue;
    JobQueue& At(Queue queue) { return *queues_[static_cast<size_t>(queue)]; }

    std::array<std::unique_ptr<JobQueue>, kQueueCount> queues_;
    std::mutex curlPoolLock_;
    // Shared so that a request waiting for a handle outside curlPoolLock_ keeps it while it
    // waits; the stop ends such a wait.
    std::shared_ptr<CurlHandlePool> curlPool_;
    bool curlGlobalInit_ = false;
};
