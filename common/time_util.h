#pragma once
// Date, time and number texts of the program: 14-digit local time stamps (yyyyMMddHHmmss),
// millisecond counts of the servers, clock-like durations of audio segments, and the
// rounding of scores. All calendar work is in local time; nothing depends on the locale.
#include <cstdint>
#include <ctime>
#include <string>

class TimeUtil {
  public:
    // A 14-character text to seconds since 1970 (UTC) by mktime rules (out-of-range fields
    // are normalised, -1 when not representable). Any other length: false, `out` untouched.
    static bool ParseTimestamp14(const std::string& text, int64_t& out);
    // True when `time` falls on today's local date.
    static bool IsToday(int64_t time);
    // Thread-safe local-time conversion; 0 on success, else an errno value (`out` zeroed).
    static int LocalTime(std::tm& out, int64_t time);
    // Milliseconds since 1970 as "yyyy.MM.d" in local time (the day without leading zero);
    // empty when the text is not a number or the date cannot be converted.
    static std::string FormatMillisAsDate(const std::string& millis);
    // "yyyy-MM-dd HH:mm" from a 14-character text; any other text unchanged.
    static std::string FormatTimestamp14(const std::string& text);
    // "h:m:s" to seconds, -1 unless there are exactly three non-empty pieces.
    static int32_t ParseHms(const std::string& text);
    // "m:s[.fff]" and "h:m:s[.fff]" to seconds with milliseconds, -1.0 on a wrong piece count.
    static double ParseMinSecMillis(const std::string& text);
    static double ParseHmsMillis(const std::string& text);
    // Fields below 10 get a leading "0"; no range test.
    static std::string MakeDate8(int32_t year, int32_t month, int32_t day);
    static std::string MakeTimestamp14(int32_t year, int32_t month, int32_t day, int32_t hour,
                                       int32_t minute, int32_t second);
};

class NumberUtil {
  public:
    // To `decimals` places, the exact binary value rounded half away from zero
    // (2.675 -> 2.67 because it is stored below the half, 0.125 -> 0.13).
    static double RoundTo(double value, int decimals);
    // floor(value * 10 + 0.5) / 10: halves round upwards (-2.25 -> -2.2).
    static double RoundToTenth(double value);
};
