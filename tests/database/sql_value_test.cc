/*
 * Checks how sql::Value keeps nulls, texts and numbers, how its getters read them back, and how it
 * turns them into SQL literals or bound parameters. Most tests walk a table of cases: a value is
 * filled through a setter, and the result of a getter, sqlLiteral or Param::forColumn is compared
 * with a fixed answer or with a second value that holds the same number as text. The small time
 * and text helpers of the sql namespace are checked as well. Time texts follow the local zone, so
 * the tests that can meet one set a zone first.
 */
#include "database/sql_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "database/sql_base.h"
#include "tests/support/temp_dir.h"

namespace {

sql::Value Text(const std::string& text) {
    sql::Value v;
    v.setString(text);
    return v;
}

TEST(SqlValue, NewValueIsNullAndReadsAsZero) {
    sql::Value v;
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(v.type(), sql::TypeNone);
    EXPECT_EQ(v.asString(), "");
    EXPECT_EQ(v.asInteger(), 0);
    EXPECT_EQ(v.asDouble(), 0.0);
    EXPECT_FALSE(v.asBool());
}

TEST(SqlValue, SettersStoreTheirTextForms) {
    sql::Value v;
    v.setDouble(0.5);
    EXPECT_EQ(v.asString(), "0.50000000");
    // The getters go by the stored text: "0.50000000" starts with the integer 0, and it is not
    // "1", so the bool is false although the number is not zero.
    EXPECT_EQ(v.asInteger(), 0);
    EXPECT_FALSE(v.asBool());
    v.setDouble(-2.125);
    EXPECT_EQ(v.asString(), "-2.12500000");
    v.setInteger(std::numeric_limits<int64_t>::min());
    EXPECT_EQ(v.asString(), "-9223372036854775808");
    EXPECT_EQ(v.asInteger(), std::numeric_limits<int64_t>::min());
    v.setBool(true);
    EXPECT_EQ(v.asString(), "1");
    EXPECT_TRUE(v.asBool());
    EXPECT_FALSE(Text("true").asBool());  // only "1" counts
    v.setNull();
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(v.asString(), "");
}

// Plain == is not enough here: it says that NaN differs from itself and that 0.0 equals -0.0. Two
// NaNs count as the same, and the sign of a zero must match, which the "-0.00000000" case relies
// on.
bool SameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

const sql::FieldType kColumnTypes[] = {sql::TypeNone, sql::TypeInteger, sql::TypeText,
                                       sql::TypeReal, sql::TypeBool,    sql::TypeTime};

// A value set from a number keeps the number and writes its text only when asked: every getter,
// every literal and every bound parameter must still be what the number's text gives, whichever
// is asked first.
TEST(SqlValue, NumbersReadAndBindExactlyLikeTheirTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    // Doubles are stored with eight decimals, and the getters must return the rounded number: 1.0
    // / 512 is 0.001953125 but reads as 0.00195312, and 0.999999999 reads as 1. 9007199254740993
    // is 2^53 + 1, which a double cannot hold, so an integer that took a detour through a double
    // would come back as 9007199254740992.
    struct Case {
        const char* text;  // what the setter stores
        std::function<void(sql::Value&)> set;
    } cases[] = {
        {"0", [](sql::Value& v) { v.setInteger(0); }},
        {"1", [](sql::Value& v) { v.setInteger(1); }},
        {"-1", [](sql::Value& v) { v.setInteger(-1); }},
        {"-9223372036854775808",
         [](sql::Value& v) { v.setInteger(std::numeric_limits<int64_t>::min()); }},
        {"9223372036854775807",
         [](sql::Value& v) { v.setInteger(std::numeric_limits<int64_t>::max()); }},
        {"9007199254740993", [](sql::Value& v) { v.setInteger(9007199254740993LL); }},
        {"1", [](sql::Value& v) { v.setBool(true); }},
        {"0", [](sql::Value& v) { v.setBool(false); }},
        {"87.50000000", [](sql::Value& v) { v.setDouble(87.5); }},
        {"-2.12500000", [](sql::Value& v) { v.setDouble(-2.125); }},
        {"0.00390625", [](sql::Value& v) { v.setDouble(1.0 / 256); }},
        {"0.00195312", [](sql::Value& v) { v.setDouble(1.0 / 512); }},  // rounded by the text
        {"0.10000000", [](sql::Value& v) { v.setDouble(0.1); }},
        {"1.00000000", [](sql::Value& v) { v.setDouble(0.999999999); }},
        {"-0.40000000", [](sql::Value& v) { v.setDouble(-0.4); }},
        {"-0.00000000", [](sql::Value& v) { v.setDouble(-0.0); }},
        {"3.00000000", [](sql::Value& v) { v.setDouble(3); }},
        {"9007199254740992.00000000", [](sql::Value& v) { v.setDouble(9007199254740992.0); }},
        // Read like their texts; bound, they stay numbers, which no bind takes (see below).
        {"inf", [=](sql::Value& v) { v.setDouble(inf); }},
        {"-inf", [=](sql::Value& v) { v.setDouble(-inf); }},
        {"nan", [](sql::Value& v) { v.setDouble(std::nan("")); }},
    };
    // In POSIX notation CST-8 lies eight hours ahead of UTC. The TypeTime round reads its strings
    // as local time, so a fixed zone gives the same texts on every machine.
    tavtest::ScopedTimeZone zone("CST-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (sql::FieldType readAs : {sql::TypeNone, sql::TypeInteger, sql::TypeTime}) {
            SCOPED_TRACE(readAs);
            // The type of the column a value was read from stays when a setter changes it.
            sql::Value text;
            text.setValue("", readAs);
            text.setString(c.text);
            sql::Value number;
            number.setValue("", readAs);
            c.set(number);
            // Numbers asked before the text, on a copy that has not written it yet.
            sql::Value early = number;
            EXPECT_EQ(early.asInteger(), text.asInteger());
            EXPECT_TRUE(SameDouble(early.asDouble(), text.asDouble()));
            EXPECT_EQ(early.asBool(), text.asBool());
            for (sql::FieldType column : kColumnTypes) {
                SCOPED_TRACE(column);
                // Both parameters are made before the literals, and the getters above ran on the
                // copy, so in the first round the number is bound before this test has asked it
                // for a text.
                sql::Param a = sql::Param::forColumn(number, column);
                sql::Param b = sql::Param::forColumn(text, column);
                EXPECT_EQ(number.sqlLiteral(column), text.sqlLiteral(column));
                // A parameter made from inf or nan stays Real, while the one made from the text
                // "inf" need not, so a and b are not compared. The continue skips only this
                // column; the checks after the loop still run.
                if (number.notFinite()) {
                    EXPECT_EQ(a.kind(), sql::Param::Kind::Real);
                    EXPECT_FALSE(std::isfinite(a.real()));
                    continue;
                }
                EXPECT_EQ(a.kind(), b.kind());
                EXPECT_EQ(a.integer(), b.integer());
                EXPECT_TRUE(SameDouble(a.real(), b.real()));
                EXPECT_EQ(a.text(), b.text());
            }
            // text() is the stored text whatever the type, but asString() of a TypeTime value is a
            // date. That is why only text() is compared with c.text, and asString() with the twin
            // value.
            EXPECT_EQ(number.text(), c.text);
            EXPECT_EQ(number.asString(), text.asString());
            EXPECT_FALSE(number.isNull());
            EXPECT_EQ(number.type(), readAs);
            EXPECT_EQ(number.asInteger(), text.asInteger());
            EXPECT_TRUE(SameDouble(number.asDouble(), text.asDouble()));
            EXPECT_EQ(number.asBool(), text.asBool());
        }
    }
    // Another setter replaces the number and its text.
    sql::Value v;
    v.setInteger(5);
    EXPECT_EQ(v.text(), "5");
    v.setString("x");
    // "x" has no leading digits and reads as 0. A number left over from setInteger would still
    // answer 5.
    EXPECT_EQ(v.asInteger(), 0);
    v.setDouble(2.5);
    EXPECT_EQ(v.text(), "2.50000000");
    v.setNull();
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(v.text(), "");
    EXPECT_EQ(v.asDouble(), 0.0);
    EXPECT_EQ(v.sqlLiteral(sql::TypeReal), "null");
}

