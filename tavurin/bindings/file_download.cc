/*
 * Downloads an http or https address into a file, and separately offers a lock per path.
 * DownloadToFile has libcurl pass the body to WriteToFile, which fills a part file and notes in a
 * Sink why it stopped. The part file is renamed to the target only after the write, size,
 * transfer, status and length checks have passed; a failed check deletes it. PathLock shares one
 * mutex among holders of the same path through a registry. DownloadToFile does not take that lock
 * itself, so callers that need it must hold it around the call.
 */
#include "tavurin/bindings/file_download.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <system_error>
#include <utility>

#include "common/curl_transfer.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "tavurin/runner/download_parts.h"

namespace tavbinding {

namespace {

// Shared between WriteToFile and DownloadToFile for one transfer. libcurl reports a refused chunk
// and a failed write as the same error, so overCap and writeError keep the two causes apart.
struct Sink {
    FILE* file = nullptr;
    uint64_t written = 0;
    uint64_t maxBytes = 0;
    bool overCap = false;
    int writeError = 0;  // errno of a failed write (a full disk)
};

// A chunk that would cross the cap is refused whole: with a cap of 100 and 90 written, a chunk of
// 20 writes nothing and written stays 90. A short fwrite also stops the transfer, because the
// count returned differs from the count given.
size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->written + bytes > sink->maxBytes) {
        sink->overCap = true;
        return 0;  // libcurl stops with a write error
    }
    const size_t done = fwrite(data, 1, bytes, sink->file);
    // EIO stands in when errno is 0, since a writeError of 0 means that no write failed.
    if (done != bytes && sink->writeError == 0) sink->writeError = errno ? errno : EIO;
    sink->written += done;
    return done;
}

DownloadStatus Failed(DownloadStatus status, std::string* fault, std::string text) {
    if (fault) *fault = std::move(text);
    return status;
}

std::string SystemError(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Returning 0 lets the transfer go on; libcurl aborts on other values. The total is 0 as long as
// the server has announced no length.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* pair = static_cast<std::pair<CURL*, const DownloadOptions*>*>(user);
    if (pair->second->progress) {
        double elapsed = 0.0;
        curl_easy_getinfo(pair->first, CURLINFO_TOTAL_TIME, &elapsed);
        pair->second->progress(static_cast<int64_t>(total), static_cast<int64_t>(now), elapsed);
    }
    return 0;
}

