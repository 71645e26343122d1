#pragma once
// The thread rules of the comments, checked. A function whose comment names its thread begins
// with TAV_DCHECK_CURRENTLY_ON(kUI) (kIO, kFile, kRenderer, kNetwork); an object that belongs to
// whichever thread first uses it holds a checker (thread_checker.h). A function that may run on
// any thread says so in its comment and has no check. This header is small on purpose: the
// framework's own headers check their inline calls with it.
//
// Debug builds (no NDEBUG) stop the program at a broken rule with a message that names the
// function, the thread it belongs to and the thread it was called on. Release builds compile the
// checks out: the macros expand to nothing and the checker members do not exist.
//
// Which code counts as on a logical thread:
// - a task the backend runs for that thread (each backend marks its tasks; the fake marks the
//   tasks a test pumps, FakePlatform::RunOn and the page's calls);
// - the thread that started the backend, outside every task, counts as any thread: it runs the
//   start-up before the loops and the teardown after them, and a test that pumps the fake's
//   queues by hand plays every thread on it;
// - with no backend running there are no logical threads and nothing to check (a unit test of
//   one class alone).
// Any other thread (a worker of a job queue, a thread of a library) is on none of them.
#include "platform/browser/thread.h"

namespace tav::browser {

#ifdef NDEBUG
inline constexpr bool kThreadChecksOn = false;
#else
inline constexpr bool kThreadChecksOn = true;
#endif

namespace thread_check {

// Stops the program, unless the caller is on `expected` as described above. `function` is the
// caller's __PRETTY_FUNCTION__.
void CheckCurrentlyOn(ThreadId expected, const char* function);

// The logical thread the caller runs on, or -1 for none (or no backend).
int CurrentLogicalThread();

}  // namespace thread_check

// Where a logical thread takes no more tasks (the framework is ending) and its task runs on the
// calling thread instead, so that the work is still answered, the task runs inside this scope:
// for the checks it counts as that thread.
class ScopedThreadStandIn {
  public:
    explicit ScopedThreadStandIn(ThreadId thread);
    ~ScopedThreadStandIn();
    ScopedThreadStandIn(const ScopedThreadStandIn&) = delete;
    ScopedThreadStandIn& operator=(const ScopedThreadStandIn&) = delete;

  private:
    int saved_;
};

}  // namespace tav::browser

#ifdef NDEBUG
#define TAV_DCHECK_CURRENTLY_ON(thread) static_cast<void>(0)
#else
#define TAV_DCHECK_CURRENTLY_ON(thread)                                              \
    ::tav::browser::thread_check::CheckCurrentlyOn(::tav::browser::ThreadId::thread, \
                                                   __PRETTY_FUNCTION__)
#endif
