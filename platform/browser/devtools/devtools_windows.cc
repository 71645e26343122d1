// Pages and windows that Chromium opens besides the program's own: each is known the moment it
// appears (attached before it runs, or reported by target discovery). A page of the web that
// a page opened follows the popup rule on its first document (see DecideNavigation); Chromium's
// own pages (a new tab page, settings, developer tools, page source, local files) are closed at
// once outside debug mode, in whatever window they show.
#include <rapidjson/document.h>

#include <cstdio>

#include "platform/browser/devtools/app_windows.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_platform.h"

namespace tav::browser::devtools {

bool DevtoolsPlatform::CloseBrowserPage(const std::string& target_id, const std::string& url) {
    if (target_id.empty() || BrowserWindowsAllowed() || !connection_) return false;
    std::fprintf(stderr, "devtools backend: closed a page of the browser's own: %.200s\n",
                 url.c_str());
    connection_->Send("Target.closeTarget", JsonObject().Add("targetId", target_id).Text());
    return true;
}

void DevtoolsPlatform::OnTargetInfo(const rapidjson::Value& params) {
    const rapidjson::Value* info = GetObject(params, "targetInfo");
    if (!info || GetString(*info, "type") != "page") return;
    const std::string url = GetString(*info, "url");
    const std::string target = GetString(*info, "targetId");
    // A window of the program's (its main window or a popup it kept) never closes for this:
    // should the page have been led to such a page all the same, by a road the frames' rules
    // do not see, it goes back to where it was.
    DevtoolsBrowserPtr own;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [session, browser] : browsers_)
            if (browser->target_id() == target && browser->client()) own = browser;
    }
    if (own) {
        if ((IsBrowserPageUrl(url) || IsBlockedPageUrl(url)) && !BrowserWindowsAllowed())
            LeaveBrowserPage(own, url);
        return;
    }
    if (IsBrowserPageUrl(url)) CloseBrowserPage(target, url);
}

void DevtoolsPlatform::LeaveBrowserPage(const DevtoolsBrowserPtr& browser, const std::string& url) {
    std::fprintf(stderr,
                 "devtools backend: a window of the program was led to %.200s; it goes back\n",
                 url.c_str());
    std::weak_ptr<DevtoolsBrowser> weak = browser;
    connection_->Send(
        "Page.getNavigationHistory", "", browser->session_id(),
        [this, weak](const CdpMessage& reply) {
            auto b = weak.lock();
            if (!reply.ok() || !b) return;
            const int64_t current = GetInt(*reply.value, "currentIndex", -1);
            auto entries = reply.value->FindMember("entries");
            if (current <= 0 || entries == reply.value->MemberEnd() || !entries->value.IsArray() ||
                static_cast<rapidjson::SizeType>(current) >= entries->value.Size())
                return;
            // The entry before, unless it is one of those pages too.
            const auto& before = entries->value[static_cast<rapidjson::SizeType>(current - 1)];
            const std::string url = GetString(before, "url");
            if (IsBrowserPageUrl(url) || IsBlockedPageUrl(url)) return;
            connection_->Send("Page.navigateToHistoryEntry",
                              JsonObject().Add("entryId", GetInt(before, "id", -1)).Text(),
                              b->session_id());
        });
}

DevtoolsBrowserPtr DevtoolsPlatform::FallbackOpenerLocked() const {
    DevtoolsBrowserPtr found;
    for (const auto& [session, browser] : browsers_)
        if (browser->client() && (!found || browser->GetIdentifier() < found->GetIdentifier()))
            found = browser;
    return found;
}

}  // namespace tav::browser::devtools
