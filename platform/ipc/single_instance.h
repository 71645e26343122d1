#pragma once
// One running holder per name and user, in place of a named mutex: an exclusive flock on a
// lock file named after the mutex in the runtime folder. The lock goes with the object, and
// the system drops it when the process ends in any way, so a crashed holder never blocks
// the next start. The descriptor is close-on-exec: programs started by the holder do not
// inherit the lock.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/ipc/unique_fd.h"

namespace tav {

class SingleInstanceLock {
  public:
    // Tries to take the lock at once; with `wait`, tries again until a holder lets it go or
    // `wait` has passed.
    explicit SingleInstanceLock(std::string_view name,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    ~SingleInstanceLock() = default;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when another holder (in this or another process) had the name already.
    bool AlreadyExists() const { return already_exists_; }
    // True while this object holds the lock.
    bool Held() const { return fd_.valid(); }
    // errno of a failure other than "already exists" (the lock file could not be opened or
    // locked); 0 otherwise. Such a failure leaves the object neither holding nor refused.
    int error() const { return error_; }
    // The locked descriptor (-1 when not held): a process it is passed to shares the lock.
    int fd() const { return fd_.get(); }
    // Releases the lock before the object goes.
    void Close() { fd_.reset(); }

    // The lock file used for a name (names are compared exactly).
    static std::string LockFilePath(std::string_view name);

  private:
    UniqueFd fd_;
    bool already_exists_ = false;
    int error_ = 0;
};

}  // namespace tav
