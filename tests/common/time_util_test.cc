/*
 * Checks the conversions between timestamps, date texts and durations, and the rounding of
 * numbers, against fixed results. Whatever depends on local time runs in a fixture that holds a
 * time zone, so the expected seconds are the same on every machine; the rounding tests need none.
 */
#include "common/time_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

class TimeUtilTest : public ::testing::Test {
    // POSIX writes the offset with the opposite sign: "CST-8" is eight hours ahead of UTC. As a
    // member it is in place before each test body starts.
    tavtest::ScopedTimeZone tz_{"CST-8"};
};

TEST_F(TimeUtilTest, ParseTimestamp14) {
    // Local midnight of 1 January 2024 is 16:00 UTC on the day before, hence 1704038400 and not
    // 1704067200.
    const std::pair<std::string, int64_t> cases[] = {
        {"20240101000000", 1704038400}, {"19700101080000", 0}, {"20240305000000", 1709568000},
        {"20240230120000", 1709265600},  // 30 February is normalised to 1 March
        {"20241301000000", 1735660800},  // month 13 is January of the next year
    };
    for (const auto& [text, want] : cases) {
        // The 42 shows whether the output was written: it must stay after a failure, and 0 would
        // not do as a marker because it is a valid result.
        int64_t out = 42;
        EXPECT_TRUE(TimeUtil::ParseTimestamp14(text, out)) << text;
        EXPECT_EQ(out, want) << text;
    }
    for (const std::string bad : {"", "2024010100000", "202401010000000"}) {
        int64_t out = 42;
        EXPECT_FALSE(TimeUtil::ParseTimestamp14(bad, out)) << bad;
        EXPECT_EQ(out, 42);
    }
}

TEST_F(TimeUtilTest, ParseTimestamp14FollowsSummerTime) {
    // This zone takes over from the fixture's. Its clocks are one hour ahead of UTC in winter and
    // two in summer.
    tavtest::ScopedTimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
    int64_t out = 0;
    ASSERT_TRUE(TimeUtil::ParseTimestamp14("20240701120000", out));
    EXPECT_EQ(out, 1719828000);  // 10:00 UTC: summer time, not one hour late
    ASSERT_TRUE(TimeUtil::ParseTimestamp14("20240101120000", out));
    EXPECT_EQ(out, 1704106800);
}

TEST_F(TimeUtilTest, LocalTimeAndIsToday) {
    std::tm tm{};
    ASSERT_EQ(TimeUtil::LocalTime(tm, 1709568000), 0);
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 5);
    EXPECT_EQ(tm.tm_hour, 0);

    // The clock is read on both sides of the call, so a day change during it can be noticed.
    int64_t now = std::time(nullptr);
    bool today = TimeUtil::IsToday(now);
    int64_t after = std::time(nullptr);
    std::tm a{}, b{};
    TimeUtil::LocalTime(a, now);
    TimeUtil::LocalTime(b, after);
    if (a.tm_mday == b.tm_mday) {  // unless midnight passed in between
        EXPECT_TRUE(today);
    }
    // Two days, not one: if midnight passed after now was read, now plus one day would be today.
    EXPECT_FALSE(TimeUtil::IsToday(now - 2 * 86400));
    EXPECT_FALSE(TimeUtil::IsToday(now + 2 * 86400));
}

TEST_F(TimeUtilTest, FormatTexts) {
    // The month is padded and the day is not. One millisecond before midnight still belongs to 4
    // March.
    const std::pair<std::string, std::string> dates[] = {
        {"1709568000000", "2024.03.5"},  // local midnight gives that day
        {"1709567999999", "2024.03.4"}, {"1733011200000", "2024.12.1"}, {"0", "1970.01.1"},
        {"not a number", ""},
    };
    for (const auto& [millis, want] : dates) EXPECT_EQ(TimeUtil::FormatMillisAsDate(millis), want);

    // Text of 14 characters is cut by position without checking for digits, and the seconds are
    // dropped; any other length comes back unchanged.
    const std::pair<std::string, std::string> stamps[] = {
        {"20240305123456", "2024-03-05 12:34"},
        {"202403051234", "202403051234"},
        {"", ""},
        {"abcdefghijklmn", "abcd-ef-gh ij:kl"},
    };
    for (const auto& [text, want] : stamps) EXPECT_EQ(TimeUtil::FormatTimestamp14(text), want);

    EXPECT_EQ(TimeUtil::MakeDate8(2024, 3, 5), "20240305");
    EXPECT_EQ(TimeUtil::MakeDate8(999, 10, 10), "9991010");
    // Parts are not range-checked. A "0" goes before anything below 10, so -1 becomes "0-1" and
    // the result has nine characters.
    EXPECT_EQ(TimeUtil::MakeDate8(2024, -1, 10), "20240-110");
    EXPECT_EQ(TimeUtil::MakeTimestamp14(2024, 12, 31, 23, 59, 7), "20241231235907");
    EXPECT_EQ(TimeUtil::MakeTimestamp14(2024, 1, 2, 0, 5, 0), "20240102000500");
}

