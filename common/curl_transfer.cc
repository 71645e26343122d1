#include "common/curl_transfer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace tav {
namespace {

// Raised by every abort; a transfer that saw another value at its start is cut.
std::atomic<uint64_t> g_abortEpoch{0};

struct Watch {
    uint64_t epoch;
    uint64_t maxBytes;
    std::chrono::milliseconds replyTime;
    curl_xferinfo_callback progress;
    void* data;
    // When the request's body had gone out whole.
    std::optional<std::chrono::steady_clock::time_point> bodySent = std::nullopt;
    bool replyTooLate = false;
};

// libcurl calls this at least about once a second, also while nothing moves.
int OnProgress(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
               curl_off_t ulnow) {
    auto* watch = static_cast<Watch*>(clientp);
    if (g_abortEpoch.load() != watch->epoch) return 1;
    if (dlnow > 0 && static_cast<uint64_t>(dlnow) > watch->maxBytes) return 1;
    if (watch->replyTime.count() > 0 && ultotal > 0 && ulnow >= ultotal) {
        const auto now = std::chrono::steady_clock::now();
        if (!watch->bodySent) watch->bodySent = now;
        if (now - *watch->bodySent > watch->replyTime) {
            watch->replyTooLate = true;
            return 1;
        }
    }
    return watch->progress ? watch->progress(watch->data, dltotal, dlnow, ultotal, ulnow) : 0;
}

}  // namespace

CURLcode PerformTransfer(CURL* handle, Sending sending, const TransferLimits& limits,
                         curl_xferinfo_callback progress, void* progressData) {
    Watch watch{g_abortEpoch.load(), limits.maxBytes, limits.replyTime, progress, progressData};
    // 0 would mean "no bound" to libcurl: a limit already spent still ends the transfer.
    const long totalMs = static_cast<long>(std::max<int64_t>(limits.total.count(), 1));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, totalMs);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    const bool guarded = limits.stallBytesPerSecond > 0 && limits.stallTime.count() > 0;
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT,
                     guarded ? static_cast<long>(limits.stallBytesPerSecond) : 0L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                     guarded ? static_cast<long>(limits.stallTime.count()) : 0L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, sending == Sending::kOnce ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(handle);
    // No pointer into this frame stays on a handle that may be used again.
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    // A reply that came too late is a time-out, as libcurl reports its own bounds.
    return code == CURLE_ABORTED_BY_CALLBACK && watch.replyTooLate ? CURLE_OPERATION_TIMEDOUT
                                                                   : code;
}

void AbortRunningTransfers() { g_abortEpoch.fetch_add(1); }

}  // namespace tav
