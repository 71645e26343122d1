#pragma once
// ThreadChecker: for an object that belongs to whichever thread first uses it, rather than to a
// named logical thread (see thread_check.h for the rules and what counts as a logical thread).
//
//   class Parser {
//       void Feed(...) { TAV_DCHECK_CALLED_ON_VALID_THREAD(thread_); ... }
//       TAV_THREAD_CHECKER(thread_);
//   };
//
// Debug builds stop the program at a call from another thread; release builds have neither
// the member nor the checks.
#include <mutex>
#include <thread>

#include "platform/browser/thread_check.h"

namespace tav::browser {

// Belongs to the thread that first checks it: the logical thread that code was on, else that
// system thread (so an object made on one thread and handed to another before use belongs to the
// second). Detach lets the next check bind it afresh. A copy starts unbound.
class ThreadChecker {
  public:
    ThreadChecker() = default;
    ThreadChecker(const ThreadChecker&) {}
    ThreadChecker& operator=(const ThreadChecker&) { return *this; }
    // Stops the program when called on another thread than the one it is bound to.
    void Check(const char* function) const;
    void Detach();

  private:
    mutable std::mutex mutex_;
    mutable bool bound_ = false;
    mutable int logical_ = -1;  // the logical thread, or -1: bound to system_
    mutable std::thread::id system_;
};

}  // namespace tav::browser

#ifdef NDEBUG
#define TAV_THREAD_CHECKER(name) static_assert(true, "")
#define TAV_DCHECK_CALLED_ON_VALID_THREAD(name) static_cast<void>(0)
#define TAV_DETACH_FROM_THREAD(name) static_cast<void>(0)
#else
#define TAV_THREAD_CHECKER(name) ::tav::browser::ThreadChecker name
#define TAV_DCHECK_CALLED_ON_VALID_THREAD(name) (name).Check(__PRETTY_FUNCTION__)
#define TAV_DETACH_FROM_THREAD(name) (name).Detach()
#endif
