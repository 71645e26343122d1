#pragma once
// A fixed set of worker threads fed from a bounded circular task queue.
//
// Procedural on purpose: the application service object keeps one pool per job queue,
// submits a job by queuing its id, and tears the pool down at shut-down. Any thread may
// call Add; tasks run outside the pool's lock, so a task may queue further tasks.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct WorkerTask {
    std::function<void(int32_t)> function;
    int32_t argument = 0;
};

struct WorkerThreadPool {
    // Result codes.
    static constexpr int kOk = 0;
    static constexpr int kInvalid = -1;      // no pool or no function; Free: workers still running
    static constexpr int kLockFailure = -2;  // taking/releasing the lock or a wake-up failed
    static constexpr int kQueueFull = -3;
    static constexpr int kShuttingDown = -4;
    static constexpr int kJoinFailure = -5;

    // A new pool with all its workers running, or null. Counts below 1 are taken as 1.
    static WorkerThreadPool* Create(int threadCount, int queueSize);
    // Queues one task; never waits for room: a full queue gives kQueueFull at once.
    static int Add(WorkerThreadPool* pool, std::function<void(int32_t)> function, int32_t argument);
    // Stops the pool: running tasks finish, waiting tasks are dropped. The dropped tasks are
    // handed to `dropped` (when given) so that their owners can release what they hold, and
    // their number is logged. On kOk the pool is freed.
    static int Destroy(WorkerThreadPool* pool, std::vector<WorkerTask>* dropped = nullptr);
    // Releases a pool whose workers have all ended; kInvalid while any still runs.
    static int Free(WorkerThreadPool* pool);
    // The body of each worker.
    static void ThreadMain(WorkerThreadPool* pool);

    // Read under the lock; for tests and diagnostics.
    static int PendingCount(WorkerThreadPool* pool);
    static int StartedCount(WorkerThreadPool* pool);

    std::mutex lock;
    std::condition_variable notify;
    std::vector<std::thread> threads;
    std::vector<WorkerTask> queue;
    int32_t threadCount = 0;
    int32_t queueSize = 0;
    int32_t head = 0;
    int32_t tail = 0;
    int32_t count = 0;
    int32_t shutdown = 0;
    int32_t started = 0;
};
