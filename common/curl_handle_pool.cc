#include "common/curl_handle_pool.h"

#include <curl/curl.h>

#include <cstdio>
#include <new>

#include "common/log_helper.h"

namespace {

std::once_flag g_asyncDnsOnce;
bool g_noSignal = false;

void DestroyAll(CurlHandlePool* pool) {
    while (void* item = PointerStack::Pop(pool->entries)) {
        PooledCurlHandle::Destroy(static_cast<PooledCurlHandle*>(item));
    }
}

int CountLent(const CurlHandlePool* pool) {
    int lent = 0;
    for (int i = 0; i < PointerStack::Size(pool->entries); ++i) {
        if (!static_cast<PooledCurlHandle*>(PointerStack::At(pool->entries, i))->free) ++lent;
    }
    return lent;
}

}  // namespace

// ---- PointerStack ----

PointerStack* PointerStack::Create(int capacity) {
    auto* stack = new (std::nothrow) PointerStack;
    if (!stack) return nullptr;
    stack->capacity = capacity > 0 ? capacity : 1;
    try {
        stack->items.assign(static_cast<size_t>(stack->capacity), nullptr);
    } catch (const std::bad_alloc&) {
        delete stack;
        return nullptr;
    }
    return stack;
}

void PointerStack::Free(PointerStack* stack) { delete stack; }

void* PointerStack::At(const PointerStack* stack, int index) {
    if (!stack || index < 0 || index >= stack->top) return nullptr;
    return stack->items[static_cast<size_t>(index)];
}

void PointerStack::Push(PointerStack* stack, void* item) {
    if (stack->top >= stack->capacity) {
        stack->capacity *= 2;
        stack->items.resize(static_cast<size_t>(stack->capacity), nullptr);
    }
    stack->items[static_cast<size_t>(stack->top++)] = item;
}

void* PointerStack::Pop(PointerStack* stack) {
    if (!stack || stack->top == 0) return nullptr;
    void* item = stack->items[static_cast<size_t>(--stack->top)];
    stack->items[static_cast<size_t>(stack->top)] = nullptr;
    return item;
}

int PointerStack::Size(const PointerStack* stack) { return stack ? stack->top : 0; }

// ---- PooledCurlHandle ----

PooledCurlHandle* PooledCurlHandle::Create() {
    auto* entry = new (std::nothrow) PooledCurlHandle;
    if (!entry) return nullptr;
    entry->handle = curl_easy_init();
    if (!entry->handle) {
        delete entry;
        return nullptr;
    }
    Reset(entry);
    return entry;
}

void PooledCurlHandle::Reset(PooledCurlHandle* entry) {
    curl_easy_reset(entry->handle);
    if (g_noSignal) curl_easy_setopt(entry->handle, CURLOPT_NOSIGNAL, 1L);
    entry->free = 1;
}

void PooledCurlHandle::Destroy(PooledCurlHandle* entry) {
    if (!entry) return;
    curl_easy_cleanup(entry->handle);
    delete entry;
}

// ---- CurlHandlePool ----

void CurlHandlePool::CheckAsyncDns() {
    std::call_once(g_asyncDnsOnce, [] {
        g_noSignal = false;
        const curl_version_info_data* info = curl_version_info(CURLVERSION_FOURTH);
        if (!info || !(info->features & CURL_VERSION_ASYNCHDNS)) {
            g_noSignal = true;
            std::fputs("warning: libcurl is built without async DNS support\n", stderr);
        }
    });
}

bool CurlHandlePool::NoSignal() {
    CheckAsyncDns();
    return g_noSignal;
}

CurlHandlePool* CurlHandlePool::Create(int capacity) {
    CheckAsyncDns();
    auto* pool = new (std::nothrow) CurlHandlePool;
    if (!pool) return nullptr;
    pool->lock.reset(new (std::nothrow) std::mutex);
    pool->entries = PointerStack::Create(capacity);
    if (!pool->lock || !pool->entries) {
        PointerStack::Free(pool->entries);
        delete pool;
        return nullptr;
    }
    return pool;
}

