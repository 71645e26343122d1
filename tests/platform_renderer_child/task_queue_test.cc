// A task queue lends its logical thread to a caller only while its own thread waits idle,
// and never runs its own tasks beside the lent one. Delayed tasks run on the queue's thread
// once due, in the order of their due times, and are dropped when the queue stops.
#include "platform/browser/devtools/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tav::browser::ThreadId;
using tav::browser::devtools::TaskQueue;
using tav::browser::devtools::TaskThread;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(TaskQueueTest, LendsItsThreadOnlyWhenIdleAndRunsNothingBesideIt) {
    TaskQueue queue(ThreadId::kRenderer);
    std::thread thread([&queue] { queue.Run(); });
    // Idle once a posted task has run and nothing else is queued (bounded wait).
    std::atomic<bool> ran{false};
    ASSERT_TRUE(queue.Post([&ran] { ran = true; }));
    bool lent = false;
    std::atomic<bool> overlapped{false}, inside{false}, queued_ran{false};
    for (int i = 0; i < 2000 && !lent; ++i) {
        std::function<void()> task = [&] {
            EXPECT_EQ(TaskQueue::Current(), static_cast<int>(ThreadId::kRenderer));
            inside = true;
            // A task posted meanwhile waits for the lent one.
            queue.Post([&] {
                if (inside) overlapped = true;
                queued_ran = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            inside = false;
        };
        lent = queue.TryRunHere(task);
        if (!lent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(lent);
    EXPECT_TRUE(ran);
    EXPECT_EQ(TaskQueue::Current(), -1);
    for (int i = 0; i < 2000 && !queued_ran; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(queued_ran);
    EXPECT_FALSE(overlapped);

    // A lend whose first step declines is given back: the task is left to the caller, and a
    // task another thread posted meanwhile still runs on the queue's thread.
    bool declined_ran = false, lent_ok = false;
    std::function<void()> declined = [&declined_ran] { declined_ran = true; };
    std::atomic<bool> posted_ran{false};
    for (int i = 0; i < 2000 && !lent_ok; ++i) {
        bool asked = false;
        EXPECT_FALSE(queue.TryRunHere(declined, [&] {
            asked = true;
            std::thread other([&] { queue.Post([&] { posted_ran = true; }); });
            other.join();
            return false;
        }));
        lent_ok = asked;
        if (!lent_ok) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(lent_ok);
    EXPECT_FALSE(declined_ran);
    EXPECT_TRUE(static_cast<bool>(declined));
    for (int i = 0; i < 2000 && !posted_ran; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(posted_ran);

    // Busy with a task of its own: refused, the task left to the caller.
    std::atomic<bool> release{false}, started{false};
    queue.Post([&] {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 2000 && !started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool called = false;
    std::function<void()> refused = [&called] { called = true; };
    EXPECT_FALSE(queue.TryRunHere(refused));
    EXPECT_FALSE(called);
    EXPECT_TRUE(static_cast<bool>(refused));
    release = true;
    queue.Close();
    thread.join();
}

// What a lent task posts to the queue itself runs right after it on the lending thread (no
// wake-up of the queue's thread), in the queue's order: a task another thread posted in the
// meantime keeps its place, and what comes after it waits for the queue's thread. Only a few
// follow-ups run on the lending thread; the rest go to the queue's thread in order.
TEST(TaskQueueTest, ALentTasksOwnFollowUpsRunAfterItOnTheLendingThreadInTheQueuesOrder) {
    struct Case {
        const char* name;
        int follow_ups;     // posted by the lent task
        int foreign_after;  // a task of another thread is posted after this many (-1: none)
        int on_lender;      // how many follow-ups run on the lending thread
    };
    for (const Case& c : {Case{"two follow-ups", 2, -1, 2}, Case{"a foreign task between", 3, 1, 1},
                          Case{"more than a few", 40, -1, 16}}) {
        SCOPED_TRACE(c.name);
        TaskQueue queue(ThreadId::kUI);
        std::thread queue_thread([&queue] { queue.Run(); });
        std::mutex mutex;
        std::vector<std::pair<std::string, std::thread::id>> ran;
        auto record = [&](const std::string& name) {
            std::lock_guard<std::mutex> lock(mutex);
            ran.emplace_back(name, std::this_thread::get_id());
        };
        std::function<void()> lent = [&] {
            EXPECT_EQ(TaskQueue::Current(), static_cast<int>(ThreadId::kUI));
            record("lent");
            for (int i = 0; i < c.follow_ups; ++i) {
                if (i == c.foreign_after) {
                    std::thread other([&] { queue.Post([&] { record("foreign"); }); });
                    other.join();
                }
                queue.Post([&, i] {
                    EXPECT_EQ(TaskQueue::Current(), static_cast<int>(ThreadId::kUI));
                    record("follow-up " + std::to_string(i));
                });
            }
        };
        bool lent_here = false;
        for (int i = 0; i < 2000 && !lent_here; ++i) {
            lent_here = queue.TryRunHere(lent);
            if (!lent_here) std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(lent_here);
        const std::size_t expected = 1 + c.follow_ups + (c.foreign_after >= 0 ? 1 : 0);
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (ran.size() >= expected) break;
            }
            std::this_thread::sleep_for(5ms);
        }
        const std::thread::id queue_id = queue_thread.get_id();
        queue.Close();
        queue_thread.join();

        std::vector<std::string> order, expected_order{"lent"};
        for (int i = 0; i < c.follow_ups; ++i) {
            if (i == c.foreign_after) expected_order.push_back("foreign");
            expected_order.push_back("follow-up " + std::to_string(i));
        }
        int on_lender = 0;
        for (const auto& [name, thread] : ran) {
            order.push_back(name);
            if (name.rfind("follow-up", 0) == 0 && thread == std::this_thread::get_id())
                ++on_lender;
            if (name == "foreign") {
                EXPECT_EQ(thread, queue_id);
            }
        }
        EXPECT_EQ(order, expected_order);
        EXPECT_EQ(on_lender, c.on_lender);
        // Those on the lending thread are the first ones, the rest ran on the queue's thread.
        for (std::size_t i = 1; i < ran.size(); ++i) {
            if (ran[i].second == std::this_thread::get_id()) {
                EXPECT_EQ(ran[i - 1].second, std::this_thread::get_id()) << ran[i].first;
            }
        }
    }
}

TEST(TaskQueueTest, DelayedTasksRunOnTheQueuesThreadInDueOrderAndNeverEarly) {
    struct Posted {
        std::string name;
        std::chrono::milliseconds delay;
        Clock::time_point before, after;  // the due time lies between before+delay, after+delay
    };
    struct Ran {
        std::string name;
        Clock::time_point at;
        int thread;
    };
    std::mutex mutex;
    std::vector<Ran> ran;
    TaskQueue queue(ThreadId::kIO);
    std::thread thread([&queue] { queue.Run(); });

    std::vector<Posted> posted;
    // Two of the same delay, posted in this order, and longer and shorter ones around them.
    for (auto [name, delay] : std::vector<std::pair<std::string, std::chrono::milliseconds>>{
             {"late", 150ms}, {"first-of-two", 40ms}, {"second-of-two", 40ms}, {"soon", 1ms}}) {
        Posted p{name, delay, Clock::now(), {}};
        ASSERT_TRUE(queue.PostDelayedTask(
            [&, name] {
                std::lock_guard<std::mutex> lock(mutex);
                ran.push_back({name, Clock::now(), TaskQueue::Current()});
            },
            delay));
        p.after = Clock::now();
        posted.push_back(p);
    }
    ASSERT_TRUE(queue.Post([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back({"now", Clock::now(), TaskQueue::Current()});
    }));
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (ran.size() == 5) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    queue.Close();
    thread.join();

    ASSERT_EQ(ran.size(), 5u);
    auto find = [&](const std::string& name) {
        for (const Posted& p : posted)
            if (p.name == name) return p;
        ADD_FAILURE() << name;
        return Posted{};
    };
    auto index = [&](const std::string& name) {
        for (size_t i = 0; i < ran.size(); ++i)
            if (ran[i].name == name) return i;
        return ran.size();
    };
    for (const Ran& r : ran) {
        EXPECT_EQ(r.thread, static_cast<int>(ThreadId::kIO)) << r.name;
        if (r.name == "now") continue;
        const Posted p = find(r.name);
        EXPECT_GE(r.at, p.before + p.delay) << r.name << " ran early";
    }
    // The same delay: the order of posting.
    EXPECT_LT(index("first-of-two"), index("second-of-two"));
    // No task ran before one that was surely due earlier than it.
    for (size_t i = 0; i < ran.size(); ++i) {
        for (size_t j = i + 1; j < ran.size(); ++j) {
            if (ran[i].name == "now" || ran[j].name == "now") continue;
            const Posted earlier = find(ran[i].name), later = find(ran[j].name);
            EXPECT_FALSE(later.after + later.delay < earlier.before + earlier.delay)
                << later.name << " was due before " << earlier.name;
        }
    }
}

TEST(TaskQueueTest, DelayedTasksAreDroppedWhenTheQueueStops) {
    // A task due in an hour holds a token: stopping the thread neither waits for it nor runs
    // it, and lets go of what it holds.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::atomic<bool> ran{false};
    {
        TaskThread thread(ThreadId::kFile, 2);
        ASSERT_TRUE(thread.PostDelayedTask([token, &ran] { ran = true; }, 1h));
        token.reset();
        EXPECT_FALSE(watch.expired());
        thread.Stop();
        EXPECT_TRUE(watch.expired());
        // A stopped queue takes no delayed task; the refused task is let go at once too.
        auto late = std::make_shared<int>(0);
        std::weak_ptr<int> lateWatch = late;
        EXPECT_FALSE(thread.PostDelayedTask([late, &ran] { ran = true; }, 0ms));
        late.reset();
        EXPECT_TRUE(lateWatch.expired());
    }
    EXPECT_FALSE(ran);

    // A Run with a deadline ends at its deadline while a delayed task is not yet due; the
    // task stays for a later Run until the queue closes.
    TaskQueue queue(ThreadId::kRenderer);
    auto kept = std::make_shared<int>(0);
    std::weak_ptr<int> keptWatch = kept;
    ASSERT_TRUE(queue.PostDelayedTask([kept, &ran] { ran = true; }, 1h));
    kept.reset();
    EXPECT_FALSE(queue.Run(Clock::now() + 20ms));
    EXPECT_FALSE(keptWatch.expired());
    queue.Close();
    EXPECT_TRUE(keptWatch.expired());
    EXPECT_FALSE(ran);
}

}  // namespace
