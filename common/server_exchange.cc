// The signed texts and the one exchange of the server requests.
#include "common/server_exchange.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>

#include "common/curl_transfer.h"
#include "common/des_cipher.h"
#include "common/transfer_limits.h"

namespace tav {
namespace {

constexpr int kMaxRedirects = 10;

struct ReplyBuffer {
    std::string body;
    uint64_t maxBytes = 0;
};

// Appends the received bytes; a body beyond the limit makes libcurl abort (short count). The
// limit counts the decoded bytes: a small gzip body may inflate to a huge one.
size_t WriteToBuffer(char* data, size_t size, size_t count, void* user) {
    auto* buffer = static_cast<ReplyBuffer*>(user);
    const size_t bytes = size * count;
    // Checked before appending, so the body cannot grow past the limit; one of exactly maxBytes
    // still passes.
    if (buffer->body.size() + bytes > buffer->maxBytes) return 0;
    buffer->body.append(data, bytes);
    return bytes;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string RequestSign(const std::string& token, const std::string& version,
                        const std::string& timestamp, const std::string& uuid) {
    return DesCipher::EncryptToHex(token + "@3@" + version + "@" + timestamp + "@" + uuid);
}

std::string RequestKey(int64_t milliseconds, int64_t serial) {
    return DesCipher::EncryptToHex(std::to_string(milliseconds) + "@" + std::to_string(serial));
}

// Options that hold for the whole exchange are set once; each pass of the loop then makes one
// request with its own address and remaining time. Body and content type are filled in only when
// the exchange ends with CURLE_OK. After a failure, lastUrl names the hop that was reached, and
// status may still be that of the hop before.
ServerReply RunServerExchange(CURL* curl, const ServerExchange& request) {
    // libcurl keeps a pointer to the list and does not copy it, so the owner lives at function
    // level, past the last transfer.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (!request.tavKey.empty()) {
        curl_slist* list = curl_slist_append(nullptr, ("tav_key: " + request.tavKey).c_str());
        if (list) list = curl_slist_append(list, "tav_os: pc");
        headers.reset(list);
        if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    }
    const TransferLimits limits = LimitsOf(TransferKind::kJsonReply);
    ReplyBuffer buffer;
    buffer.maxBytes = limits.maxBytes;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // curl_easy_setopt is variadic and reads a long here, hence the cast from int.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(request.connectTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!request.referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, request.referer.c_str());
    bool posting = request.post;
    if (posting) {
        // The explicit size lets the body contain NUL bytes. libcurl does not copy POSTFIELDS, so
        // request.body must stay unchanged until the exchange is over.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    }

    // The request's own time-out, for all its hops together, within the bound of every server
    // request.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::min<std::chrono::milliseconds>(
                              std::chrono::seconds(request.totalTimeoutSeconds), limits.total);
    ServerReply reply;
    reply.lastUrl = request.url;
    for (int hop = 0;; ++hop) {
        // Worked out anew for each hop, so redirects share one budget: if 20 seconds were allowed
        // and the first hop took 15, the second gets 5.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked before the transfer because libcurl itself reads a time-out of 0 as no limit.
        if (left.count() <= 0) {
            reply.code = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_easy_setopt(curl, CURLOPT_URL, reply.lastUrl.c_str());
        // Drops the body of the redirect reply before, so that the limit counts for one hop and
        // only the last body is returned.
        buffer.body.clear();
        reply.code = PerformTransfer(curl, posting ? Sending::kOnce : Sending::kRepeatable,
                                     {left, limits.maxBytes});
        if (reply.code != CURLE_OK) break;
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        // libcurl gives the target as an absolute address even when the server sent a relative
        // one, and null when there is none.
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        // A 3xx reply without a target, such as 304, ends the loop as an ordinary reply.
        if (reply.status < 300 || reply.status > 399 || !location || !*location) break;
        // hop starts at 0, so ten redirects are followed and up to eleven requests made.
        if (hop >= kMaxRedirects) {
            reply.code = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        // Copied because the pointer belongs to the handle and does not outlast the next transfer.
        const std::string next = location;
        // Without a callback each redirect is followed, up to the limit.
        if (request.mayFollow && !request.mayFollow(reply.lastUrl, next)) {
            reply.code = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        // As browsers do, 301, 302 and 303 turn a POST into a GET without body; 307 and 308
        // repeat it.
        if (posting && (reply.status == 301 || reply.status == 302 || reply.status == 303)) {
            // Takes the handle out of POST mode; clearing posting also makes the later hops count
            // as repeatable for PerformTransfer.
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            posting = false;
        }
        reply.lastUrl = next;
    }
    if (reply.code == CURLE_OK) {
        char* contentType = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
        if (contentType) reply.contentType = contentType;
        reply.body = std::move(buffer.body);
    }
    return reply;
}

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string OriginOf(const std::string& url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return "";
    const std::string scheme = Lower(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") return "";
    const size_t hostBegin = schemeEnd + 3;
    // The authority ends at the first of these characters, so a "@" or ":" in the path or query
    // plays no part in the checks below.
    size_t hostEnd = url.find_first_of("/?#", hostBegin);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    std::string authority = Lower(url.substr(hostBegin, hostEnd - hostBegin));
    // "user@host" forms are how an address smuggles a foreign host past a prefix check.
    if (authority.empty() || authority.find('@') != std::string::npos ||
        authority.find('\\') != std::string::npos) {
        return "";
    }
    std::string host = authority;
    std::string port;
    const size_t colon = authority.rfind(':');
    // A colon inside the brackets of an IPv6 host is no port separator: "[::1]" has a "]" after
    // its last colon and so no port, while "[::1]:8080" splits into "[::1]" and "8080".
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty() || !std::all_of(port.begin(), port.end(), ::isdigit)) return "";
    }
    if (host.empty()) return "";
    // Filling in the default makes an address that spells out 443 under https equal to one that
    // leaves it out.
    if (port.empty()) port = scheme == "https" ? "443" : "80";
    return scheme + "://" + host + ":" + port;
}

std::string WithoutQuery(const std::string& url) {
    // "&" too: a few addresses append their parameters to a base that has no "?".
    const size_t cut = url.find_first_of("?#&");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

}  // namespace tav
