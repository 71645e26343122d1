#include "common/curl_handle_pool.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "common/log_helper.h"

namespace {

std::once_flag g_asyncDnsOnce;
bool g_noSignal = false;

// The entry of `list` that owns `handle`, or list.end().
std::vector<CurlEasyPtr>::iterator Find(std::vector<CurlEasyPtr>& list, CURL* handle) {
    return std::find_if(list.begin(), list.end(),
                        [handle](const CurlEasyPtr& entry) { return entry.get() == handle; });
}

}  // namespace

// ---- CurlLease ----

void CurlEasyDeleter::operator()(CURL* handle) const { curl_easy_cleanup(handle); }

CurlLease::CurlLease(CurlLease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), handle_(std::exchange(other.handle_, nullptr)) {}

CurlLease& CurlLease::operator=(CurlLease&& other) noexcept {
    if (this != &other) {
        Reset();
        pool_ = std::exchange(other.pool_, nullptr);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void CurlLease::Reset() {
    if (handle_ && pool_) pool_->Release(handle_);
    pool_ = nullptr;
    handle_ = nullptr;
}

CURL* CurlLease::Detach() {
    pool_ = nullptr;
    return std::exchange(handle_, nullptr);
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

CurlEasyPtr CurlHandlePool::MakeHandle() {
    CurlEasyPtr handle(curl_easy_init());
    if (handle) ResetHandle(handle.get());
    return handle;
}

void CurlHandlePool::ResetHandle(CURL* handle) {
    curl_easy_reset(handle);
    if (g_noSignal) curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

CurlHandlePool::CurlHandlePool(int capacity)
    : capacity_(static_cast<size_t>(std::max(capacity, 2))) {
    CheckAsyncDns();
}

CurlHandlePool::~CurlHandlePool() {
    Stop();
    if (!retired_.empty()) {
        // Still in a borrower's hands: leaking them is safer than freeing them under it.
        TAV_LOG("handle pool freed with %zu handles never returned", retired_.size());
        for (CurlEasyPtr& handle : retired_) static_cast<void>(handle.release());
    }
}

bool CurlHandlePool::Start() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (started_) return false;
    for (int i = 0; i < 2; ++i) {
        if (CurlEasyPtr handle = MakeHandle()) idle_.push_back(std::move(handle));
    }
    started_ = true;
    return true;
}

bool CurlHandlePool::Stop(std::chrono::milliseconds wait) {
    std::vector<CurlEasyPtr> idle;
    {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!started_) return false;
        // Out of service first, so that no new handle is lent while we wait for the others;
        // a borrower waiting in Lend gives up.
        started_ = false;
        returned_.notify_all();
        returned_.wait_for(guard, wait, [this] { return lent_.empty(); });

        // Destroying a handle under its borrower would crash the borrower: those still out
        // are kept aside and destroyed when they come back.
        idle.swap(idle_);
        if (!lent_.empty()) {
            TAV_LOG("handle pool stopped with %zu handles still lent out", lent_.size());
            std::move(lent_.begin(), lent_.end(), std::back_inserter(retired_));
            lent_.clear();
        }
    }
    // The free handles close their connections outside the lock.
    return true;
}

bool CurlHandlePool::InService() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return started_;
}

bool CurlHandlePool::TakeLocked(CURL** handle) {
    if (idle_.empty() && lent_.size() < capacity_) {
        if (CurlEasyPtr made = MakeHandle()) idle_.push_back(std::move(made));
    }
    if (idle_.empty()) return false;
    lent_.push_back(std::move(idle_.back()));
    idle_.pop_back();
    *handle = lent_.back().get();
    return true;
}

CurlLease CurlHandlePool::Lend() {
    std::lock_guard<std::mutex> guard(mutex_);
    CURL* handle = nullptr;
    if (!started_ || !TakeLocked(&handle)) return {};
    return CurlLease(this, handle);
}

CurlLease CurlHandlePool::Lend(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> guard(mutex_);
    CURL* handle = nullptr;
    returned_.wait_for(guard, wait, [&] { return !started_ || TakeLocked(&handle); });
    if (!handle) return {};
    return CurlLease(this, handle);
}

bool CurlHandlePool::Release(CURL* handle) {
    if (!handle) return false;
    CurlEasyPtr retired;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (auto it = Find(retired_, handle); it != retired_.end()) {
            retired = std::move(*it);
            retired_.erase(it);
        } else if (auto out = Find(lent_, handle); out != lent_.end()) {
            // A stopping pool still takes its handles back; a stopped one has none lent.
            ResetHandle(handle);
            idle_.push_back(std::move(*out));
            lent_.erase(out);
            returned_.notify_all();
            return true;
        } else {
            return false;  // not the pool's, or already back: ignore the second release
        }
    }
    // A handle that came back after its pool stopped closes outside the lock.
    return true;
}

int CurlHandlePool::EntryCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(idle_.size() + lent_.size());
}

int CurlHandlePool::LentCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(lent_.size() + retired_.size());
}
