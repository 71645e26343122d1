/*
 * Decides whether the server's version text is newer than the client's and, if so, reports it
 * through the caller's sink; the numeric comparison is left to the updater library.
 */
#include "browser/client_version.h"

#include <cctype>

#include "platform/shell/appcast.h"

namespace tavclient {

int CompareVersions(const std::string& a, const std::string& b) {
    return tav::updater::CompareVersions(a, b);
}

bool CheckClientVersion(int force_update, const std::string& server_version,
                        const std::string& feed_url, const std::string& remark,
                        const std::string& client_version,
                        const std::function<void(const NewVersionInfo&)>& sink) {
    if (server_version == "v" + client_version || server_version == "V" + client_version)
        return false;
    if (feed_url.empty() || server_version.size() < 3) return false;
    // Drops the leading letter: "v8.0" becomes "8.0", which beats a client at "7.9".
    const std::string number = server_version.substr(1);
    if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) return false;
    if (CompareVersions(number, client_version) <= 0) return false;
    // A null sink is allowed; the answer is still true.
    if (sink) sink(NewVersionInfo{force_update == 0, server_version, remark, feed_url});
    return true;
}

}  // namespace tavclient
