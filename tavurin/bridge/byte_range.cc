#include "tavurin/bridge/byte_range.h"

#include <cctype>
#include <charconv>

namespace tav::bridge {

namespace {

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool ParseNumber(const std::string& s, int64_t& value) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

ByteRange ParseByteRange(const std::string& header, int64_t size) {
    ByteRange range;
    std::string value = Trim(header);
    if (value.empty()) return range;
    range.kind = ByteRange::Kind::kUnsatisfiable;
    if (value.size() >= 6) {
        std::string unit = value.substr(0, 6);
        for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (unit == "bytes=") value = Trim(value.substr(6));
    }
    if (size <= 0 || value.find(',') != std::string::npos) return range;
    std::size_t dash = value.find('-');
    if (dash == std::string::npos) return range;
    const std::string a = Trim(value.substr(0, dash));
    const std::string b = Trim(value.substr(dash + 1));
    int64_t first = 0;
    int64_t last = 0;
    if (a.empty()) {
        int64_t suffix = 0;
        if (!ParseNumber(b, suffix) || suffix == 0) return range;
        first = suffix >= size ? 0 : size - suffix;
        last = size - 1;
    } else {
        if (!ParseNumber(a, first) || first >= size) return range;
        if (b.empty()) {
            last = size - 1;
        } else {
            if (!ParseNumber(b, last) || last < first) return range;
            if (last >= size) last = size - 1;
        }
    }
    range.kind = ByteRange::Kind::kSatisfiable;
    range.first = first;
    range.last = last;
    return range;
}

}  // namespace tav::bridge
