#include "common/time_util.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

#include "common/string_util.h"

namespace {

// The C library's decimal integer reader as the texts were read: leading white space, an
// optional sign, digits up to the first other character; no digits give 0; values beyond
// the 32-bit range saturate.
int32_t ReadInt(const std::string& text) {
    int64_t value = StringUtil::ToInt64(text);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Field with a "0" in front when it is below 10 (also when negative, as the callers had it).
std::string Padded(int32_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Seconds of the last piece of a duration, with up to three decimals of milliseconds.
double SecondsWithMillis(const std::string& piece, int32_t* wholeSeconds) {
    *wholeSeconds = ReadInt(piece);
    int millis = 0;
    if (piece.find('.') != std::string::npos) {
        auto parts = StringUtil::Split(piece, ".", false);
        if (parts.size() == 2) {
            *wholeSeconds = ReadInt(parts[0]);
            static constexpr int kWeights[] = {100, 10, 1};
            for (size_t i = 0; i < 3 && i < parts[1].size(); ++i) {
                char c = parts[1][i];
                if (c >= '0' && c <= '9') millis += (c - '0') * kWeights[i];
            }
        }
    }
    return millis * 0.001;
}

}  // namespace

bool TimeUtil::ParseTimestamp14(const std::string& text, int64_t& out) {
    if (text.size() != 14) return false;
    std::tm tm{};
    tm.tm_year = ReadInt(text.substr(0, 4)) - 1900;
    tm.tm_mon = ReadInt(text.substr(4, 2)) - 1;
    tm.tm_mday = ReadInt(text.substr(6, 2));
    tm.tm_hour = ReadInt(text.substr(8, 2));
    tm.tm_min = ReadInt(text.substr(10, 2));
    tm.tm_sec = ReadInt(text.substr(12, 2));
    // Let the zone's rules say whether summer time applies; a fixed "not summer time" would
    // put every stamp of a summer-time zone's summer one hour late.
    tm.tm_isdst = -1;
    out = static_cast<int64_t>(std::mktime(&tm));
    return true;
}

int TimeUtil::LocalTime(std::tm& out, int64_t time) {
    out = std::tm{};
    if (time < std::numeric_limits<std::time_t>::min() ||
        time > std::numeric_limits<std::time_t>::max()) {
        return EINVAL;
    }
    std::time_t t = static_cast<std::time_t>(time);
    if (!localtime_r(&t, &out)) {
        int err = errno ? errno : EINVAL;
        out = std::tm{};
        return err;
    }
    return 0;
}

bool TimeUtil::IsToday(int64_t time) {
    std::tm now{};
    std::tm then{};
    LocalTime(now, static_cast<int64_t>(std::time(nullptr)));
    LocalTime(then, time);
    return now.tm_year == then.tm_year && now.tm_mon == then.tm_mon && now.tm_mday == then.tm_mday;
}

std::string TimeUtil::FormatMillisAsDate(const std::string& millis) {
    std::istringstream in(millis);
    in.imbue(std::locale::classic());
    int64_t value = 0;
    if (!(in >> value)) return {};
    std::tm tm{};
    if (LocalTime(tm, value / 1000) != 0) return {};
    return std::to_string(tm.tm_year + 1900) + "." + Padded(tm.tm_mon + 1) + "." +
           std::to_string(tm.tm_mday);
}

std::string TimeUtil::FormatTimestamp14(const std::string& text) {
    if (text.size() != 14) return text;
    return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2) + " " +
           text.substr(8, 2) + ":" + text.substr(10, 2);
}

int32_t TimeUtil::ParseHms(const std::string& text) {
    auto parts = StringUtil::Split(text, ":", false);
    if (parts.size() != 3) return -1;
    int64_t total =
        int64_t{ReadInt(parts[0])} * 3600 + int64_t{ReadInt(parts[1])} * 60 + ReadInt(parts[2]);
    return static_cast<int32_t>(total);
}

double TimeUtil::ParseMinSecMillis(const std::string& text) {
    auto parts = StringUtil::Split(text, ":", false);
    if (parts.size() != 2) return -1.0;
    int32_t seconds = 0;
    double millis = SecondsWithMillis(parts[1], &seconds);
    return (60.0 * ReadInt(parts[0]) + seconds) + millis;
}

double TimeUtil::ParseHmsMillis(const std::string& text) {
    auto parts = StringUtil::Split(text, ":", false);
    if (parts.size() != 3) return -1.0;
    int32_t seconds = 0;
    double millis = SecondsWithMillis(parts[2], &seconds);
    return (3600.0 * ReadInt(parts[0]) + 60.0 * ReadInt(parts[1]) + seconds) + millis;
}

std::string TimeUtil::MakeDate8(int32_t year, int32_t month, int32_t day) {
    return std::to_string(year) + Padded(month) + Padded(day);
}

std::string TimeUtil::MakeTimestamp14(int32_t year, int32_t month, int32_t day, int32_t hour,
                                      int32_t minute, int32_t second) {
    return std::to_string(year) + Padded(month) + Padded(day) + Padded(hour) + Padded(minute) +
           Padded(second);
}

double NumberUtil::RoundTo(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    if (decimals < 0) decimals = 0;
    // The exact decimal expansion of a double has at most 1074 digits after the point, so
    // with this many digits nothing is rounded yet and the digit after the last kept one
    // decides alone: 5 or more rounds the magnitude up, which is "half away from zero".
    const int precision = decimals + 1 + 1080;
    std::string text(static_cast<size_t>(precision) + 400, '\0');
    auto res = std::to_chars(text.data(), text.data() + text.size(), std::fabs(value),
                             std::chars_format::fixed, precision);
    if (res.ec != std::errc()) return value;
    text.resize(static_cast<size_t>(res.ptr - text.data()));
    size_t point = text.find('.');
    std::string digits = text.substr(0, point) + text.substr(point + 1, decimals);
    bool up = text[point + 1 + decimals] >= '5';
    if (up) {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[i - 1];
        }
    }
    std::string rounded = digits;
    if (decimals > 0) rounded.insert(rounded.size() - decimals, ".");
    double result = 0;
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), result);
    return std::signbit(value) ? -result : result;
}

double NumberUtil::RoundToTenth(double value) { return std::floor(value * 10 + 0.5) / 10; }
