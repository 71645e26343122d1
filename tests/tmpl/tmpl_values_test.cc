// The values pages hand to templates: the text each setter writes, rows, loops and get_var.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/tmpl/tmpl_test_util.h"
#include "tmpl/tmpl.h"

namespace {

// Checks the text that tmpl::value and tmpl::variable produce from numbers, booleans and strings,
// and how variables gather rows. Doubles are compared with a fixed table and then, over many
// generated values, with PrintfText as an independent model. Later tests cover nested loops,
// row_var, get_var and the empty-path error, with TemplateDir supplying an empty template file
// where a template_file is needed. Assigning to a value overwrites its text, while assigning text
// or a number to a variable appends a row until get_var or a loop assignment clears them.
struct NumberCase {
    double v;
    const char* text;
};

TEST(TmplValues, DoublesWriteLikeTheDefaultStreamWithThreeDigitExponents) {
    // Six significant digits, trailing zeros dropped. 123456 has exponent 5 and stays fixed,
    // 1234567 has exponent 6 and turns to 1.23457e+006; at the small end 0.0001 is still fixed and
    // 0.00001 becomes 1e-005.
    const NumberCase cases[] = {
        {0.0, "0"},
        {100.0, "100"},
        {85.5, "85.5"},
        {-3.25, "-3.25"},
        {85.0, "85"},
        {2.0 / 3, "0.666667"},
        {0.1 + 0.2, "0.3"},
        {66.666666, "66.6667"},
        {123456, "123456"},
        {1234567, "1.23457e+006"},
        {2e6, "2e+006"},
        {0.00001, "1e-005"},
        {0.0001, "0.0001"},
        {1e100, "1e+100"},
        {-1.5e-300, "-1.5e-300"},
    };
    for (const auto& c : cases) {
        // A new variable for each case: assignments append and text() reads the first row, so a
        // shared one would keep answering "0".
        tmpl::variable var;
        var = c.v;
        EXPECT_EQ(var.text(), c.text) << c.v;
        tmpl::value cell;
        cell = c.v;
        EXPECT_EQ(cell.text(), c.text) << c.v;
    }
    tmpl::value inf;
    inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(inf.text(), "inf");
}

// What printf's "%.6g" writes, with the exponent widened to three digits.
std::string PrintfText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    std::string text(buf);
    const std::size_t e = text.find('e');
    // e + 2 skips the "e" and its sign, leaving the count of exponent digits. For "1e-05" that is
    // 5 - 3 = 2, so one zero goes in at index 3 and gives "1e-005"; "1e+100" already has three.
    if (e != std::string::npos && text.size() - (e + 2) < 3) {
        text.insert(e + 2, 3 - (text.size() - (e + 2)), '0');
    }
    return text;
}

