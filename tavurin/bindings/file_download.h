#pragma once
// Downloads of the binding units into files the pages later read: cache files, packages,
// film audio, pictures. A file of the final name appears only after a complete transfer:
// the body goes to a temporary file beside the target, which replaces the target only after
// libcurl finished without error, the answer was 2xx and the length announced (if any) was
// received. Only http and https are fetched, also after redirects; a stalled transfer is
// abandoned and every transfer is bounded in time and size (common/transfer_limits.h).
//
// PathLock keeps two writers of one path apart (one waits for the other).
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/transfer_limits.h"

namespace tavbinding {

struct DownloadOptions {
    long connectTimeoutSeconds = 10;
    // The whole transfer's time, the file's size (decoded, with acceptEncodings) and the
    // stall guard.
    tav::TransferLimits limits = tav::LimitsOf(tav::TransferKind::kPackageDownload);
    long maxRedirects = 10;
    std::string referer;           // sent when not empty
    bool acceptEncodings = false;  // ask for every content encoding libcurl can undo
    // Called during the transfer with the announced total (0 unknown), the bytes so far and
    // the transfer's elapsed seconds.
    std::function<void(int64_t total, int64_t now, double elapsed)> progress;
};

enum class DownloadStatus {
    kOk,
    kCannotCreate,  // the temporary file could not be made (nothing was fetched)
    kFailed,        // transfer, status or length failure; the target is unchanged
    kNotAllowed,    // not an http or https address
};

// Fetches `url` with `handle` (any state: it is reset first) into `target`. Given `fault`, a
// failure puts there what went wrong, in words: the HTTP status, libcurl's error, a body cut
// short or too large, or the disk's error; nothing is logged here.
DownloadStatus DownloadToFile(CURL* handle, const std::string& url, const std::string& target,
                              const DownloadOptions& options, std::string* fault = nullptr);

// True for an address libcurl would fetch over http or https.
bool IsHttpUrl(const std::string& url);

// Holds the lock of one path for the object's life; a second holder of the same path waits.
class PathLock {
  public:
    explicit PathLock(const std::string& path);
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

  private:
    std::shared_ptr<std::mutex> mutex_;
};

}  // namespace tavbinding
