#include "tavurin/bridge/ordered_lane.h"

#include <atomic>
#include <utility>

#include "platform/browser/thread.h"

namespace tav::bridge {

std::shared_ptr<OrderedLane> OrderedLane::Create(std::size_t capacity) {
    return std::shared_ptr<OrderedLane>(new OrderedLane(capacity));
}

bool OrderedLane::Post(int64_t context, Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || entries_.size() >= capacity_) return false;
        entries_.push_back(Entry{context, std::move(job)});
        ++pending_[context];
        if (running_) return true;
        running_ = true;
    }
    StartFirst();
    return true;
}

bool OrderedLane::PostUiFence(int64_t context, std::function<void()> task,
                              std::function<void()> dropped) {
    Job job;
    job.run = [task, dropped](const Done& done) {
        auto onUi = [task, done] {
            task();
            done();
        };
        if (!tav::browser::PostTask(tav::browser::ThreadId::kUI, onUi)) {
            if (dropped) dropped();
            done();
        }
    };
    job.drop = std::move(dropped);
    return Post(context, std::move(job));
}

std::size_t OrderedLane::Pending(int64_t context) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(context);
    return it == pending_.end() ? 0 : it->second;
}

void OrderedLane::Close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped = TakeQueued(running_);
    }
    DropAll(dropped);
}

void OrderedLane::StartFirst() {
    std::function<void(Done)> run;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run = entries_.front().job.run;
    }
    // Called once, whatever the job does with its copies.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    Done done = [self = shared_from_this(), fired] {
        if (!fired->exchange(true)) self->Finished();
    };
    if (tav::browser::PostTask(tav::browser::ThreadId::kNetwork,
                               [run = std::move(run), done] { run(done); }))
        return;
    // The network workers take no more tasks: the process is ending, so nothing more starts.
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        running_ = false;
        dropped = TakeQueued(false);
    }
    DropAll(dropped);
}

void OrderedLane::Finished() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.empty()) return;
        const int64_t context = entries_.front().context;
        entries_.pop_front();
        if (--pending_[context] == 0) pending_.erase(context);
        if (closed_ || entries_.empty()) {
            running_ = false;
            return;
        }
    }
    StartFirst();
}

std::deque<OrderedLane::Entry> OrderedLane::TakeQueued(bool keepRunning) {
    std::deque<Entry> taken;
    while (entries_.size() > (keepRunning ? 1u : 0u)) {
        Entry& last = entries_.back();
        if (--pending_[last.context] == 0) pending_.erase(last.context);
        taken.push_front(std::move(last));
        entries_.pop_back();
    }
    return taken;
}

void OrderedLane::DropAll(std::deque<Entry>& dropped) {
    for (Entry& entry : dropped)
        if (entry.job.drop) entry.job.drop();
}

}  // namespace tav::bridge