TEST(TmplValues, DoublesAgreeWithPrintfAcrossManyValues) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(20261217);
    std::vector<double> values;
    // Decimals of up to eight digits at every scale around the fixed range, and their
    // neighbours one step of the double away; then doubles of any bits.
    for (int i = 0; i < 20000; ++i) {
        const auto digits = static_cast<double>(random() % 100000000);
        // The power runs from -10 to 5, so values fall on both sides of the switches between fixed
        // and exponent form.
        const double scale = std::pow(10.0, static_cast<int>(random() % 16) - 10);
        double v = digits * scale;
        if (random() % 2) v = -v;
        values.push_back(v);
        // The neighbours catch wrong rounding where a decimal lies on or near a tie at the sixth
        // digit.
        values.push_back(std::nextafter(v, 1e300));
        values.push_back(std::nextafter(v, -1e300));
    }
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // Random bits may form a NaN or an infinity; those are left out here.
        if (std::isfinite(v)) values.push_back(v);
    }
    // Values at the edges: 999999.4 rounds to 999999 and stays fixed, while 999999.5 rounds up to
    // a seventh digit and must become 1e+006.
    for (double v : {0.0, -0.0, 1e-4, 9.99999e-5, 999999.0, 999999.5, 999999.4, 99999.95,
                     0.000999999, 0.00099999950000000006, 5e-324, 1.0 / 3, 60.1, 72.35}) {
        values.push_back(v);
    }
    int wrong = 0;
    for (double v : values) {
        tmpl::value cell;
        cell = v;
        // The counter moves only on a mismatch. The first ten are described, the rest only
        // counted, and the check after the loop reports the total.
        if (cell.text() != PrintfText(v) && ++wrong <= 10) {
            ADD_FAILURE() << "value " << PrintfText(v) << " written as " << cell.text();
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(TmplValues, FloatsWidenToDouble) {
    // 99.99f is really about 99.989998 once widened; rounding to six digits hides the difference.
    const std::pair<float, const char*> cases[] = {
        {100.0f, "100"},        {99.99f, "99.99"}, {12.345678f, "12.3457"},
        {66.66667f, "66.6667"}, {0.1f, "0.1"},     {-3.0f, "-3"},
    };
    for (const auto& [v, text] : cases) {
        tmpl::value cell;
        cell = v;
        EXPECT_EQ(cell.text(), text) << v;
    }
}

TEST(TmplValues, IntegersAndBooleans) {
    tmpl::value cell;
    EXPECT_EQ((cell = -7).text(), "-7");
    EXPECT_EQ((cell = 0).text(), "0");
    EXPECT_EQ((cell = INT_MIN).text(), "-2147483648");
    // One past the unsigned 32-bit range: cut to 32 bits it would read 0.
    EXPECT_EQ((cell = std::int64_t{1} << 32).text(), "4294967296");
    EXPECT_EQ((cell = std::int64_t{-1}).text(), "-1");
    EXPECT_EQ((cell = true).text(), "1");
    EXPECT_EQ((cell = false).text(), "0");
    // Each width and signedness keeps its own value: the widest ends, and small types that
    // must not read as characters.
    EXPECT_EQ((cell = std::numeric_limits<std::int64_t>::min()).text(), "-9223372036854775808");
    EXPECT_EQ((cell = std::numeric_limits<std::uint64_t>::max()).text(), "18446744073709551615");
    EXPECT_EQ((cell = std::uint8_t{200}).text(), "200");
    EXPECT_EQ((cell = std::int8_t{-5}).text(), "-5");

    tmpl::variable var;
    var = 4294967295u;
    var = true;
    var = -12;
    var = std::int64_t{-9000000000};
    var = std::numeric_limits<std::uint64_t>::max();
    // Each assignment added a row, and a plain value sits in its row under the empty name.
    ASSERT_EQ(var.rows().size(), 5u);
    EXPECT_EQ(var.rows()[0].at("").text(), "4294967295");
    EXPECT_EQ(var.rows()[1].at("").text(), "1");
    EXPECT_EQ(var.rows()[2].at("").text(), "-12");
    EXPECT_EQ(var.rows()[3].at("").text(), "-9000000000");
    EXPECT_EQ(var.rows()[4].at("").text(), "18446744073709551615");
}

TEST(TmplValues, TextSettersKeepBytesAndTreatNullAsEmpty) {
    tmpl::value cell;
    // The explicit length keeps the NUL and the "b"; built from the literal alone the string would
    // end after "a".
    cell = std::string("a\0b", 3);
    EXPECT_EQ(cell.text(), std::string("a\0b", 3));
    cell = "\xd6\xd0\xce\xc4";  // GBK bytes pass unchanged
    EXPECT_EQ(cell.text(), "\xd6\xd0\xce\xc4");
    cell = "";
    EXPECT_EQ(cell.text(), "");
    // A visible text first, so that a null assignment that did nothing would show up as "x".
    cell = "x";
    cell = static_cast<const char*>(nullptr);
    EXPECT_EQ(cell.text(), "");

    tmpl::variable var;
    var = static_cast<const char*>(nullptr);
    // A null still counts as an assignment: it adds one row with empty text.
    ASSERT_EQ(var.rows().size(), 1u);
    EXPECT_EQ(var.text(), "");
}

TEST(TmplValues, CellTextAndNestedLoopAreIndependent) {
    tmpl::loop inner(2);
    tmpl::row_var(inner[0], "k") = "a";

    tmpl::value cell;
    cell.set_loop_row(inner);
    cell = "text";
    ASSERT_NE(cell.nested_loop(), nullptr);
    EXPECT_EQ(cell.nested_loop()->size(), 2u);
    EXPECT_EQ(cell.text(), "text");

    // The cell owns a copy: the page may change or drop its loop afterwards.
    inner.clear();
    tmpl::value copy = cell;
    // Replacing the loop of the original after the copy shows that the two cells share no rows: 2
    // stay in the copy, 5 are in the cell.
    cell.set_loop_row(tmpl::loop(5));
    EXPECT_EQ(copy.nested_loop()->size(), 2u);
    EXPECT_EQ(copy.nested_loop()->front().at("K").text(), "a");
    EXPECT_EQ(cell.nested_loop()->size(), 5u);
}

TEST(TmplValues, RowVarUpperCasesAndCreatesOnce) {
    tmpl::row r;
    tmpl::row_var(r, "unit_Name") = "x";
    tmpl::row_var(r, "UNIT_NAME") = std::string("y");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.begin()->first, "UNIT_NAME");
    EXPECT_EQ(r.begin()->second.text(), "y");
    // The literal is split because a hex escape takes in every hex digit after it, and "a" is one.
    tmpl::row_var(r,
                  "\xd6\xd0"
                  "a");  // only ASCII letters change case
    EXPECT_EQ(r.count("\xd6\xd0"
                      "A"),
              1u);
}

TEST(TmplValues, GetVarResetsAndAssignmentsAppend) {
    tmpltest::TemplateDir dir;
    tmpl::template_file t(dir.write("t.tpl", ""));
    // Looking up a name does not create it; get_var does.
    EXPECT_EQ(t.find_var("score"), nullptr);

    tmpl::variable& v = t.get_var("score");
    EXPECT_EQ(v.name(), "SCORE");
    ASSERT_NE(t.find_var("Score"), nullptr);
    EXPECT_TRUE(t.find_var("SCORE")->rows().empty());  // fetched, not set

    v = 85.5;
    v = 90;
    EXPECT_EQ(v.rows().size(), 2u);
    // With several rows text() gives the first, not the latest.
    EXPECT_EQ(v.text(), "85.5");
    EXPECT_FALSE(v.is_scalar());

    tmpl::variable& again = t.get_var("SCORE");
    // Names differing only in case reach the same variable, so this second fetch also empties what
    // v refers to.
    EXPECT_EQ(&again, &v);
    EXPECT_TRUE(again.rows().empty());
    again = "";
    EXPECT_TRUE(again.is_scalar());
    EXPECT_EQ(t.find_var("score")->rows().size(), 1u);  // set to the empty text
}

TEST(TmplValues, LoopAssignmentReplacesRowsWithACopy) {
    tmpltest::TemplateDir dir;
    tmpl::template_file t(dir.write("t.tpl", ""));
    tmpl::variable& v = t.get_var("L");
    // Leaves one row behind, which the loop assignment below must remove rather than append to.
    v = "old";
    tmpl::loop l;
    tmpl::row r;
    tmpl::row_var(r, "a") = 1;
    l.push_back(r);
    // The row is reused: push_back stored a copy, so the first row keeps its 1.
    tmpl::row_var(r, "a") = 2;
    l.push_back(r);
    v = l;
    l.clear();
    ASSERT_EQ(v.rows().size(), 2u);
    EXPECT_EQ(v.rows()[1].at("A").text(), "2");
    // The rows now hold the cell A and none under the empty name, so there is no plain text to
    // give.
    EXPECT_EQ(v.text(), "");
    EXPECT_FALSE(v.is_scalar());
    v = tmpl::loop();
    EXPECT_TRUE(v.rows().empty());
}

TEST(TmplValues, EmptyPathIsRejectedWithTheEnginesOwnError) {
    try {
        tmpl::template_file t("");
        // Reached only when the constructor does not throw.
        FAIL() << "no exception";
    } catch (const tmpl::runtime_ex& e) {
        EXPECT_STREQ(e.what(), "Template file name not specified");
    }
}

}  // namespace
