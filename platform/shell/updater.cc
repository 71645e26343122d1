#include "platform/shell/updater.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "common/curl_transfer.h"

namespace tav::updater {

namespace {

struct Transfer {
    std::string* body;
    std::size_t max_bytes;
    bool too_large = false;
    const std::atomic<bool>* cancel;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body->size() + bytes > transfer->max_bytes) {
        transfer->too_large = true;
        return 0;  // ends the transfer with a write error
    }
    transfer->body->append(data, bytes);
    return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<Transfer*>(user);
    return transfer->cancel && transfer->cancel->load() ? 1 : 0;
}

bool IsWebAddress(const std::string& url) {
    std::string scheme;
    for (char c : url) {
        if (c == ':') break;
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return (scheme == "http" || scheme == "https") && url.size() > scheme.size() + 3 &&
           url.compare(scheme.size(), 3, "://") == 0;
}

}  // namespace

bool FetchAppcast(const std::string& url, const FetchLimits& limits, const std::string& user_agent,
                  const std::atomic<bool>* cancel, std::string* body, std::string* error) {
    body->clear();
    if (!IsWebAddress(url)) {
        *error = "the update feed is not an http or https address";
        return false;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        *error = "no transfer handle";
        return false;
    }
    Transfer transfer{body, limits.max_bytes, false, cancel};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(limits.max_redirects));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    const CURLcode code = tav::PerformTransfer(
        h, tav::Sending::kRepeatable,
        {limits.total_timeout, static_cast<uint64_t>(limits.max_bytes)}, OnProgress, &transfer);
    if (code == CURLE_OK) return true;
    body->clear();
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
        *error = "the update feed is larger than " + std::to_string(limits.max_bytes) + " bytes";
    else if (code == CURLE_ABORTED_BY_CALLBACK)
        *error = "the update check was cancelled";
    else
        *error = std::string("the update feed could not be read: ") + curl_easy_strerror(code);
    return false;
}

Updater::~Updater() { Cleanup(); }

void Updater::SetAppDetails(const std::string& company, const std::string& product,
                            const std::string& version) {
    std::lock_guard<std::mutex> guard(mutex_);
    company_ = company;
    product_ = product;
    version_ = version;
}

void Updater::SetAutomaticCheckForUpdates(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    automatic_ = on;
}

void Updater::SetAppcastUrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(mutex_);
    appcast_url_ = url;
}

void Updater::SetFetchLimits(const FetchLimits& limits) {
    std::lock_guard<std::mutex> guard(mutex_);
    limits_ = limits;
}

void Updater::SetCanShutdownCallback(std::function<bool()> callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    can_shutdown_ = std::move(callback);
}

void Updater::SetShutdownRequestCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    shutdown_request_ = std::move(callback);
}

void Updater::SetUpdateAvailableCallback(std::function<void(const AppcastItem&)> callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    on_available_ = std::move(callback);
}

void Updater::SetUpToDateCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    on_up_to_date_ = std::move(callback);
}

void Updater::SetErrorCallback(std::function<void(const std::string&)> callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    on_error_ = std::move(callback);
}

void Updater::Init() {
    std::lock_guard<std::mutex> guard(mutex_);
    initialized_ = true;
}

bool Updater::initialized() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return initialized_;
}

CheckResult Updater::CheckNow() {
    std::string url, version, agent;
    FetchLimits limits;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        url = appcast_url_;
        version = version_;
        limits = limits_;
        agent = (product_.empty() ? std::string("updater") : product_) + "/" + version_;
    }
    CheckResult result;
    std::string body;
    if (!FetchAppcast(url, limits, agent, &cancel_, &body, &result.error)) return result;
    std::optional<AppcastItem> item = ParseAppcast(body, &result.error);
    if (!item) return result;
    result.item = std::move(*item);
    result.outcome = CompareVersions(result.item.version, version) > 0
                         ? CheckOutcome::kUpdateAvailable
                         : CheckOutcome::kUpToDate;
    result.error.clear();
    return result;
}

void Updater::CheckUpdateWithoutUi() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!initialized_ || running_) return;
    if (worker_.joinable()) worker_.join();  // the last check has ended (running_ is false)
    running_ = true;
    cancel_ = false;
    worker_ = std::thread([this] { Run(); });
}

void Updater::Run() {
    const CheckResult result = CheckNow();
    std::function<void(const AppcastItem&)> on_available;
    std::function<void()> on_up_to_date;
    std::function<void(const std::string&)> on_error;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        on_available = on_available_;
        on_up_to_date = on_up_to_date_;
        on_error = on_error_;
    }
    if (!cancel_) {
        switch (result.outcome) {
            case CheckOutcome::kUpdateAvailable:
                if (on_available) on_available(result.item);
                break;
            case CheckOutcome::kUpToDate:
                if (on_up_to_date) on_up_to_date();
                break;
            case CheckOutcome::kError:
                if (on_error) on_error(result.error);
                break;
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    running_ = false;
    idle_.notify_all();
}

bool Updater::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return !running_; });
}

void Updater::Cleanup() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        cancel_ = true;
        worker = std::move(worker_);
        initialized_ = false;
    }
    if (worker.joinable()) worker.join();
}

bool Updater::RequestShutdown() {
    std::function<bool()> can_shutdown;
    std::function<void()> request;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        can_shutdown = can_shutdown_;
        request = shutdown_request_;
    }
    if (!request || (can_shutdown && !can_shutdown())) return false;
    request();
    return true;
}

}  // namespace tav::updater
