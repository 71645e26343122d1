#pragma once
// The two addresses under which the front end is served. Only documents loaded from them
// may reach native code.
#include <string>
#include <vector>

namespace tav::bridge {

inline constexpr char kWebAppsHttpPrefix[] = "http://webapps/";
inline constexpr char kWebAppsSchemePrefix[] = "tavapp://webapps/";

inline const std::vector<std::string>& WebAppUrlPrefixes() {
    static const std::vector<std::string> prefixes{kWebAppsHttpPrefix, kWebAppsSchemePrefix};
    return prefixes;
}

// Case-sensitive prefix test, at position 0.
inline bool IsWebAppUrl(const std::string& url) {
    for (const std::string& prefix : WebAppUrlPrefixes()) {
        if (url.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

}  // namespace tav::bridge
