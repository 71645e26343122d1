#pragma once
// The program's lock types: a recursive lock (a thread that holds it may take it again)
// and its scope guard, which does nothing when given no lock.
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
    std::recursive_mutex mutex_;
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
