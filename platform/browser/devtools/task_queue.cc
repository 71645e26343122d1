#include "platform/browser/devtools/task_queue.h"

#include <algorithm>

namespace tav::browser::devtools {

namespace {
thread_local int g_current = -1;
}

int TaskQueue::Current() { return g_current; }

bool TaskQueue::Post(Task task) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        tasks_.push_back(std::move(task));
        // While a task runs elsewhere the queue's thread could only wake to wait again; the
        // end of that task wakes it.
        wake = !borrowed_;
    }
    if (wake) cv_.notify_one();
    return true;
}

bool TaskQueue::Run(std::chrono::steady_clock::time_point deadline) {
    const int saved = g_current;
    g_current = static_cast<int>(id_);
    bool in_time = true;
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            idle_ = true;
            const bool woken = cv_.wait_until(lock, deadline, [this] {
                return !borrowed_ && (quit_ || closed_ || !tasks_.empty());
            });
            // Never left while a borrowed task runs: nothing of this thread may overlap it.
            if (borrowed_) {
                ++returning_;
                cv_.wait(lock, [this] { return !borrowed_; });
                --returning_;
            }
            idle_ = false;
            if (!woken) {
                in_time = false;
                break;
            }
            if (quit_ || closed_) {
                quit_ = false;
                break;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
    g_current = saved;
    return in_time;
}

bool TaskQueue::TryRunHere(Task& task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_ || borrowed_ || quit_ || closed_ || !tasks_.empty()) return false;
        borrowed_ = true;
    }
    const int saved = g_current;
    g_current = static_cast<int>(id_);
    task();
    g_current = saved;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        borrowed_ = false;
        // Only a queue's thread that has something to do now is woken: an idle one sleeps on.
        wake = quit_ || closed_ || !tasks_.empty() || returning_ > 0;
    }
    if (wake) cv_.notify_all();
    return true;
}

void TaskQueue::Quit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
}

void TaskQueue::Close() {
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
    }
    cv_.notify_all();
    // Tasks hold references into browsers and handlers; they go outside the lock.
    dropped.clear();
}

TaskThread::TaskThread(ThreadId id, int threads) : queue_(id) {
    for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { queue_.Run(); });
}

TaskThread::~TaskThread() { Stop(); }

void TaskThread::Stop() {
    queue_.Close();
    for (std::thread& thread : threads_)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

void TaskThread::FinishAndStop() {
    if (!queue_.Post([this] { queue_.Close(); })) return Stop();
    for (std::thread& thread : threads_)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

}  // namespace tav::browser::devtools
