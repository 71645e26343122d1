#pragma once
// A pool of libcurl easy handles that worker tasks borrow for their server requests and
// give back for reuse (a reset handle keeps its connections and caches).
//
// One handle pool per job queue. A lent-out handle is used by its borrower only, until it is
// given back. Thread-safe: every operation may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// libcurl's easy handle, declared as <curl/curl.h> declares it, so that the many files that
// only pass handles along need not read all of libcurl's header.
typedef void CURL;

class CurlHandlePool;

// Owns one libcurl easy handle.
struct CurlEasyDeleter {
    void operator()(CURL* handle) const;
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;

// A handle lent by a pool; gives it back to the pool when it goes. The pool must outlive it.
class CurlLease {
  public:
    CurlLease() = default;
    CurlLease(CurlLease&& other) noexcept;
    CurlLease& operator=(CurlLease&& other) noexcept;
    CurlLease(const CurlLease&) = delete;
    CurlLease& operator=(const CurlLease&) = delete;
    ~CurlLease() { Reset(); }

    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Gives the handle back now.
    void Reset();
    // Hands the handle over to the caller, who gives it back with CurlHandlePool::Release.
    CURL* Detach();

  private:
    friend class CurlHandlePool;
    CurlLease(CurlHandlePool* pool, CURL* handle) : pool_(pool), handle_(handle) {}

    CurlHandlePool* pool_ = nullptr;
    CURL* handle_ = nullptr;
};

class CurlHandlePool {
  public:
    // How long Stop waits by default for lent handles to come back.
    static constexpr std::chrono::milliseconds kDefaultStopWait{5000};

    // A stopped pool that lends at most `capacity` handles (at least the two of Start).
    explicit CurlHandlePool(int capacity);
    // Stops the pool when started. Handles still lent out then are left to their borrowers
    // (never freed under them).
    ~CurlHandlePool();
    CurlHandlePool(const CurlHandlePool&) = delete;
    CurlHandlePool& operator=(const CurlHandlePool&) = delete;

    // Creates the first two handles. True when the call changed the state.
    bool Start();
    // Takes the pool out of service and destroys its handles. Handles still lent out are
    // waited for up to `wait`; any still out then are destroyed by their Release instead of
    // under their borrower. True when the call changed the state.
    bool Stop(std::chrono::milliseconds wait = kDefaultStopWait);
    // Whether the pool lends (started and not stopped).
    bool InService() const;

    // Lends a free handle, making a new one while below capacity. An empty lease when the pool
    // is exhausted or not in service; never waits.
    CurlLease Lend();
    // The same, waiting up to `wait` for a borrower to give a handle back when all are lent
    // (a stop ends the wait at once).
    CurlLease Lend(std::chrono::milliseconds wait);
    // The same for a borrower that gives the handle back itself: null instead of an empty lease.
    CURL* Acquire() { return Lend().Detach(); }
    CURL* Acquire(std::chrono::milliseconds wait) { return Lend(wait).Detach(); }
    // Gives a handle back (reset to libcurl's defaults). False for a handle the pool did not
    // lend or that is already back: a second release must not free a handle in use again.
    bool Release(CURL* handle);

    // Whether libcurl lacks an asynchronous resolver, so that handles need CURLOPT_NOSIGNAL.
    // Decided once per process.
    static void CheckAsyncDns();
    static bool NoSignal();

    // For tests and diagnostics: the number of handles made and of those lent out.
    int EntryCount() const;
    int LentCount() const;

  private:
    // A new handle with libcurl's defaults; null when curl fails.
    static CurlEasyPtr MakeHandle();
    static void ResetHandle(CURL* handle);

    const size_t capacity_;
    mutable std::mutex mutex_;
    // Signalled when a handle comes back and when the pool stops.
    std::condition_variable returned_;
    // Takes a handle for Lend; under mutex_. False when none is free and none can be made.
    bool TakeLocked(CURL** handle);
    bool started_ = false;
    std::vector<CurlEasyPtr> idle_;  // a stack: the handle given back last is lent first
    std::vector<CurlEasyPtr> lent_;
    // Handles that were still lent out when the pool stopped.
    std::vector<CurlEasyPtr> retired_;
};
