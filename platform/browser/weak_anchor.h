#pragma once
// How a task that may outlive the object it works for reaches that object: it holds a weak
// reference (std::weak_ptr) and locks it where it runs; a task that finds it expired does
// nothing. Nothing else: no raw pointer or reference to an object that can die before the task
// runs, no token beside the object. (A task may instead own what it needs: values, or a
// shared_ptr to an object it keeps alive on purpose.)
//
// - An object owned through shared_ptr hands out weak_from_this().
// - An object with one owner (a member, a local, a unique_ptr) holds a WeakAnchor and hands out
//   its Get(); its destructor calls Reset() first thing. From then on a task's lock() finds
//   nothing, and Reset() waits until the tasks that locked the object before have let go of it,
//   so that none of them uses the object while it is being destroyed, whatever thread it runs
//   on. A task therefore never keeps the locked pointer beyond its run, and never destroys the
//   object it has locked (Reset would wait for itself).
//
// Get, Reset and the destructor run on the owner's thread; lock() on any thread.
#include <memory>

namespace tav::browser {

namespace weak_anchor_detail {
struct State;
std::shared_ptr<State> NewState();
// The last reference of the anchored object has gone.
void MarkReleased(State& state);
void WaitReleased(State& state);
}  // namespace weak_anchor_detail

template <typename T>
class WeakAnchor {
  public:
    explicit WeakAnchor(T* owner)
        : state_(weak_anchor_detail::NewState()), self_(owner, Released{state_}) {}
    ~WeakAnchor() { Reset(); }
    WeakAnchor(const WeakAnchor&) = delete;
    WeakAnchor& operator=(const WeakAnchor&) = delete;

    // The weak reference for the owner's tasks; expired once Reset has begun.
    std::weak_ptr<T> Get() const { return self_; }
    // Lets go of the owner's own reference and waits until no task holds one.
    void Reset() {
        if (!self_) return;
        self_.reset();
        weak_anchor_detail::WaitReleased(*state_);
    }

  private:
    // The "deleter" of the anchored object: it deletes nothing, it tells Reset.
    struct Released {
        std::shared_ptr<weak_anchor_detail::State> state;
        void operator()(T*) const { weak_anchor_detail::MarkReleased(*state); }
    };
    std::shared_ptr<weak_anchor_detail::State> state_;
    std::shared_ptr<T> self_;
};

}  // namespace tav::browser
