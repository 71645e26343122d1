/*
 * Recognises addresses of the configured servers and builds the JSON that pauses their requests
 * and sets their headers. ServerOrigin reduces an address to one comparable form, and
 * IsServerAddress looks for exactly that form in the list it is given, so an entry in another
 * spelling does not match. PreflightAnswerHeaders and WithCrossOriginHeaders each write a complete
 * array that includes the same grant. No state is kept between calls.
 */
#include "platform/browser/devtools/server_cors.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>

#include "platform/browser/devtools/cdp_json.h"

namespace tav::browser::devtools {

namespace {

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsCrossOriginHeader(const std::string& name) {
    return Lower(name).rfind("access-control-", 0) == 0 || Lower(name) == "vary";
}

// The headers that let the origin read a reply, with its cookies.
void AddGrant(rapidjson::Writer<rapidjson::StringBuffer>& w, const std::string& origin) {
    // A browser refuses the wildcard "*" for requests with credentials, so the origin is named
    // exactly; Vary tells caches that the reply depends on it.
    WriteHeaderEntry(w, "Access-Control-Allow-Origin", origin);
    WriteHeaderEntry(w, "Access-Control-Allow-Credentials", "true");
    WriteHeaderEntry(w, "Vary", "Origin");
}

}  // namespace

std::string ServerOrigin(const std::string& url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return "";
    const std::string scheme = Lower(url.substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") return "";
    const std::size_t host_begin = scheme_end + 3;
    std::size_t host_end = url.find_first_of("/?#", host_begin);
    if (host_end == std::string::npos) host_end = url.size();
    const std::string authority = Lower(url.substr(host_begin, host_end - host_begin));
    // Browsers read a backslash in an http address as a slash, so the host cut out here could
    // differ from the one they contact.
    if (authority.empty() || authority.find_first_of("@\\ ") != std::string::npos) return "";
    std::string host = authority;
    std::string port;
    const std::size_t colon = authority.rfind(':');
    // A colon with "]" after it lies inside an IPv6 literal: "[::1]" has no port, while
    // "[::1]:8080" splits at its last colon.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return "";
    }
    if (host.empty()) return "";
    // For https, "Box:443" ends as "box" and "Box:8443" as "box:8443". An empty port, as in
    // "box:", passes the digit test and adds nothing.
    if (port == (scheme == "https" ? "443" : "80")) port.clear();
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::string ServerFetchPatterns(const std::vector<std::string>& origins) {
    std::string patterns;
    for (const std::string& origin : origins) {
        if (origin.empty()) continue;
        // Two origins give four objects. The "/" before the star ends the host and port, so a
        // longer host name that starts the same does not match.
        for (const char* stage : {"Request", "Response"}) {
            if (!patterns.empty()) patterns += ',';
            patterns +=
                JsonObject().Add("urlPattern", origin + "/*").Add("requestStage", stage).Text();
        }
    }
    return patterns;
}

bool IsServerAddress(const std::string& url, const std::vector<std::string>& origins) {
    const std::string origin = ServerOrigin(url);
    return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

bool IsFrontEndOrigin(const std::string& origin_header) {
    // The whole text must match, so an empty header or the "null" of an opaque origin is refused.
    return origin_header == "http://webapps" || origin_header == "tavapp://webapps";
}

std::string PreflightAnswerHeaders(const std::string& origin, const std::string& method,
                                   const std::string& request_headers) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartArray();
    AddGrant(w, origin);
    WriteHeaderEntry(w, "Access-Control-Allow-Methods", method.empty() ? "GET" : method);
    // Left out when the preflight asks about no headers, rather than written with an empty value.
    if (!request_headers.empty())
        WriteHeaderEntry(w, "Access-Control-Allow-Headers", request_headers);
    // The browser may reuse this answer for 600 seconds before it asks again.
    WriteHeaderEntry(w, "Access-Control-Max-Age", "600");
    WriteHeaderEntry(w, "Content-Length", "0");
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string WithCrossOriginHeaders(const rapidjson::Value* response_headers,
                                   const std::string& origin) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartArray();
    // With a null pointer or a value that is no array, the result holds the grant alone.
    if (response_headers && response_headers->IsArray()) {
        for (const auto& header : response_headers->GetArray()) {
            if (!header.IsObject()) continue;
            const std::string name = GetString(header, "name");
            // The server's own grant must go before AddGrant writes another: browsers reject a
            // reply with two Access-Control-Allow-Origin values. Other repeated names, such as
            // Set-Cookie, keep their entries and order.
            if (name.empty() || IsCrossOriginHeader(name)) continue;
            WriteHeaderEntry(w, name, GetString(header, "value"));
        }
    }
    AddGrant(w, origin);
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace tav::browser::devtools
