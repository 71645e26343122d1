/*
 * Keeps cookies in a list where name, domain and path together identify one. A cookie set without
 * a domain takes its URL's host, which lets a later deletion by that URL find it.
 */
#include "platform/browser/fake/fake_cookie_store.h"

#include <algorithm>

#include "platform/browser/resource.h"

namespace tav::browser {

bool FakeCookieStore::SetCookieImpl(const std::string& url, const Cookie& cookie) {
    UrlParts parts;
    if (cookie.name.empty() || !ParseUrl(url, parts) || parts.host.empty()) return false;
    Cookie stored = cookie;
    if (stored.domain.empty()) stored.domain = parts.host;
    auto same = [&](const Cookie& c) {
        return c.name == stored.name && c.domain == stored.domain && c.path == stored.path;
    };
    // A cookie with the same identity is overwritten in place, so no duplicates build up.
    auto it = std::find_if(cookies_.begin(), cookies_.end(), same);
    if (it != cookies_.end()) {
        *it = stored;
    } else {
        cookies_.push_back(stored);
    }
    return true;
}

// An empty url or name matches everything, so two empty arguments clear the list; an address that
// cannot be parsed deletes nothing.
int FakeCookieStore::DeleteCookiesImpl(const std::string& url, const std::string& name) {
    std::string host;
    if (!url.empty()) {
        UrlParts parts;
        if (!ParseUrl(url, parts)) return 0;
        host = parts.host;
    }
    auto before = cookies_.size();
    std::erase_if(cookies_, [&](const Cookie& c) {
        return (host.empty() || c.domain == host) && (name.empty() || c.name == name);
    });
    return static_cast<int>(before - cookies_.size());
}

}  // namespace tav::browser
