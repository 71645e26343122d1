// The exchange of every server request: handle, trusted addresses, reply text (the transfer
// itself is tav::RunServerExchange, shared with the companion).
#include "tavurin/httpclient/httpclient_abstract.h"

#include <curl/curl.h>

#include <chrono>

#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/server_exchange.h"
#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_settings.h"
#include "tavurin/httpclient/httpclient_support.h"

std::atomic<int> httpclient_abstract::handleWaitMs_{3000};

namespace {

std::atomic<int32_t> g_requestSerial{0};

}  // namespace

int32_t httpclient_abstract::NextRequestSerial() {
    return static_cast<int32_t>(static_cast<uint32_t>(g_requestSerial.fetch_add(1)) + 1u);
}

namespace {

// The header value tav_key: the server time in milliseconds and the serial.
std::string TavKeyText(const HttpClientHost& host) {
    return tav::RequestKey(host.GetServerTime() * 1000, httpclient_abstract::NextRequestSerial());
}

// A burst of requests waits a bounded time for a handle instead of failing while another
// exchange is about to give its handle back; the pool wakes the wait when one comes back.
CURL* AcquireHandle(HttpClientHost& host, int waitMs) {
    return host.AcquireCurlHandleWithin(std::chrono::milliseconds(waitMs));
}

bool HasProductId(const std::string& url) {
    return url.find("?tavurinId=") != std::string::npos ||
           url.find("&tavurinId=") != std::string::npos;
}

}  // namespace

httpclient_abstract::httpclient_abstract(const std::string& baseUrl, int connectTimeout,
                                         int totalTimeout, bool plainFetch)
    : baseUrl_(baseUrl),
      connectTimeout_(connectTimeout <= 0 ? 6 : connectTimeout),
      totalTimeout_(totalTimeout <= 0 ? 20 : totalTimeout),
      plainFetch_(plainFetch) {}

httpclient_abstract::~httpclient_abstract() = default;

bool httpclient_abstract::doRequest() { return doExcuteRequest(); }

std::string httpclient_abstract::getResult() const { return resultText; }

bool httpclient_abstract::doPost() { return doExcutePost(); }

std::string httpclient_abstract::getUrl() { return baseUrl_; }

std::string httpclient_abstract::getPostData() { return std::string(); }

void httpclient_abstract::SetHandleWaitMs(int milliseconds) {
    handleWaitMs_ = milliseconds < 0 ? 0 : milliseconds;
}

int httpclient_abstract::HandleWaitMs() { return handleWaitMs_; }

bool httpclient_abstract::doExcuteRequest() { return Exchange(false); }

bool httpclient_abstract::doExcutePost() { return Exchange(true); }

rapidjson::Document& httpclient_abstract::replyJson() {
    if (!replyParsed_) {
        replyParsed_ = true;
        tavjson::Parse(reply_, replyBody_.c_str(), replyBody_.size());
        if (!reply_.HasParseError())
            httpclient::ConvertStringsToAnsi(reply_, reply_.GetAllocator());
    }
    return reply_;
}

void httpclient_abstract::setReplyForTesting(std::string body, long status) {
    reply_.SetNull();
    replyParsed_ = false;
    httpStatus_ = status;
    replyBody_ = std::move(body);
    resultText = plainFetch_ ? replyBody_ : StringUtil::Utf8ToAnsi(replyBody_);
}

bool httpclient_abstract::Exchange(bool post) {
    resultText.clear();
    replyBody_.clear();
    replyParsed_ = false;
    reply_.SetNull();
    httpStatus_ = 0;
    std::string body = post ? getPostData() : std::string();
    std::string url = getUrl();
    sentUrl_.clear();
    HttpClientHost* host = HttpClientHost::Get();
    if (!host || url.empty()) return false;
    if (host->IsDebugMode()) url = StringUtil::AppendQueryParam(url, "debug", "true");
    if (!post && !HasProductId(url)) url = StringUtil::AppendQueryParam(url, "tavurinId", "10007");
    sentUrl_ = url;
    const char* what = post ? "post" : "get";

    // Plain fetches of static files carry nothing of the session unless their address does.
    const bool sendsHeaders = post || !plainFetch_;
    const bool carriesSecrets = sendsHeaders || url.find("tavAccessToken=") != std::string::npos;
    if (carriesSecrets && !httpclient::IsTrustedAddress(url)) {
        TAV_LOG("httpclient_abstract %s refused, untrusted address: %s", what,
                tav::WithoutQuery(url).c_str());
        return false;
    }

    CURL* curl = AcquireHandle(*host, handleWaitMs_);
    if (!curl) return false;
    tav::ServerExchange request;
    request.url = url;
    request.post = post;
    request.body = std::move(body);
    if (sendsHeaders) request.tavKey = TavKeyText(*host);
    if (!post && plainFetch_) request.referer = host->GetReferer();
    request.connectTimeoutSeconds = connectTimeout_;
    request.totalTimeoutSeconds = totalTimeout_;
    // Every hop of a request that carries secrets is checked against the trusted origins
    // before anything is sent there.
    request.mayFollow = [&](const std::string&, const std::string& next) {
        if (!carriesSecrets || httpclient::IsTrustedAddress(next)) return true;
        TAV_LOG("httpclient_abstract %s refused redirect to an untrusted address: %s", what,
                tav::WithoutQuery(next).c_str());
        return false;
    };
    tav::ServerReply reply = tav::RunServerExchange(curl, request);
    host->ReleaseCurlHandle(curl);

    if (reply.code != CURLE_OK) {
        CLogHelper::Instance().WriteFormat(
            "httpclient_abstract",
            post ? "httpclient_abstract::doExcutePost" : "httpclient_abstract::doExcuteRequest",
            __LINE__, "httpclient_abstract %s failed :%d, %s (%s)", what,
            static_cast<int>(reply.code), tav::WithoutQuery(reply.lastUrl).c_str(),
            curl_easy_strerror(reply.code));
        return false;
    }
    httpStatus_ = reply.status;
    if (!post && plainFetch_) {
        replyBody_ = std::move(reply.body);
        resultText = replyBody_;
    } else {
        // Read as UTF-8 whatever the server wrote it in (GBK error texts), then brought into
        // the system code page.
        replyBody_ = httpclient::ReplyBodyAsUtf8(reply.body, reply.contentType);
        // A text reply holds no zero byte: the conversion into the code page would end there
        // and hand on the text cut short as if whole. It fails as a reply that cannot be read.
        if (replyBody_.find('\0') != std::string::npos) {
            TAV_LOG("httpclient_abstract %s: the reply holds a zero byte and is not read: %s", what,
                    tav::WithoutQuery(reply.lastUrl).c_str());
            replyBody_.clear();
            httpStatus_ = 0;
            return false;
        }
        resultText = StringUtil::Utf8ToAnsi(replyBody_);
    }
    return true;
}
