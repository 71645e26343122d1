#include "tavurin/runner/runner_queues.h"

#include <curl/curl.h>

#include <atomic>
#include <map>
#include <vector>

#include "common/curl_handle_pool.h"
#include "common/log_helper.h"
#include "common/worker_thread_pool.h"

namespace {

std::atomic<int32_t> g_jobIdCounter{0};

struct QueueShape {
    const char* name;
    int threads;
    int slots;
};

// By RunnerQueues::Queue.
constexpr QueueShape kShapes[RunnerQueues::kQueueCount] = {
    {"upload", 2, 20},
    {"package download", 20, 100},
    {"evaluation", 2, 20},
    {"recording", 2, 20},
    {"record combine", 2, 20},
    // One worker: the companion must see login, logout and the other messages in the order
    // they were sent, which two workers cannot promise.
    {"exam message", 1, 20},
    {"interface cache", 20, 100},
    // One worker: the cloud engine takes one evaluation at a time anyway.
    {"cloud evaluation", 1, 20},
};

}  // namespace

// One job queue: a worker pool, its registry of records, a pool of HTTP handles of the same
// size, and the lock that guards the registry and the two pool pointers.
struct RunnerQueues::JobQueue {
    QueueShape shape;
    WorkerThreadPool* pool = nullptr;
    std::unique_ptr<CurlHandlePool> curlPool;
    // False from the start of a teardown: the pool lends no more handles, but still takes back
    // those its running tasks give back while the teardown waits for them.
    bool lending = false;
    std::map<int32_t, std::shared_ptr<JobRecord>> jobs;
    std::mutex lock;
};

RunnerQueues::RunnerQueues() {
    for (size_t i = 0; i < kQueueCount; ++i) {
        queues_[i] = std::make_unique<JobQueue>();
        queues_[i]->shape = kShapes[i];
    }
}

RunnerQueues::~RunnerQueues() {
    StopQueues();
    StopHandlePool();
}

int32_t RunnerQueues::NextJobId() {
    return static_cast<int32_t>(static_cast<uint32_t>(g_jobIdCounter.fetch_add(1)) + 1u);
}

void RunnerQueues::InitCurlGlobal() {
    if (!curlGlobalInit_) curlGlobalInit_ = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

void RunnerQueues::StartHandlePool() {
    std::lock_guard<std::mutex> guard(curlPoolLock_);
    if (curlPool_) return;
    curlPool_ = std::make_shared<CurlHandlePool>(kGeneralHandles);
    curlPool_->Start();
}

void RunnerQueues::StopHandlePool() {
    std::shared_ptr<CurlHandlePool> pool;
    {
        std::lock_guard<std::mutex> guard(curlPoolLock_);
        pool = std::move(curlPool_);
    }
    if (pool) pool->Stop();  // waits for lent handles outside the lock
    pool.reset();
    if (curlGlobalInit_) {
        curl_global_cleanup();
        curlGlobalInit_ = false;
    }
}

CURL* RunnerQueues::AcquireCurlHandle() {
    std::lock_guard<std::mutex> guard(curlPoolLock_);
    return curlPool_ ? curlPool_->Acquire() : nullptr;
}

CURL* RunnerQueues::AcquireCurlHandle(std::chrono::milliseconds wait) {
    std::shared_ptr<CurlHandlePool> pool;
    {
        std::lock_guard<std::mutex> guard(curlPoolLock_);
        pool = curlPool_;
    }
    return pool ? pool->Acquire(wait) : nullptr;
}

bool RunnerQueues::ReleaseCurlHandle(CURL* handle) {
    std::lock_guard<std::mutex> guard(curlPoolLock_);
    return curlPool_ && curlPool_->Release(handle);
}

void RunnerQueues::StartQueues() {
    for (auto& queue : queues_) {
        std::lock_guard<std::mutex> guard(queue->lock);
        if (queue->pool) continue;
        queue->pool = WorkerThreadPool::Create(queue->shape.threads, queue->shape.slots);
        if (!queue->pool) TAV_LOG("%s queue cannot be created", queue->shape.name);
        queue->curlPool = std::make_unique<CurlHandlePool>(queue->shape.threads);
        queue->curlPool->Start();
        queue->lending = true;
    }
}

void RunnerQueues::StopQueues() {
    for (auto& queue : queues_) {
        WorkerThreadPool* pool = nullptr;
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            pool = queue->pool;
            queue->pool = nullptr;
            queue->lending = false;
            if (!pool && !queue->curlPool) continue;
        }
        // Running tasks finish; queued ones never run. Their records go with the registry. The
        // handle pool stays in place until then, so that a running task's handle goes back to
        // it: taken away first, it would refuse the handle, wait for it in vain and leak it.
        if (pool) {
            std::vector<WorkerTask> dropped;
            const int rc = WorkerThreadPool::Destroy(pool, &dropped);
            if (rc != WorkerThreadPool::kOk)
                TAV_LOG("%s queue teardown: %d", queue->shape.name, rc);
        }
        std::unique_ptr<CurlHandlePool> curlPool;
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            curlPool = std::move(queue->curlPool);
        }
        curlPool.reset();
        std::map<int32_t, std::shared_ptr<JobRecord>> jobs;
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            jobs.swap(queue->jobs);
        }
        // The records (and their browser references) are released outside the lock.
    }
}

bool RunnerQueues::Post(Queue which, std::shared_ptr<JobRecord> record, JobTask task) {
    if (!record) return false;
    JobQueue& queue = At(which);
    const int32_t id = record->jobId;
    std::lock_guard<std::mutex> guard(queue.lock);
    if (!queue.pool || !task) return false;
    queue.jobs[id] = std::move(record);
    const int rc = WorkerThreadPool::Add(queue.pool, std::move(task), id);
    if (rc == WorkerThreadPool::kOk) return true;
    // Refused: the record leaves this queue's own registry again.
    queue.jobs.erase(id);
    TAV_LOG("%s queue refused job %d (%d)", queue.shape.name, id, rc);
    return false;
}

bool RunnerQueues::PostOnce(Queue queue, std::function<void()> task) {
    if (!task) return false;
    // The registry holds the record only while the task runs; nothing looks it up.
    return Post(queue, MakeRecord<JobRecord>("", nullptr),
                [this, queue, task = std::move(task)](int32_t jobId) {
                    task();
                    Remove(queue, jobId);
                });
}

std::shared_ptr<JobRecord> RunnerQueues::Find(Queue which, int32_t jobId) {
    JobQueue& queue = At(which);
    std::lock_guard<std::mutex> guard(queue.lock);
    auto it = queue.jobs.find(jobId);
    return it == queue.jobs.end() ? nullptr : it->second;
}

void RunnerQueues::Remove(Queue which, int32_t jobId) {
    JobQueue& queue = At(which);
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

size_t RunnerQueues::Count(Queue which) {
    JobQueue& queue = At(which);
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.jobs.size();
}

CURL* RunnerQueues::Acquire(Queue which) {
    JobQueue& queue = At(which);
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.curlPool && queue.lending ? queue.curlPool->Acquire() : nullptr;
}

bool RunnerQueues::Release(Queue which, CURL* handle) {
    JobQueue& queue = At(which);
    std::lock_guard<std::mutex> guard(queue.lock);
    return queue.curlPool && queue.curlPool->Release(handle);
}
