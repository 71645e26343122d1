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
    if (IsBrowserPageUrl(url)) CloseBrowserPage(GetString(*info, "targetId"), url);
}

DevtoolsBrowserPtr DevtoolsPlatform::FallbackOpenerLocked() const {
    DevtoolsBrowserPtr found;
    for (const auto& [session, browser] : browsers_)
        if (browser->client() && (!found || browser->GetIdentifier() < found->GetIdentifier()))
            found = browser;
    return found;
}

}  // namespace tav::browser::devtools
