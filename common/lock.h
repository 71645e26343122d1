#pragma once
// The program's lock types: a lock and its scope guard, which does nothing when given no lock.
// The lock is not recursive: a thread that holds it must not take it again (code that runs with
// it held calls the ...Locked form of what it needs).
#include <mutex>

class CriticalSectionLock {
  public:
    CriticalSectionLock() = default;
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    // For std::lock_guard / std::unique_lock.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

  private:
    std::mutex mutex_;
};

class ScopedCriticalSection {
  public:
    explicit ScopedCriticalSection(CriticalSectionLock* lock) : lock_(lock) {
        if (lock_) lock_->Lock();
    }
    ~ScopedCriticalSection() {
        if (lock_) lock_->Unlock();
    }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

  private:
    CriticalSectionLock* lock_;
};