bool CurlHandlePool::Start(CurlHandlePool* pool) {
    if (!pool) return false;
    std::lock_guard<std::mutex> guard(*pool->lock);
    if (pool->started) return false;
    for (int i = 0; i < 2; ++i) {
        if (PooledCurlHandle* entry = PooledCurlHandle::Create())
            PointerStack::Push(pool->entries, entry);
    }
    pool->started = 1;
    return true;
}

bool CurlHandlePool::Stop(CurlHandlePool* pool, std::chrono::milliseconds wait) {
    if (!pool) return false;
    std::unique_lock<std::mutex> guard(*pool->lock);
    if (!pool->started) return false;
    // Out of service first, so that no new handle is lent while we wait for the others.
    pool->started = 0;
    pool->returned.wait_for(guard, wait, [pool] { return CountLent(pool) == 0; });

    // Destroying a handle under its borrower would crash the borrower: those still out are
    // kept aside and destroyed when they come back.
    std::vector<PooledCurlHandle*> keep;
    while (void* item = PointerStack::Pop(pool->entries)) {
        auto* entry = static_cast<PooledCurlHandle*>(item);
        if (entry->free) {
            PooledCurlHandle::Destroy(entry);
        } else {
            keep.push_back(entry);
        }
    }
    if (!keep.empty()) {
        TAV_LOG("handle pool stopped with %zu handles still lent out", keep.size());
        pool->retired.insert(pool->retired.end(), keep.begin(), keep.end());
    }
    return true;
}

bool CurlHandlePool::Acquire(CurlHandlePool* pool, CURL** handle) {
    if (!pool || !handle) return false;
    std::lock_guard<std::mutex> guard(*pool->lock);
    if (!pool->started) return false;
    for (int i = 0; i < PointerStack::Size(pool->entries); ++i) {
        auto* entry = static_cast<PooledCurlHandle*>(PointerStack::At(pool->entries, i));
        if (entry->free) {
            entry->free = 0;
            *handle = entry->handle;
            return true;
        }
    }
    if (PointerStack::Size(pool->entries) < pool->entries->capacity) {
        if (PooledCurlHandle* entry = PooledCurlHandle::Create()) {
            entry->free = 0;
            PointerStack::Push(pool->entries, entry);
            *handle = entry->handle;
            return true;
        }
    }
    *handle = nullptr;
    return false;
}

bool CurlHandlePool::Release(CurlHandlePool* pool, CURL* handle) {
    if (!pool || !handle) return false;
    std::lock_guard<std::mutex> guard(*pool->lock);
    for (size_t i = 0; i < pool->retired.size(); ++i) {
        if (pool->retired[i]->handle == handle) {
            PooledCurlHandle::Destroy(pool->retired[i]);
            pool->retired.erase(pool->retired.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    // A stopped pool holds no entries; a stopping one still takes its handles back.
    for (int i = 0; i < PointerStack::Size(pool->entries); ++i) {
        auto* entry = static_cast<PooledCurlHandle*>(PointerStack::At(pool->entries, i));
        if (entry->handle != handle) continue;
        if (entry->free) return false;  // already back: ignore the second release
        PooledCurlHandle::Reset(entry);
        pool->returned.notify_all();
        return true;
    }
    return false;
}

void CurlHandlePool::Free(CurlHandlePool* pool) {
    if (!pool) return;
    if (pool->started) Stop(pool);
    if (!pool->retired.empty()) {
        // Still in a borrower's hands: leaking them is safer than freeing them under it.
        TAV_LOG("handle pool freed with %zu handles never returned", pool->retired.size());
    }
    DestroyAll(pool);
    PointerStack::Free(pool->entries);
    delete pool;
}

int CurlHandlePool::EntryCount(CurlHandlePool* pool) {
    std::lock_guard<std::mutex> guard(*pool->lock);
    return PointerStack::Size(pool->entries);
}

int CurlHandlePool::LentCount(CurlHandlePool* pool) {
    std::lock_guard<std::mutex> guard(*pool->lock);
    return CountLent(pool) + static_cast<int>(pool->retired.size());
}
