/*
 * Reads, sets and deletes cookies by sending Storage commands over the protocol connection and
 * waiting for each reply. No copy of the jar is kept: deletion first reads all cookies, then picks
 * the matching ones here and overwrites each with an expired one. Without a connection, or when a
 * command fails, the methods report false, an empty list or an uncounted cookie.
 */
#include "platform/browser/devtools/devtools_cookie_store.h"

#include <rapidjson/document.h>

#include <chrono>

#include "platform/browser/devtools/cdp_connection.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/resource.h"

namespace tav::browser::devtools {

namespace {

// Bounds one command, not a whole method: deleting four matching cookies takes five commands in
// turn, so up to 15 s.
constexpr std::chrono::milliseconds kLimit{3000};

// The JSON array, with a single cookie in it, that Storage.setCookies expects. Without a domain
// the cookie takes its host from the URL.
std::string CookieParam(const Cookie& cookie, const std::string& url, bool expired) {
    JsonObject param;
    param.Add("name", cookie.name)
        .Add("value", cookie.value)
        .Add("path", cookie.path.empty() ? "/" : cookie.path);
    if (!cookie.domain.empty()) {
        param.Add("domain", cookie.domain);
    } else {
        param.Add("url", url);
    }
    // A cookie set with a past expiry replaces and so removes the stored one.
    if (expired) param.Add("expires", 1.0);
    return "[" + param.Text() + "]";
}

}  // namespace

// The dot check keeps matches to whole labels: ".a.b" matches "a.b" and "x.a.b", but not "xa.b".
// The comparison is case-sensitive.
bool CookieDomainMatches(const std::string& cookie_domain, const std::string& host) {
    std::string domain = cookie_domain;
    if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
    if (domain.empty() || host.empty()) return false;
    if (domain == host) return true;
    return host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

bool DevtoolsCookieStore::SetCookieImpl(const std::string& url, const Cookie& cookie) {
    if (!connection_ || cookie.name.empty()) return false;
    CdpMessage reply = connection_->SendAndWait(
        "Storage.setCookies", JsonObject().Raw("cookies", CookieParam(cookie, url, false)).Text(),
        "", kLimit);
    return reply.ok();
}

std::vector<Cookie> DevtoolsCookieStore::GetAllCookiesImpl() const {
    std::vector<Cookie> cookies;
    if (!connection_) return cookies;
    CdpMessage reply = connection_->SendAndWait("Storage.getCookies", "", "", kLimit);
    if (!reply.ok()) return cookies;
    auto list = reply.value->FindMember("cookies");
    if (list == reply.value->MemberEnd() || !list->value.IsArray()) return cookies;
    for (const auto& c : list->value.GetArray())
        cookies.push_back(Cookie{GetString(c, "name"), GetString(c, "value"),
                                 GetString(c, "domain"), GetString(c, "path", "/")});
    return cookies;
}

int DevtoolsCookieStore::DeleteCookiesImpl(const std::string& url, const std::string& name) {
    if (!connection_) return 0;
    std::vector<Cookie> all = GetAllCookiesImpl();
    // With neither URL nor name the whole jar goes in one command. The count returned is that of
    // the list read just before.
    if (url.empty() && name.empty()) {
        CdpMessage reply = connection_->SendAndWait("Storage.clearCookies", "", "", kLimit);
        return reply.ok() ? static_cast<int>(all.size()) : 0;
    }
    UrlParts parts;
    if (!ParseUrl(url, parts)) return 0;
    int deleted = 0;
    for (const Cookie& cookie : all) {
        if (!CookieDomainMatches(cookie.domain, parts.host)) continue;
        // An empty name selects every cookie that matches the host; the URL's path plays no part
        // in the choice.
        if (!name.empty() && cookie.name != name) continue;
        CdpMessage reply = connection_->SendAndWait(
            "Storage.setCookies",
            JsonObject().Raw("cookies", CookieParam(cookie, url, true)).Text(), "", kLimit);
        if (reply.ok()) ++deleted;
    }
    return deleted;
}

}  // namespace tav::browser::devtools
