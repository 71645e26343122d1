#include "examprotect/httpclient_abstract.h"

#include <curl/curl.h>

#include <ctime>
#include <memory>

#include "common/server_exchange.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "examprotect/companion_log.h"

namespace examprotect {

std::atomic<int64_t> httpclient_abstract::requestCounter_{0};

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

httpclient_abstract::httpclient_abstract(std::string baseUrl, int connectTimeout, int totalTimeout,
                                         bool plainFetch)
    : baseUrl_(std::move(baseUrl)),
      connectTimeout_(connectTimeout <= 0 ? 6 : connectTimeout),
      totalTimeout_(totalTimeout <= 0 ? 20 : totalTimeout),
      plainFetch_(plainFetch) {}

std::string httpclient_abstract::NextKey() {
    const int64_t number = ++requestCounter_;
    return tav::RequestKey(static_cast<int64_t>(std::time(nullptr)) * 1000, number);
}

void httpclient_abstract::ResetRequestCounter() { requestCounter_ = 0; }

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
    std::string body = post ? getPostData() : std::string();
    const std::string url = getUrl();
    // A request goes only to an address somebody configured (TAV_EXAM_API_URL).
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        EXAM_LOG_ONCE("httpclient_abstract", "httpclient_abstract::Perform",
                      "httpclient_abstract not sent: no server address configured "
                      "(TAV_EXAM_API_URL)");
        return false;
    }

    tav::ServerExchange request;
    request.url = url;
    request.post = post;
    request.body = std::move(body);
    if (post || !plainFetch_) request.tavKey = NextKey();
    if (!post && plainFetch_) request.referer = tav::Settings().referer;
    request.connectTimeoutSeconds = connectTimeout_;
    request.totalTimeoutSeconds = totalTimeout_;
    // Redirects are followed only within the server's own origin: the requests carry the
    // pupil's token and signed keys, which must never go to a host the redirect chose.
    const std::string origin = tav::OriginOf(url);
    request.mayFollow = [&origin](const std::string& from, const std::string& next) {
        if (!origin.empty() && tav::OriginOf(next) == origin) return true;
        EXAM_LOG("httpclient_abstract", "httpclient_abstract::Perform",
                 "httpclient_abstract redirect refused: %s -> %s", tav::WithoutQuery(from).c_str(),
                 tav::WithoutQuery(next).c_str());
        return false;
    };
    tav::ServerReply reply = tav::RunServerExchange(curl.get(), request);
    if (reply.code != CURLE_OK) {
        // Retried after growing pauses: each failure (its code and address) is told once.
        EXAM_LOG_ONCE(
            "httpclient_abstract",
            post ? "httpclient_abstract::doExcutePost" : "httpclient_abstract::doExcuteRequest",
            post ? "httpclient_abstract post failed :%d, %s (%s)"
                 : "httpclient_abstract get failed :%d, %s (%s)",
            static_cast<int>(reply.code), tav::WithoutQuery(url).c_str(),
            curl_easy_strerror(reply.code));
        return false;
    }
    if (plainFetch_ && !post) {
        reply_ = std::move(reply.body);
        return true;
    }
    // A text reply holds no zero byte: the conversion into the code page would end there and
    // hand on the text cut short as if whole. It fails as a reply that cannot be read.
    if (reply.body.find('\0') != std::string::npos) {
        EXAM_LOG(
            "httpclient_abstract",
            post ? "httpclient_abstract::doExcutePost" : "httpclient_abstract::doExcuteRequest",
            "httpclient_abstract: the reply holds a zero byte and is not read: %s",
            tav::WithoutQuery(url).c_str());
        reply_.clear();
        return false;
    }
    reply_ = StringUtil::Utf8ToAnsi(reply.body);
    return true;
}

}  // namespace examprotect
