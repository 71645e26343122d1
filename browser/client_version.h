#pragma once
// The client-version check behind the page's version request. The updater only reports a
// newer version; it never downloads or runs anything (updates come from the package manager).
#include <functional>
#include <string>

namespace tavclient {

// Compares dotted versions component by component as integers ("7.10" > "7.9", "8" == "8.0");
// a component's leading digits count, the rest is ignored. Answers <0, 0 or >0.
int CompareVersions(const std::string& a, const std::string& b);

struct NewVersionInfo {
    bool optional = true;  // the update is not forced
    std::string version;   // the server's text, e.g. "v8.0"
    std::string remark;
    std::string feed_url;
};

// Checks the server's version reply against the client version. The server text carries one
// leading letter ("v8.0"); it is newer only when its number is greater. Reports a newer
// version to the sink and answers whether it did; nothing happens without a feed address.
bool CheckClientVersion(int force_update, const std::string& server_version,
                        const std::string& feed_url, const std::string& remark,
                        const std::string& client_version,
                        const std::function<void(const NewVersionInfo&)>& sink);

}  // namespace tavclient