TEST(SqlValue, HugeDoubleKeepsItsWholeFixedText) {
    sql::Value v;
    v.setDouble(1e121);
    // 1e121 has 122 digits before the point and eight decimals after it, 131 characters with the
    // point, so a text cut at 128 would lose its end. Only both ends are compared, because the
    // digits in between are those of the nearest double and not all zeros.
    EXPECT_GT(v.asString().size(), 128u);
    EXPECT_EQ(v.asString().substr(0, 2), "10");
    EXPECT_EQ(v.asString().substr(v.asString().size() - 9), ".00000000");
}

TEST(SqlValue, ConversionsReadTheLeadingNumber) {
    // Leading blanks and a sign are accepted, and reading stops at the first character that does
    // not fit. "1e3" is therefore 1 as an integer but 1000 as a double. An integer out of range is
    // clamped to the nearest int64_t limit, and a text without a leading number gives 0.
    struct Case {
        const char* text;
        int64_t integer;
        double real;
    } cases[] = {
        {"42", 42, 42.0},
        {"  -17abc", -17, -17.0},
        {"+8", 8, 8.0},
        {"3.75", 3, 3.75},
        {"abc", 0, 0.0},
        {"", 0, 0.0},
        {"99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20},
        {"-99999999999999999999", std::numeric_limits<int64_t>::min(), -1e20},
        {"1e3", 1, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(c.text).asInteger(), c.integer);
        EXPECT_DOUBLE_EQ(Text(c.text).asDouble(), c.real);
    }
}

TEST(SqlValue, LiteralsCanNeverChangeTheStatement) {
    sql::Value null;
    sql::Value number;
    number.setInteger(12);
    sql::Value real;
    real.setDouble(1.5);
    // A text goes in unquoted only if the column is numeric and the whole text is a number: "12"
    // is bare for TypeInteger but quoted for TypeText, and "1.2.3" is quoted even for TypeReal.
    // Quotes inside are doubled. An empty text becomes '' and not null, so the two stay apart in
    // the table.
    struct Case {
        sql::Value value;
        sql::FieldType column;
        const char* literal;
    } cases[] = {
        {null, sql::TypeText, "null"},
        {null, sql::TypeInteger, "null"},
        {Text("a'b"), sql::TypeText, "'a''b'"},
        {Text("12"), sql::TypeText, "'12'"},
        {Text("12"), sql::TypeInteger, "12"},
        {Text(""), sql::TypeInteger, "''"},
        {Text("1); drop table t; --"), sql::TypeInteger, "'1); drop table t; --'"},
        {Text("-3.5"), sql::TypeReal, "-3.5"},
        {Text("1.2.3"), sql::TypeReal, "'1.2.3'"},
        {number, sql::TypeInteger, "12"},
        {real, sql::TypeReal, "1.50000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(c.value.sqlLiteral(c.column), c.literal);
    }
}

TEST(SqlValue, TimeValuesReadAsLocalTextAndWriteAsSeconds) {
    tavtest::ScopedTimeZone zone("CST-8");
    sql::Value v;
    v.setValue("86400 junk", sql::TypeTime);
    EXPECT_EQ(v.asString(), "02-01-1970 08:00, Fri");
    // A time value writes just its leading number and drops " junk", whereas a plain text with
    // such a tail is quoted whole. Second 86400 is midnight UTC on 2 January, hence 08:00 in this
    // zone.
    EXPECT_EQ(v.sqlLiteral(sql::TypeInteger), "86400");
    sql::Value null;
    null.setValue(nullptr, sql::TypeTime);
    EXPECT_EQ(null.asString(), "01-01-1970 08:00, Thu");  // second 0, not an empty text
    EXPECT_EQ(null.asInteger(), 0);
}

TEST(SqlTime, UnconvertibleCountsGiveEmptyText) {
    // Failure shows as an empty text and not as an error, both for a count out of range and for a
    // result too long for the buffer.
    EXPECT_EQ(sql::time(-1).asString(), "");
    EXPECT_EQ(sql::time(32535215999LL + 1).asString(), "");
    EXPECT_EQ(sql::time(0).format(std::string(200, 'x').c_str()), "");  // does not fit 128 bytes
}

TEST(SqlText, Helpers) {
    // The minus sign and 19 digits make 20 characters.
    EXPECT_EQ(sql::int64ToText(std::numeric_limits<int64_t>::min()).size(), 20u);
    EXPECT_EQ(sql::int64ToText(0), "0");
    EXPECT_EQ(sql::escapeQuotes("it's ''"), "it''s ''''");
    EXPECT_EQ(sql::trimLeft(" \t\n\v\f\rx "), "x ");
    EXPECT_EQ(sql::trimRight(" x \r\n"), " x");
    EXPECT_EQ(sql::trim("\t x y \f"), "x y");
}

TEST(SqlParam, ForColumnBindsWhatTheLiteralWouldStore) {
    using Kind = sql::Param::Kind;
    // The column is looked at first: "12" stays Text for TypeText and becomes Integer for
    // TypeInteger. A whole number too large for int64_t is bound as Real, not clamped as
    // asInteger() would do, and a text that is no number stays Text even in an integer column.
    struct Case {
        sql::Value value;
        sql::FieldType column;
        Kind kind;
    } cases[] = {
        {sql::Value(), sql::TypeInteger, Kind::Null},
        {Text("12"), sql::TypeText, Kind::Text},
        {Text("12"), sql::TypeInteger, Kind::Integer},
        {Text("+12"), sql::TypeNone, Kind::Integer},
        {Text("1.5"), sql::TypeInteger, Kind::Real},
        {Text("99999999999999999999"), sql::TypeInteger, Kind::Real},
        {Text("abc"), sql::TypeInteger, Kind::Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.text());
        EXPECT_EQ(sql::Param::forColumn(c.value, c.column).kind(), c.kind);
    }
    EXPECT_EQ(sql::Param::forColumn(Text("+12"), sql::TypeNone).integer(), 12);
}

}  // namespace
