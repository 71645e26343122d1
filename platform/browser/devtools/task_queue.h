#pragma once
// The task queue of one logical thread, and a worker thread that runs one. The UI queue is run
// by the thread that calls the message loop; IO, FILE and the renderer each get a worker.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/browser/thread.h"

namespace tav::browser::devtools {

class TaskQueue {
  public:
    explicit TaskQueue(ThreadId id) : id_(id) {}
    // False once the queue is closed (the task is dropped).
    bool Post(Task task);
    // Queues the task once `delay` has passed: it then runs on the queue's thread after the
    // tasks queued before that moment. Tasks due at the same moment run in the order posted.
    // Close drops those not yet due. False once the queue is closed.
    bool PostDelayedTask(Task task, std::chrono::milliseconds delay);
    // Runs tasks on the calling thread, marked as the queue's logical thread, until Quit or
    // Close; answers false when it ended because the deadline passed.
    bool Run(std::chrono::steady_clock::time_point deadline =
                 std::chrono::steady_clock::time_point::max());
    // Runs the task at once on the calling thread, as the queue's logical thread, when the
    // queue's own thread waits idle in Run with nothing queued; the queue takes no task until
    // it has finished. False (the task untouched) otherwise: the caller posts it. This saves a
    // thread switch where a caller waits for the answer (the page's synchronous calls).
    // The tasks the lent task posts to this queue itself (an answer it hands on) run after it
    // on the same thread, in their turn, as long as nothing posted by another thread comes
    // first (a few at most: the rest wake the queue's thread), so the hand-on costs no wake-up.
    // `first`, when given, runs once the thread is lent and before the task; when it answers
    // false the lend is given back and TryRunHere answers false (the task untouched).
    bool TryRunHere(Task& task, const std::function<bool()>& first = {});
    // Whether TryRunHere would lend the thread now (a hint: it may change at once).
    bool IdleNow();
    // Ends the current Run after the task that runs now (or the next Run at once, when none runs).
    void Quit();
    // Refuses further tasks, drops queued ones and ends Run.
    void Close();
    ThreadId id() const { return id_; }

    // The logical thread the calling code runs on (-1: none).
    static int Current();

  private:
    using Clock = std::chrono::steady_clock;
    // Moves the delayed tasks that are due to the end of the queue. Under the lock.
    void QueueDueTasks();

    ThreadId id_;
    std::mutex mutex_;
    std::condition_variable cv_;
    struct Queued {
        Task task;
        // Posted by the thread the queue was lent to, while it was lent (lend_ counts lends).
        uint64_t lend = 0;
    };
    // Runs the lent task's own follow-ups at the front of the queue (at most a few). Under no
    // lock; the queue is still lent.
    void RunOwnFollowUps(uint64_t lend);
    // Ends a lend of TryRunHere: the queue's thread runs its tasks again.
    void GiveBackLend();

    std::deque<Queued> tasks_;
    std::multimap<Clock::time_point, Task> delayed_;  // equal keys keep the order of posting
    bool quit_ = false;
    bool closed_ = false;
    bool idle_ = false;      // the queue's thread waits in Run
    bool borrowed_ = false;  // a task runs on another thread by TryRunHere
    std::thread::id borrower_;
    uint64_t lend_ = 0;  // the number of the current (or last) lend
    int returning_ = 0;  // threads that wait in Run for a borrowed task to end
};

class TaskThread {
  public:
    // `threads` workers share the queue: tasks start in order and run side by side.
    explicit TaskThread(ThreadId id, int threads = 1);
    // Closes the queue and joins.
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;
    bool Post(Task task) { return queue_.Post(std::move(task)); }
    bool PostDelayedTask(Task task, std::chrono::milliseconds delay) {
        return queue_.PostDelayedTask(std::move(task), delay);
    }
    // TaskQueue::TryRunHere; only for a single worker (else "idle" says nothing of order).
    bool TryRunHere(Task& task) { return queue_.TryRunHere(task); }
    bool IdleNow() { return queue_.IdleNow(); }
    void Stop();
    // Runs what is queued now, then stops (tasks posted meanwhile are dropped).
    void FinishAndStop();

  private:
    TaskQueue queue_;
    std::vector<std::thread> threads_;
};

}  // namespace tav::browser::devtools