std::string LowerPrefix(const std::string& url, std::size_t n) {
    std::string out = url.substr(0, n);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7f have where char is signed.
    for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool IsHttpUrl(const std::string& url) {
    return LowerPrefix(url, 7) == "http://" || LowerPrefix(url, 8) == "https://";
}

DownloadStatus DownloadToFile(CURL* handle, const std::string& url, const std::string& target,
                              const DownloadOptions& options, std::string* fault) {
    if (!IsHttpUrl(url))
        return Failed(DownloadStatus::kNotAllowed, fault, "not an http or https address");
    const std::string temp = tavdownload::PartPathFor(target);
    Sink sink;
    sink.maxBytes = options.limits.maxBytes;
    // Mode "wb" empties a part file left by an earlier run, so each download starts from byte 0.
    sink.file = fopen(tav::OsPath(temp).c_str(), "wb");
    if (!sink.file)
        return Failed(DownloadStatus::kCannotCreate, fault,
                      "cannot create " + temp + ": " + SystemError(errno));
    char curlError[CURL_ERROR_SIZE] = "";

    std::pair<CURL*, const DownloadOptions*> progress{handle, &options};
    // Clears options left on the handle by its previous user; libcurl keeps the live connections
    // and the DNS cache across a reset.
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // IsHttpUrl sees only the first address, so redirects need their own limit on schemes.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, options.maxRedirects);
    // Keeps libcurl from using signals for its timeouts, which does not work well in a program
    // with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, 60L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.referer.empty())
        curl_easy_setopt(handle, CURLOPT_REFERER, options.referer.c_str());
    // libcurl decodes the body before WriteToFile receives it, so the size cap then counts decoded
    // bytes.
    if (options.acceptEncodings) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curlError);

    const CURLcode code = tav::PerformTransfer(handle, tav::Sending::kRepeatable, options.limits,
                                               &OnProgress, &progress);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // fclose flushes what is still buffered, so a full disk may show up only here. Its errno is
    // saved at once, before later calls can change it.
    const bool closed = fclose(sink.file) == 0;
    const int closeError = closed ? 0 : errno;
    // Pointers into this frame must not outlive it on the pooled handle.
    curl_easy_reset(handle);

    // With a content encoding the announced length counts the encoded bytes; libcurl itself
    // reports a body shorter than announced (CURLE_PARTIAL_FILE).
    const bool lengthOk = options.acceptEncodings || announced < 0 ||
                          static_cast<uint64_t>(announced) == sink.written;
    // The order matters: a failed write or a crossed cap also makes the transfer code an error, so
    // these more exact causes are tested first. The status test catches an error page that arrived
    // completely, such as a 404.
    std::string why;
    if (sink.writeError != 0 || !closed) {
        why = "cannot write " + temp + ": " +
              SystemError(sink.writeError ? sink.writeError : closeError);
    } else if (sink.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        why = StringUtil::Format("the file is larger than %llu bytes",
                                 static_cast<unsigned long long>(options.limits.maxBytes));
    } else if (code != CURLE_OK) {
        why = StringUtil::Format("transfer failed (%s)",
                                 curlError[0] ? curlError : curl_easy_strerror(code));
    } else if (status < 200 || status > 299) {
        why = StringUtil::Format("the server answered HTTP %ld", status);
    } else if (!lengthOk) {
        why = StringUtil::Format("the body ended after %llu of the %lld bytes announced",
                                 static_cast<unsigned long long>(sink.written),
                                 static_cast<long long>(announced));
    }
    if (!why.empty()) {
        FileUtil::DeletePath(temp);
        return Failed(DownloadStatus::kFailed, fault, why);
    }
    // Until this rename the target has not been touched, so a failed download leaves an earlier
    // file as it was.
    if (rename(tav::OsPath(temp).c_str(), tav::OsPath(target).c_str()) != 0) {
        // Saved first because deleting the part file may overwrite errno.
        const int error = errno;
        FileUtil::DeletePath(temp);
        return Failed(DownloadStatus::kFailed, fault,
                      "cannot put the file in place as " + target + ": " + SystemError(error));
    }
    return DownloadStatus::kOk;
}

namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

// Weak pointers let a mutex go when its last PathLock does. The map may be used only while
// RegistryLock is held.
std::map<std::string, std::weak_ptr<std::mutex>>& Registry() {
    static std::map<std::string, std::weak_ptr<std::mutex>> registry;
    return registry;
}

}  // namespace

// Paths are compared as text, so two spellings of one file get two different locks. A thread that
// already holds a path must not lock it again, as the mutex is not recursive.
PathLock::PathLock(const std::string& path) {
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        auto& registry = Registry();
        for (auto it = registry.begin(); it != registry.end();) {
            // Entries of paths no longer in use are dropped on each construction, which keeps the
            // map from growing with every path ever locked.
            if (it->second.expired())
                it = registry.erase(it);
            else
                ++it;
        }
        std::weak_ptr<std::mutex>& slot = registry[path];
        // This is null for a new slot; otherwise the caller joins the current holders and waiters
        // on their mutex.
        mutex_ = slot.lock();
        if (!mutex_) {
            mutex_ = std::make_shared<std::mutex>();
            slot = mutex_;
        }
    }
    // Waits after the registry guard is released, so a long hold on one path does not block locks
    // on others.
    mutex_->lock();
}

PathLock::~PathLock() { mutex_->unlock(); }

}  // namespace tavbinding
