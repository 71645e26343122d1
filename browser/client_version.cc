#include "browser/client_version.h"

#include <cctype>
#include <vector>

namespace tavclient {

namespace {

std::vector<long long> Components(const std::string& text) {
    std::vector<long long> parts;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t dot = text.find('.', i);
        if (dot == std::string::npos) dot = text.size();
        long long value = 0;
        for (std::size_t k = i; k < dot && std::isdigit(static_cast<unsigned char>(text[k])); ++k) {
            if (value < 1000000000LL) value = value * 10 + (text[k] - '0');
        }
        parts.push_back(value);
        i = dot + 1;
    }
    while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
    return parts;
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
    std::vector<long long> x = Components(a);
    std::vector<long long> y = Components(b);
    for (std::size_t i = 0; i < x.size() || i < y.size(); ++i) {
        long long l = i < x.size() ? x[i] : 0;
        long long r = i < y.size() ? y[i] : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

bool CheckClientVersion(int force_update, const std::string& server_version, const std::string& feed_url,
                        const std::string& remark, const std::string& client_version,
                        const std::function<void(const NewVersionInfo&)>& sink) {
    if (server_version == "v" + client_version || server_version == "V" + client_version) return false;
    if (feed_url.empty() || server_version.size() < 3) return false;
    const std::string number = server_version.substr(1);
    if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) return false;
    if (CompareVersions(number, client_version) <= 0) return false;
    if (sink) sink(NewVersionInfo{force_update == 0, server_version, remark, feed_url});
    return true;
}

}  // namespace tavclient
