#include "platform/browser/devtools/app_windows.h"

#include <cctype>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/page_scripts.h"

namespace tav::browser::devtools {

std::string_view AppWindowsScriptSource() { return page_scripts::kAppWindows; }

std::string_view NoPeerConnectionScriptSource() { return page_scripts::kNoPeerConnection; }

std::string WindowRulesScriptSource(const std::string& tell_binding) {
    return ScriptCall(page_scripts::kWindowRules, {JsonQuote(tell_binding)});
}

bool IsBrowserPageUrl(const std::string& url) {
    // The scheme as the browser reads it: letters in any case, after blanks and control
    // characters it strips.
    std::size_t start = 0;
    while (start < url.size() && static_cast<unsigned char>(url[start]) <= 0x20) ++start;
    const std::size_t colon = url.find(':', start);
    if (colon == std::string::npos) return false;
    std::string scheme;
    for (std::size_t i = start; i < colon; ++i)
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    // The parts of Chromium's own window frames that are pages (its omnibox popup and the like,
    // "chrome://<name>.top-chrome/") show in no window of their own; they come and go with the
    // frames, which are watched themselves.
    if (scheme == "chrome") {
        const std::size_t host = url.find_first_not_of('/', colon + 1);
        const std::size_t end = url.find_first_of("/?#", host);
        const std::string name = host == std::string::npos ? "" : url.substr(host, end - host);
        static const std::string kFramePart = ".top-chrome";
        if (name.size() > kFramePart.size() &&
            name.compare(name.size() - kFramePart.size(), kFramePart.size(), kFramePart) == 0)
            return false;
    }
    for (const char* own : {"chrome", "chrome-untrusted", "chrome-search", "chrome-extension",
                            "devtools", "view-source", "file", "filesystem"})
        if (scheme == own) return true;
    return false;
}

bool IsBlockedPageUrl(const std::string& url) { return url.rfind("about:blank#blocked", 0) == 0; }

}  // namespace tav::browser::devtools
