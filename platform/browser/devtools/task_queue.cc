#include "platform/browser/devtools/task_queue.h"

#include <algorithm>

namespace tav::browser::devtools {

namespace {
thread_local int g_current = -1;
// The most follow-ups a lent thread runs after its task before it wakes the queue's thread.
constexpr int kMaxFollowUps = 16;
}  // namespace

int TaskQueue::Current() { return g_current; }

bool TaskQueue::Post(Task task) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        const bool own = borrowed_ && borrower_ == std::this_thread::get_id();
        tasks_.push_back(Queued{std::move(task), own ? lend_ : 0});
        // While a task runs elsewhere the queue's thread could only wake to wait again; the
        // end of that task wakes it.
        wake = !borrowed_;
    }
    if (wake) cv_.notify_one();
    return true;
}

bool TaskQueue::PostDelayedTask(Task task, std::chrono::milliseconds delay) {
    const Clock::time_point due = Clock::now() + std::max(delay, std::chrono::milliseconds(0));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        delayed_.emplace(due, std::move(task));
    }
    // A waiting thread looks again at when it must wake.
    cv_.notify_all();
    return true;
}

void TaskQueue::QueueDueTasks() {
    const Clock::time_point now = Clock::now();
    auto end = delayed_.upper_bound(now);
    for (auto it = delayed_.begin(); it != end; ++it)
        tasks_.push_back(Queued{std::move(it->second), 0});
    delayed_.erase(delayed_.begin(), end);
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
            bool woken = false;
            for (;;) {
                QueueDueTasks();
                if (!borrowed_ && (quit_ || closed_ || !tasks_.empty())) {
                    woken = true;
                    break;
                }
                if (Clock::now() >= deadline) break;
                // Wakes for a post, for the deadline or for the first delayed task.
                Clock::time_point wake = deadline;
                if (!delayed_.empty() && delayed_.begin()->first < wake)
                    wake = delayed_.begin()->first;
                cv_.wait_until(lock, wake);
            }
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
            task = std::move(tasks_.front().task);
            tasks_.pop_front();
        }
        task();
    }
    g_current = saved;
    return in_time;
}

bool TaskQueue::TryRunHere(Task& task, const std::function<bool()>& first) {
    uint64_t lend = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QueueDueTasks();  // a task that is due goes first
        if (!idle_ || borrowed_ || quit_ || closed_ || !tasks_.empty()) return false;
        borrowed_ = true;
        borrower_ = std::this_thread::get_id();
        lend = ++lend_;
    }
    if (first && !first()) {
        GiveBackLend();
        return false;
    }
    const int saved = g_current;
    g_current = static_cast<int>(id_);
    task();
    RunOwnFollowUps(lend);
    g_current = saved;
    GiveBackLend();
    return true;
}

void TaskQueue::GiveBackLend() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        borrowed_ = false;
        borrower_ = std::thread::id();
        // Only a queue's thread that has something to do now is woken: an idle one sleeps on.
        wake = quit_ || closed_ || !tasks_.empty() || returning_ > 0;
    }
    if (wake) cv_.notify_all();
}

void TaskQueue::RunOwnFollowUps(uint64_t lend) {
    for (int i = 0; i < kMaxFollowUps; ++i) {
        Task next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            QueueDueTasks();
            // In the queue's order: a task of another thread (or a due delayed one) at the
            // front ends the run here; so does a quit or close.
            if (quit_ || closed_ || tasks_.empty() || tasks_.front().lend != lend) return;
            next = std::move(tasks_.front().task);
            tasks_.pop_front();
        }
        next();
    }
}

bool TaskQueue::IdleNow() {
    std::lock_guard<std::mutex> lock(mutex_);
    QueueDueTasks();
    return idle_ && !borrowed_ && !quit_ && !closed_ && tasks_.empty();
}

void TaskQueue::Quit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
}

void TaskQueue::Close() {
    std::deque<Queued> dropped;
    std::multimap<Clock::time_point, Task> droppedDelayed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
        droppedDelayed.swap(delayed_);
    }
    cv_.notify_all();
    // Tasks hold references into browsers and handlers; they go outside the lock.
    dropped.clear();
    droppedDelayed.clear();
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