TEST_F(TimeUtilTest, DurationParsers) {
    // Empty pieces are not counted: "1::3" has two and fails, while "1:2:3:" has three. Unreadable
    // pieces count as 0.
    const std::pair<std::string, int32_t> hms[] = {
        {"01:02:03", 3723}, {"1::3", -1},       {"1:2:3:", 3723}, {"", -1},          {"1:2", -1},
        {"a:b:c", 0},       {" 1: 2: 3", 3723}, {"1:2:3:4", -1},  {"-1:0:0", -3600},
    };
    for (const auto& [text, want] : hms) EXPECT_EQ(TimeUtil::ParseHms(text), want) << text;

    // At most three decimals count, each by its place: in ".x5" the x is a zero and the 5 means
    // hundredths. A second point discards the fraction.
    const std::pair<std::string, double> minSec[] = {
        {"1:05.5", 65.5},   {"1:05.05", 65.05}, {"1:05.123456", 65.123}, {"1:05.", 65.0},
        {"2", -1.0},        {"1:2:3", -1.0},    {"1:05.x5", 65.05},      {"0:00.999", 0.999},
        {"1:05.5.5", 65.0}, {"::1:05", 65.0},
    };
    for (const auto& [text, want] : minSec) {
        EXPECT_DOUBLE_EQ(TimeUtil::ParseMinSecMillis(text), want) << text;
    }

    const std::pair<std::string, double> hmsMillis[] = {
        {"0:1:2.250", 62.25},
        {"1:0:0", 3600.0},
        {"1:2", -1.0},
        {"1:1:1.1", 3661.1},
    };
    for (const auto& [text, want] : hmsMillis) {
        EXPECT_DOUBLE_EQ(TimeUtil::ParseHmsMillis(text), want) << text;
    }
}

TEST(NumberUtil, RoundTo) {
    struct Case {
        double value;
        int decimals;
        double want;
    };
    const Case cases[] = {
        {2.675, 2, 2.67},  // stored just below the half
        {0.125, 2, 0.13},  // an exact half rounds away from zero
        {-0.125, 2, -0.13}, {1.005, 2, 1.0},   {2.5, 0, 3.0},     {-2.5, 0, -3.0},
        {0.5, 0, 1.0},      {9.9951, 2, 10.0}, {99.96, 1, 100.0}, {123.456, 1, 123.5},
        {85.0, 1, 85.0},    {1e20, 2, 1e20},   {0.0, 3, 0.0},     {3.14159, -1, 3.0},
    };
    for (const auto& c : cases) {
        // Compared exactly, so the result must be the very double that the literal gives.
        EXPECT_EQ(NumberUtil::RoundTo(c.value, c.decimals), c.want)
            << c.value << " to " << c.decimals;
    }
    EXPECT_TRUE(std::isnan(NumberUtil::RoundTo(std::nan(""), 2)));
}

TEST(NumberUtil, RoundToTenth) {
    // Unlike in RoundTo, halves go upwards: -2.25 becomes -2.2, so the two cannot be exchanged for
    // negative values.
    const std::pair<double, double> cases[] = {
        {2.25, 2.3}, {-2.25, -2.2}, {2.24, 2.2}, {0.05, 0.1}, {-0.04, 0.0}, {7.0, 7.0},
    };
    for (const auto& [value, want] : cases) {
        EXPECT_DOUBLE_EQ(NumberUtil::RoundToTenth(value), want) << value;
    }
}

}  // namespace
