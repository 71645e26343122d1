// The exchange of every server request: handle, headers, options, redirects, reply text.
#include "tavurin/httpclient/httpclient_abstract.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/curl_transfer.h"
#include "common/des_cipher.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "common/transfer_limits.h"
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

constexpr int kMaxRedirects = 10;

struct ReplyBuffer {
    std::string body;
    uint64_t maxBytes = 0;
    bool tooLarge = false;
};

// Appends the received bytes; a body beyond the limit makes libcurl abort (short count). The
// limit counts the decoded bytes: a small gzip body may inflate to a huge one.
size_t WriteToBuffer(char* data, size_t size, size_t count, void* user) {
    auto* buffer = static_cast<ReplyBuffer*>(user);
    const size_t bytes = size * count;
    if (buffer->body.size() + bytes > buffer->maxBytes) {
        buffer->tooLarge = true;
        return 0;
    }
    buffer->body.append(data, bytes);
    return bytes;
}

// The header value tav_key: DES-hex of the server time in milliseconds, "@" and the serial.
std::string TavKeyText(const HttpClientHost& host) {
    const int64_t ms = host.GetServerTime() * 1000;
    const int32_t serial = httpclient_abstract::NextRequestSerial();
    return DesCipher::EncryptToHex(std::to_string(ms) + "@" + std::to_string(serial));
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
    const std::string body = post ? getPostData() : std::string();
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
                httpclient::WithoutQuery(url).c_str());
        return false;
    }

    CURL* curl = AcquireHandle(*host, handleWaitMs_);
    if (!curl) return false;

    curl_slist* headers = nullptr;
    if (sendsHeaders) {
        headers = curl_slist_append(headers, ("tav_key: " + TavKeyText(*host)).c_str());
        headers = curl_slist_append(headers, "tav_os: pc");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    // The request class's own time-out, within the bound of every server request.
    const tav::TransferLimits limits = tav::LimitsOf(tav::TransferKind::kJsonReply);
    ReplyBuffer buffer;
    buffer.maxBytes = limits.maxBytes;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout_));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!post && plainFetch_) {
        const std::string referer = host->GetReferer();
        if (!referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, referer.c_str());
    }
    bool posting = post;
    if (posting) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }

    // Redirects are followed here rather than by libcurl, so that every hop of a request that
    // carries secrets is checked against the trusted origins before anything is sent there.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::min<std::chrono::milliseconds>(std::chrono::seconds(totalTimeout_), limits.total);
    std::string target = url;
    CURLcode rc = CURLE_OK;
    for (int hop = 0;; ++hop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            rc = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        buffer.body.clear();
        rc = tav::PerformTransfer(curl, posting ? tav::Sending::kOnce : tav::Sending::kRepeatable,
                                  {left, limits.maxBytes});
        if (rc != CURLE_OK) break;
        long status = 0;
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        httpStatus_ = status;
        if (status < 300 || status > 399 || !location || !*location) break;
        if (hop >= kMaxRedirects) {
            rc = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        const std::string next = location;
        if (carriesSecrets && !httpclient::IsTrustedAddress(next)) {
            TAV_LOG("httpclient_abstract %s refused redirect to an untrusted address: %s", what,
                    httpclient::WithoutQuery(next).c_str());
            rc = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        // As browsers do, 301, 302 and 303 turn a POST into a GET without body; 307 and 308
        // repeat it.
        if (posting && (status == 301 || status == 302 || status == 303)) {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            posting = false;
        }
        target = next;
    }

    if (headers) curl_slist_free_all(headers);
    if (rc != CURLE_OK) httpStatus_ = 0;
    if (rc == CURLE_OK) {
        if (!post && plainFetch_) {
            replyBody_ = std::move(buffer.body);
            resultText = replyBody_;
        } else {
            // Read as UTF-8 whatever the server wrote it in (GBK error texts), then brought
            // into the system code page.
            char* contentType = nullptr;
            curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
            replyBody_ = httpclient::ReplyBodyAsUtf8(buffer.body, contentType ? contentType : "");
            // A text reply holds no zero byte: the conversion into the code page would end
            // there and hand on the text cut short as if whole. It fails as a reply that cannot
            // be read.
            if (replyBody_.find('\0') != std::string::npos) {
                TAV_LOG("httpclient_abstract %s: the reply holds a zero byte and is not read: %s",
                        what, httpclient::WithoutQuery(target).c_str());
                replyBody_.clear();
                rc = CURLE_WEIRD_SERVER_REPLY;
                httpStatus_ = 0;
            } else {
                resultText = StringUtil::Utf8ToAnsi(replyBody_);
            }
        }
    } else {
        CLogHelper::Instance().WriteFormat(
            "httpclient_abstract",
            post ? "httpclient_abstract::doExcutePost" : "httpclient_abstract::doExcuteRequest",
            __LINE__, "httpclient_abstract %s failed :%d, %s (%s)", what, static_cast<int>(rc),
            httpclient::WithoutQuery(target).c_str(), curl_easy_strerror(rc));
    }
    host->ReleaseCurlHandle(curl);
    return rc == CURLE_OK;
}
