#include "database/sql_base.h"

#include <ctime>

namespace sql {

namespace {

// The last second the C runtime of the original files could convert (_localtime64 stops at
// 3000-12-31 23:59:59 UTC); later counts give an empty text there, and so they do here.
constexpr int64_t kLastConvertibleSecond = 32535215999LL;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string time::format(const char* pattern) const {
    if (seconds_ < 0 || seconds_ > kLastConvertibleSecond || pattern == nullptr) return {};
    std::time_t t = static_cast<std::time_t>(seconds_);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return {};
    char buffer[128];
    size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
    if (n == 0) return {};
    return std::string(buffer, n);
}

std::string time::asString() const { return format("%d-%m-%Y %H:%M, %a"); }

std::string int64ToText(int64_t value) {
    // Built from the unsigned magnitude so that the smallest value needs no special case.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char digits[24];
    int pos = sizeof digits;
    do {
        digits[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--pos] = '-';
    return std::string(digits + pos, sizeof digits - pos);
}

std::string escapeQuotes(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

std::string trimLeft(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    return text.substr(i);
}

std::string trimRight(const std::string& text) {
    size_t n = text.size();
    while (n > 0 && IsSpace(text[n - 1])) --n;
    return text.substr(0, n);
}

std::string trim(const std::string& text) { return trimRight(trimLeft(text)); }

}  // namespace sql
