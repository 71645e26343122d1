#pragma once
// What every request to the maker's servers shares, in the client's request classes
// (tavurin/httpclient/httpclient_abstract.h) and in the companion's (examprotect/): the two
// signed texts and one exchange over libcurl. Each side keeps its own policy around it: where a
// handle comes from, which addresses it may send to and follow, how the reply is read and logged.
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tav {

// The "sign" parameter: DES-hex of token "@3@" version "@" timestamp "@" uuid (3: the PC
// terminal type).
std::string RequestSign(const std::string& token, const std::string& version,
                        const std::string& timestamp, const std::string& uuid);
// The value of the "tav_key" header: DES-hex of the time in milliseconds, "@" and the request's
// serial number.
std::string RequestKey(int64_t milliseconds, int64_t serial);

struct ServerExchange {
    std::string url;
    bool post = false;
    std::string body;  // the form body of a POST
    // With a key, the headers "tav_key: <key>" and "tav_os: pc" go with every hop.
    std::string tavKey;
    std::string referer;  // "" for none
    int connectTimeoutSeconds = 6;
    int totalTimeoutSeconds = 20;
    // Asked before a redirect from `from` to `next` is followed; false ends the exchange with
    // CURLE_TOO_MANY_REDIRECTS (the callback says why, if it wants it told).
    std::function<bool(const std::string& from, const std::string& next)> mayFollow;
};

struct ServerReply {
    CURLcode code = CURLE_OK;
    long status = 0;          // the HTTP status of the last reply
    std::string body;         // as received, gzip undone
    std::string contentType;  // of the last reply ("" when it named none)
    std::string lastUrl;      // the address of the last hop
};

// Runs the exchange on `handle` (a fresh or reset handle of the caller's; reset or clean it up
// after, it still points at this exchange's buffers): gzip asked for, TLS peers and hosts verified,
// http and https only, a POST body sent on a new connection (tav::PerformTransfer). Redirects are
// followed here, not by libcurl, so that the caller judges every hop: at most 10, 301 to 303 turn a
// POST into a GET without body, 307 and 308 repeat it. The whole exchange is bounded as every JSON
// reply is (tav::TransferKind::kJsonReply) and by the total time-out, the body by the reply size
// limit counted after gzip. Any thread.
ServerReply RunServerExchange(CURL* handle, const ServerExchange& request);

// "scheme://host:port" in lower case with the default port filled in; "" when the text is not
// an absolute http or https address (or carries user information, the way an address smuggles
// a foreign host past a prefix check). Two addresses of one origin may share what is sent.
std::string OriginOf(const std::string& url);
// The address without its query and fragment (and parameters appended after a "&"): the form
// that log lines carry, never the token or the signature.
std::string WithoutQuery(const std::string& url);

}  // namespace tav
