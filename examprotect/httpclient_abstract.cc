#include "examprotect/httpclient_abstract.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "common/curl_transfer.h"
#include "common/des_cipher.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "examprotect/companion_log.h"

namespace examprotect {

std::atomic<int64_t> httpclient_abstract::requestCounter_{0};

namespace {

struct ReplyBuffer {
    std::string body;
    uint64_t maxBytes = 0;
};

// A body beyond the limit (counted decoded: gzip may inflate a small one) ends the transfer.
size_t AppendReply(char* data, size_t size, size_t count, void* user) {
    auto* buffer = static_cast<ReplyBuffer*>(user);
    if (buffer->body.size() + size * count > buffer->maxBytes) return 0;
    buffer->body.append(data, size * count);
    return size * count;
}

// The URL without its query, for log lines: the query holds the token and the signature.
std::string LoggableUrl(const std::string& url) { return url.substr(0, url.find('?')); }

constexpr int kMaxRedirects = 10;

// "scheme://host:port" of an address, with the scheme's default port filled in; empty when
// the address does not parse.
std::string OriginOf(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return "";
    std::string origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        std::string lower = host;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        origin = std::string(scheme) + "://" + lower + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return origin;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

httpclient_abstract::httpclient_abstract(std::string baseUrl, int connectTimeout, int totalTimeout,
                                         bool plainFetch)
    : baseUrl_(std::move(baseUrl)),
      connectTimeout_(connectTimeout <= 0 ? 6 : connectTimeout),
      totalTimeout_(totalTimeout <= 0 ? 20 : totalTimeout),
      plainFetch_(plainFetch) {}

std::string httpclient_abstract::NextKeyText() {
    const int64_t number = ++requestCounter_;
    return std::to_string(static_cast<int64_t>(std::time(nullptr)) * 1000) + "@" +
           std::to_string(number);
}

void httpclient_abstract::ResetRequestCounter() { requestCounter_ = 0; }

std::string httpclient_abstract::Sign(const std::string& token, const std::string& timestamp,
                                      const std::string& uuid) {
    return DesCipher::EncryptToHex(token + "@" + kTerminalType + "@" + kClientVersion + "@" +
                                   timestamp + "@" + uuid);
}

std::string httpclient_abstract::Param(const char* key, const std::string& value) {
    // Everything but the unreserved characters is escaped, so no value can end a parameter
    // early ("&"), start another ("=") or change the URL.
    return std::string(key) + "=" + StringUtil::UrlEscapeComponent(value);
}

bool httpclient_abstract::doRequest() { return Perform(false); }

bool httpclient_abstract::doPost() { return Perform(true); }

bool httpclient_abstract::Perform(bool post) {
    reply_.clear();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return false;
    const std::string body = post ? getPostData() : std::string();
    const std::string url = getUrl();
    // A request goes only to an address somebody configured (TAV_EXAM_API_URL).
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        EXAM_LOG_ONCE("httpclient_abstract", "httpclient_abstract::Perform",
                      "httpclient_abstract not sent: no server address configured "
                      "(TAV_EXAM_API_URL)");
        return false;
    }

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (post || !plainFetch_) {
        const std::string key = "tav_key: " + DesCipher::EncryptToHex(NextKeyText());
        curl_slist* list = curl_slist_append(nullptr, key.c_str());
        if (list) list = curl_slist_append(list, "tav_os: pc");
        headers.reset(list);
        if (headers) curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    }
    // The request's own time-out, for all its hops together, within the bound of every
    // server request.
    const tav::TransferLimits limits = tav::LimitsOf(tav::TransferKind::kJsonReply);
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::min<std::chrono::milliseconds>(std::chrono::seconds(totalTimeout_), limits.total);
    ReplyBuffer buffer;
    buffer.maxBytes = limits.maxBytes;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendReply);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout_));
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    if (post) {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    } else if (plainFetch_) {
        if (const std::string& referer = tav::Settings().referer; !referer.empty())
            curl_easy_setopt(curl.get(), CURLOPT_REFERER, referer.c_str());
    }
    // Redirects are followed here, and only within the server's own origin: the requests carry
    // the pupil's token and signed keys, which must never go to a host the redirect chose.
    const std::string origin = OriginOf(url);
    std::string target = url;
    CURLcode code = CURLE_OK;
    bool posting = post;
    for (int hop = 0;; ++hop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            code = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_easy_setopt(curl.get(), CURLOPT_URL, target.c_str());
        buffer.body.clear();
        code = tav::PerformTransfer(curl.get(),
                                    posting ? tav::Sending::kOnce : tav::Sending::kRepeatable,
                                    {left, limits.maxBytes});
        if (code != CURLE_OK) break;
        long status = 0;
        char* location = nullptr;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
        if (status < 300 || status > 399 || !location || !*location) break;
        const std::string next = location;
        if (hop >= kMaxRedirects || origin.empty() || OriginOf(next) != origin) {
            EXAM_LOG("httpclient_abstract", "httpclient_abstract::Perform",
                     "httpclient_abstract redirect refused: %s -> %s", LoggableUrl(target).c_str(),
                     LoggableUrl(next).c_str());
            code = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        // 301, 302 and 303 turn a POST into a GET, as browsers do; 307 and 308 repeat it.
        if (posting && (status == 301 || status == 302 || status == 303)) {
            curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
            posting = false;
        }
        target = next;
    }
    if (code != CURLE_OK) {
        // Retried after growing pauses: each failure (its code and address) is told once.
        EXAM_LOG_ONCE(
            "httpclient_abstract",
            post ? "httpclient_abstract::doExcutePost" : "httpclient_abstract::doExcuteRequest",
            post ? "httpclient_abstract post failed :%d, %s (%s)"
                 : "httpclient_abstract get failed :%d, %s (%s)",
            static_cast<int>(code), LoggableUrl(url).c_str(), curl_easy_strerror(code));
        return false;
    }
    reply_ = (plainFetch_ && !post) ? buffer.body : StringUtil::Utf8ToAnsi(buffer.body);
    return true;
}

}  // namespace examprotect
