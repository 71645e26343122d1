#include "common/worker_thread_pool.h"

#include <new>
#include <system_error>
#include <utility>

#include "common/log_helper.h"

WorkerThreadPool* WorkerThreadPool::Create(int threadCount, int queueSize) {
    auto* pool = new (std::nothrow) WorkerThreadPool;
    if (!pool) return nullptr;
    pool->threadCount = threadCount > 0 ? threadCount : 1;
    pool->queueSize = queueSize > 0 ? queueSize : 1;
    try {
        pool->queue.resize(static_cast<size_t>(pool->queueSize));
        pool->threads.reserve(static_cast<size_t>(pool->threadCount));
    } catch (const std::bad_alloc&) {
        // Out of memory: no pool, which the caller reports.
        Free(pool);
        return nullptr;
    }
    for (int i = 0; i < pool->threadCount; ++i) {
        try {
            pool->threads.emplace_back(&WorkerThreadPool::ThreadMain, pool);
        } catch (const std::system_error& e) {
            // Stop and join the workers already running, then give up: the caller is told by
            // the missing pool and reports it; why is said here.
            TAV_LOG_ONCE("worker thread %d of %d not started: %s", i + 1, pool->threadCount,
                         e.what());
            {
                std::lock_guard<std::mutex> guard(pool->lock);
                pool->shutdown = 1;
            }
            pool->notify.notify_all();
            for (auto& t : pool->threads) t.join();
            pool->threads.clear();
            Free(pool);
            return nullptr;
        }
        std::lock_guard<std::mutex> guard(pool->lock);
        ++pool->started;
    }
    return pool;
}

int WorkerThreadPool::Add(WorkerThreadPool* pool, std::function<void(int32_t)> function,
                          int32_t argument) {
    if (!pool || !function) return kInvalid;
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        // A full queue is reported before a shut-down.
        if (pool->count == pool->queueSize) return kQueueFull;
        if (pool->shutdown) return kShuttingDown;
        WorkerTask& slot = pool->queue[static_cast<size_t>(pool->tail)];
        slot.function = std::move(function);
        slot.argument = argument;
        pool->tail = (pool->tail + 1) % pool->queueSize;
        ++pool->count;
    }
    pool->notify.notify_one();
    return kOk;
}

void WorkerThreadPool::ThreadMain(WorkerThreadPool* pool) {
    for (;;) {
        WorkerTask task;
        {
            std::unique_lock<std::mutex> guard(pool->lock);
            pool->notify.wait(guard, [pool] { return pool->count > 0 || pool->shutdown; });
            if (pool->shutdown) {
                --pool->started;
                return;
            }
            task = std::move(pool->queue[static_cast<size_t>(pool->head)]);
            pool->queue[static_cast<size_t>(pool->head)] = WorkerTask();
            pool->head = (pool->head + 1) % pool->queueSize;
            --pool->count;
        }
        task.function(task.argument);
    }
}

int WorkerThreadPool::Destroy(WorkerThreadPool* pool, std::vector<WorkerTask>* dropped) {
    if (!pool) return kInvalid;
    std::vector<WorkerTask> waiting;
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        if (pool->shutdown) return kShuttingDown;
        pool->shutdown = 1;
        // Tasks still queued will never run: take them out for their owners.
        while (pool->count > 0) {
            waiting.push_back(std::move(pool->queue[static_cast<size_t>(pool->head)]));
            pool->queue[static_cast<size_t>(pool->head)] = WorkerTask();
            pool->head = (pool->head + 1) % pool->queueSize;
            --pool->count;
        }
        pool->tail = pool->head;
    }
    pool->notify.notify_all();
    if (!waiting.empty()) {
        TAV_LOG("worker pool stopped with %zu queued tasks dropped", waiting.size());
    }
    if (dropped) {
        for (auto& task : waiting) dropped->push_back(std::move(task));
    }

    int result = kOk;
    for (auto& t : pool->threads) {
        if (!t.joinable()) continue;
        if (t.get_id() == std::this_thread::get_id()) {
            // Destroy runs on one of the pool's own workers, which cannot join itself. It ends
            // by itself once its task returns, so let it go instead of waiting on itself.
            // (Asking pthread_join to join the calling thread fails, but ThreadSanitizer's
            // runtime forgets the thread on that failed call and stops at the detach.)
            t.detach();
            result = kJoinFailure;
            continue;
        }
        try {
            t.join();
        } catch (const std::system_error&) {
            // The thread cannot be joined (the caller learns it from the result): let it go.
            t.detach();
            result = kJoinFailure;
        }
    }
    if (result == kOk) Free(pool);
    return result;
}

int WorkerThreadPool::Free(WorkerThreadPool* pool) {
    if (!pool) return kInvalid;
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        if (pool->started > 0) return kInvalid;
    }
    for (auto& t : pool->threads) {
        if (t.joinable()) t.detach();
    }
    delete pool;
    return kOk;
}

int WorkerThreadPool::PendingCount(WorkerThreadPool* pool) {
    std::lock_guard<std::mutex> guard(pool->lock);
    return pool->count;
}

int WorkerThreadPool::StartedCount(WorkerThreadPool* pool) {
    std::lock_guard<std::mutex> guard(pool->lock);
    return pool->started;
}
