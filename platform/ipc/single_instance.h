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
    // The same lock on the file at `path` itself (made when missing, 0600, never through a
    // link): for a folder that one holder at a time may use, whichever runtime folder it has.
    struct AtPath {
        std::string path;
    };
    explicit SingleInstanceLock(const AtPath& file,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // The lock of a name within a scope (compared exactly; see LocalWindowOptions::scope): the
    // same name in two scopes are two locks.
    struct InScope {
        std::string name;
        std::string scope;
    };
    explicit SingleInstanceLock(const InScope& lock,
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

    // The lock file holds the holder's process id on its first line; a holder may add a note
    // after it (what a refused start needs to reach the holder), replacing the one before.
    // False when not held or the file cannot be written.
    bool WriteNote(std::string_view note);
    // What the holder of the lock file at `path` wrote: its process id (-1 when unknown) and
    // its note ("" when none). At most 4096 bytes are read; nothing is created or changed.
    struct Holder {
        long pid = -1;
        std::string note;
    };
    static Holder ReadHolder(const std::string& path);
    // Whether the process `pid` holds the lock of the file at `path` now. The file's first line
    // outlives its holder; the system's table of locks (/proc/locks) tells whether the lock is
    // still held, and by whom. Where that table cannot be read, the first line decides.
    static bool HeldBy(const std::string& path, long pid);

    // The lock file used for a name within a scope (both compared exactly).
    static std::string LockFilePath(std::string_view name, std::string_view scope = {});

  private:
    void Take(const std::string& path, std::chrono::milliseconds wait);

    UniqueFd fd_;
    bool already_exists_ = false;
    int error_ = 0;
};

}  // namespace tav
