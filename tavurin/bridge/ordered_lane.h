#pragma once
// A sequenced lane over the network workers: its jobs run one after another, in the order they
// were posted, each on a network worker, so that work which must keep its order (a submission
// and the row its reply decides, then the next submission) never waits on the UI thread.
//
// A job may end later than its `run` returns: it calls the `done` it was given (once, from any
// thread), and the next job starts only then. The lane counts the jobs of each context (the
// browser a page lives in) that are queued or running, so that work of that context which must
// see their writes can queue behind them while other contexts go on at once.
//
// Bounded: it holds at most `capacity` jobs and refuses more. Close, and a network thread that
// takes no more tasks (the process is ending), drop the queued jobs, each of which then hears
// its `drop`; the job running then ends on its worker, which the platform's shut-down joins.
// Any thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tav::bridge {

class OrderedLane : public std::enable_shared_from_this<OrderedLane> {
  public:
    using Done = std::function<void()>;
    struct Job {
        // Runs on a network worker; calls `done` when the job is over.
        std::function<void(Done done)> run;
        // Called instead of run for a job that never starts (dropped); may be empty.
        std::function<void()> drop;
    };
    // Far more than pages submit, and ask after it, while one server takes its longest (20 s)
    // to answer, even a page that asks for the upload state ten times a second; each job holds
    // its parameters (answer sheets of some KB).
    static constexpr std::size_t kCapacity = 256;

    static std::shared_ptr<OrderedLane> Create(std::size_t capacity = kCapacity);
    OrderedLane(const OrderedLane&) = delete;
    OrderedLane& operator=(const OrderedLane&) = delete;

    // Queues the job behind every job posted before. False (the job neither runs nor hears
    // its drop) when the lane is full or closed.
    bool Post(int64_t context, Job job);
    // A job that runs `task` on the UI thread once the jobs posted before have ended; the lane
    // holds its next job until the task has run. `dropped` (may be empty) runs instead when the
    // task never will. False as for Post.
    bool PostUiFence(int64_t context, std::function<void()> task, std::function<void()> dropped);
    // The jobs of the context that are queued or running.
    std::size_t Pending(int64_t context) const;
    // Drops the queued jobs and refuses new ones; the running job ends as usual.
    void Close();

  private:
    explicit OrderedLane(std::size_t capacity) : capacity_(capacity) {}
    struct Entry {
        int64_t context;
        Job job;
    };
    // Hands the first queued job to a network worker. Called without the lock while running_
    // is set.
    void StartFirst();
    // The running job has called its done.
    void Finished();
    // Takes the queued jobs (all but the running one when `keepRunning`); under the lock.
    std::deque<Entry> TakeQueued(bool keepRunning);
    static void DropAll(std::deque<Entry>& dropped);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;  // the running job first, when running_
    std::map<int64_t, std::size_t> pending_;
    bool running_ = false;
    bool closed_ = false;
};

}  // namespace tav::bridge
