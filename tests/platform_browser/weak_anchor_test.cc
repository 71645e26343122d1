// The weak reference of an object with one owner: it expires as the destruction begins, and the
// destruction waits for a task on another thread that is still using the object.
#include "platform/browser/weak_anchor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace tav::browser {
namespace {

using namespace std::chrono_literals;

struct Owner {
    ~Owner() {
        anchor.Reset();
        alive = false;
    }
    std::atomic<bool> alive{true};
    WeakAnchor<Owner> anchor{this};
};

TEST(WeakAnchorTest, TheReferenceExpiresWhenTheOwnerGoes) {
    auto owner = std::make_unique<Owner>();
    std::weak_ptr<Owner> weak = owner->anchor.Get();
    EXPECT_EQ(weak.lock().get(), owner.get());
    owner.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(weak.lock(), nullptr);
}

TEST(WeakAnchorTest, TheDestructionWaitsForATaskThatUsesTheObject) {
    auto owner = std::make_unique<Owner>();
    std::weak_ptr<Owner> weak = owner->anchor.Get();
    std::promise<void> locked;
    std::promise<void> go;
    std::shared_future<void> go_signal = go.get_future().share();
    std::atomic<bool> seen_alive{false};
    std::thread task([&] {
        auto self = weak.lock();
        locked.set_value();
        go_signal.wait();
        // Still whole: the owner's destruction waits for this task.
        seen_alive = self && self->alive.load();
    });
    locked.get_future().wait();
    std::promise<void> destroyed;
    std::future<void> destroyed_signal = destroyed.get_future();
    std::thread destroyer([&] {
        owner.reset();
        destroyed.set_value();
    });
    // While the task holds the object its destruction does not end (however long this waits).
    EXPECT_EQ(destroyed_signal.wait_for(200ms), std::future_status::timeout);
    go.set_value();
    task.join();
    destroyer.join();
    EXPECT_TRUE(seen_alive.load());
}

}  // namespace
}  // namespace tav::browser
