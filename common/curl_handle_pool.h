#pragma once
// A pool of libcurl easy handles that worker tasks borrow for their server requests and
// give back for reuse (a reset handle keeps its connections and caches).
//
// Procedural like the worker pool it serves: one handle pool per job queue. A lent-out
// handle is used by its borrower only, until it is released.
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A growable array of pointers; the items belong to the owner.
struct PointerStack {
    static PointerStack* Create(int capacity);  // capacity below 1 becomes 1
    static void Free(PointerStack* stack);
    static void* At(const PointerStack* stack, int index);  // null outside 0 .. Size-1
    static void Push(PointerStack* stack, void* item);      // doubles the capacity when full
    static void* Pop(PointerStack* stack);                  // null when empty
    static int Size(const PointerStack* stack);

    std::vector<void*> items;  // sized to the capacity
    int32_t top = 0;
    int32_t capacity = 0;
};

struct PooledCurlHandle {
    static PooledCurlHandle* Create();  // a new, reset, free entry; null when curl fails
    static void Reset(PooledCurlHandle* entry);
    static void Destroy(PooledCurlHandle* entry);

    CURL* handle = nullptr;
    int32_t free = 1;  // 1 free, 0 lent out
};

struct CurlHandlePool {
    // How long Stop waits by default for lent handles to come back.
    static constexpr std::chrono::milliseconds kDefaultStopWait{5000};

    // A new, stopped pool that lends at most `capacity` handles (at least the two of Start).
    static CurlHandlePool* Create(int capacity);
    // Creates the first two handles. True when the call changed the state.
    static bool Start(CurlHandlePool* pool);
    // Takes the pool out of service and destroys its handles. Handles still lent out are
    // waited for up to `wait`; any still out then are destroyed by their Release instead of
    // under their borrower. True when the call changed the state.
    static bool Stop(CurlHandlePool* pool, std::chrono::milliseconds wait = kDefaultStopWait);
    // Lends a free handle, making a new one while below capacity. False (and a null handle)
    // when the pool is exhausted or not started; never waits.
    static bool Acquire(CurlHandlePool* pool, CURL** handle);
    // Gives a handle back (reset to libcurl's defaults). False for a handle the pool did not
    // lend or that is already back: a second release must not free a handle in use again.
    static bool Release(CurlHandlePool* pool, CURL* handle);
    // Stops the pool when started and frees it.
    static void Free(CurlHandlePool* pool);

    // Whether libcurl lacks an asynchronous resolver, so that handles need CURLOPT_NOSIGNAL.
    // Decided once per process.
    static void CheckAsyncDns();
    static bool NoSignal();

    // For tests and diagnostics: the number of handles made and of those lent out.
    static int EntryCount(CurlHandlePool* pool);
    static int LentCount(CurlHandlePool* pool);

    std::unique_ptr<std::mutex> lock;
    std::condition_variable returned;  // signalled when a handle comes back
    int32_t started = 0;
    PointerStack* entries = nullptr;
    // Handles that were still lent out when the pool stopped.
    std::vector<PooledCurlHandle*> retired;
};
