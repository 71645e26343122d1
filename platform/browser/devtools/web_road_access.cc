/*
 * Tells the front end's own requests from those of other pages by their Referer and Origin headers
 * and by a set of accepted addresses. Allow and MayLoad share that set under one mutex and key it
 * by Normalized, so escaped and plain spellings of an address meet. Entries are added but not
 * removed.
 */
#include "platform/browser/devtools/web_road_access.h"

#include "platform/browser/devtools/page_shim.h"

namespace tav::browser::devtools {

namespace {

constexpr char kWebAppsPrefix[] = "http://webapps/";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool IsWebAppsUrl(const std::string& url) {
    // The "- 1" leaves out the terminating zero. The prefix's closing slash keeps out hosts whose
    // names merely begin with "webapps".
    return url.compare(0, sizeof kWebAppsPrefix - 1, kWebAppsPrefix) == 0;
}

bool IsWebAppsTemplate(const std::string& url) {
    if (!IsWebAppsUrl(url)) return false;
    // The query is cut off before decoding, so an escaped "?" stays in the path, and "%2Etpl"
    // still counts as ".tpl".
    const std::string path =
        WebAppsDocumentLoads::Normalized(url.substr(0, url.find_first_of("?#")));
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".tpl") == 0;
}

bool RequestFromWebApps(const ResourceRequest& request) {
    return IsWebAppsUrl(request.GetHeader("Referer")) ||
           request.GetHeader("Origin") == kWebAppsOrigin;
}

std::string WebAppsDocumentLoads::Normalized(const std::string& url) {
    const std::string plain = url.substr(0, url.find('#'));
    std::string out;
    out.reserve(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        // "%20" becomes 2 * 16 + 0 = 32, a space. A broken or cut-off escape is copied unchanged,
        // and decoded text is not decoded again.
        if (plain[i] == '%' && i + 2 < plain.size() && HexValue(plain[i + 1]) >= 0 &&
            HexValue(plain[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(plain[i + 1]) * 16 + HexValue(plain[i + 2]));
            i += 2;
        } else {
            out += plain[i];
        }
    }
    return out;
}

void WebAppsDocumentLoads::Allow(const std::string& url) {
    if (!IsWebAppsUrl(url)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    allowed_.insert(Normalized(url));
}

bool WebAppsDocumentLoads::MayLoad(const ResourceRequest& request, bool main_frame) {
    const std::string key = Normalized(request.url);
    std::lock_guard<std::mutex> lock(mutex_);
    if (RequestFromWebApps(request)) {
        allowed_.insert(key);
        return true;
    }
    // A remembered address that arrives with another site's Referer gets no credit here and must
    // pass the rule below.
    if (allowed_.count(key) > 0 && request.GetHeader("Referer").empty()) return true;
    // An inbound link of another site: a plain page of the front end, in the main frame.
    const std::string path = key.substr(0, key.find('?'));
    static const std::string kFrontEnd = std::string(kWebAppsPrefix) + "web/";
    // The path is already decoded, so "%2e%2e" is caught as ".." too.
    return main_frame && !IsWebAppsTemplate(request.url) &&
           path.compare(0, kFrontEnd.size(), kFrontEnd) == 0 &&
           path.find("/..") == std::string::npos && path.find("\\") == std::string::npos;
}

}  // namespace tav::browser::devtools
