/*
 * Pins down what the string helpers return, mostly through tables that set an input beside the
 * exact bytes expected. Conversions between the code page, UTF-8 and wide text take the page from
 * TAV_CODEPAGE, so a test that depends on it holds a ScopedEnv before its first conversion,
 * including those that run while a table is being built. The pair scan and the last test have no
 * fixed answers for their tables: they compare the result with that of a regular expression and
 * with the route through wide text.
 */
#include "common/string_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/common/zhongwen.h"
#include "tests/support/regex_match.h"
#include "tests/support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

// The fixtures' word as wide characters (its GBK and UTF-8 bytes: tests/common/zhongwen.h).
const std::wstring kWideZhongWen = L"\u4E2D\u6587";

// The four blocks change the setting within one process, so a page remembered from the first call
// would fail from the second block on.
TEST(StringUtilConvert, CodePageDefaultsToGbkAndFollowsTheSetting) {
    {
        tavtest::ScopedEnv unset("TAV_CODEPAGE", "");
        EXPECT_EQ(StringUtil::CodePage(), "CP936");
    }
    {
        tavtest::ScopedEnv env("TAV_CODEPAGE", "GB18030");
        EXPECT_EQ(StringUtil::CodePage(), "GB18030");
        // GB18030 holds every character, so nothing becomes "?".
        std::string ansi = StringUtil::Utf8ToAnsi("\xF0\x9F\x98\x80");
        // GB18030 numbers the characters past U+FFFF in a row. U+1F600 is number 62976 after
        // U+10000; dividing by 10, 126 and 10 leaves the remainders 6, 123 and 9 and the quotient
        // 4. Added to the bases 30, 81, 30 and 90 (hexadecimal) and read from the last, they give
        // 94 39 FC 36.
        EXPECT_EQ(ansi, "\x94\x39\xFC\x36");
        EXPECT_EQ(StringUtil::AnsiToUtf8(ansi), "\xF0\x9F\x98\x80");
    }
    {
        tavtest::ScopedEnv env("TAV_CODEPAGE", "65001");
        // 65001 is the Windows number for UTF-8. It comes back as a charset name, and "ANSI" text
        // is then UTF-8 already and passes through unchanged.
        EXPECT_EQ(StringUtil::CodePage(), "UTF-8");
        EXPECT_EQ(StringUtil::AnsiToUtf8(kUtf8ZhongWen), kUtf8ZhongWen);
    }
    {
        tavtest::ScopedEnv env("TAV_CODEPAGE", "NO-SUCH-PAGE");
        // An unknown page falls back to the default instead of failing. The conversion below shows
        // that the converters use the same fallback and not the raw setting.
        EXPECT_EQ(StringUtil::CodePage(), "CP936");
        EXPECT_EQ(StringUtil::AnsiToUtf8(kGbkZhongWen), kUtf8ZhongWen);
    }
}

// Each row goes through all six converters, so only texts that survive both directions belong
// here; those that lose characters are in the table of unmappable texts.
TEST(StringUtilConvert, GbkTable) {
    tavtest::ScopedEnv env("TAV_CODEPAGE", "");
    struct Case {
        std::string ansi;
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {"", L"", ""},
        {"abc 123", L"abc 123", "abc 123"},
        {kGbkZhongWen, kWideZhongWen, kUtf8ZhongWen},
        {"a" + kGbkZhongWen + "z", L"a" + kWideZhongWen + L"z", "a" + kUtf8ZhongWen + "z"},
        {"\x80", L"\u20AC", "\xE2\x82\xAC"},      // the euro sign of code page 936
        {"\xA1\xAF", L"\u2019", "\xE2\x80\x99"},  // right single quotation mark
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(StringUtil::AnsiToWide(c.ansi), c.wide);
        EXPECT_EQ(StringUtil::WideToAnsi(c.wide), c.ansi);
        EXPECT_EQ(StringUtil::AnsiToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(StringUtil::Utf8ToAnsi(c.utf8), c.ansi);
        EXPECT_EQ(StringUtil::Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(StringUtil::WideToUtf8(c.wide), c.utf8);
    }
}

TEST(StringUtilConvert, EmbeddedZeroEndsTheText) {
    tavtest::ScopedEnv env("TAV_CODEPAGE", "");
    // The length is passed because a string built from the plain literal would stop at its zero.
    // The converters stop there as well: "tail" is lost although the std::string holds it, so data
    // with zero bytes cannot go through them whole.
    const std::string ansi = kGbkZhongWen + std::string("\0tail", 5);
    EXPECT_EQ(StringUtil::AnsiToWide(ansi), kWideZhongWen);
    EXPECT_EQ(StringUtil::AnsiToUtf8(ansi), kUtf8ZhongWen);
    EXPECT_EQ(StringUtil::Utf8ToAnsi(kUtf8ZhongWen + std::string("\0x", 2)), kGbkZhongWen);
    EXPECT_EQ(StringUtil::WideToAnsi(kWideZhongWen + std::wstring(L"\0x", 2)), kGbkZhongWen);
    EXPECT_EQ(StringUtil::AnsiToWide(std::string("\0abc", 4)), L"");
}

TEST(StringUtilConvert, UnmappableAndMalformedBecomeTheDefaultChar) {
    tavtest::ScopedEnv env("TAV_CODEPAGE", "");
    struct Case {
        const char* name;
        std::string got;
        std::string want;
    };
    // Only the offending part is replaced, and its neighbours stay. In 81 22 the quote cannot be
    // the second byte of a GBK character, so the lead becomes "?" and the quote survives;
    // swallowing it would upset whatever parses the text by its quotes. An emoji is one character
    // and gives one "?", not one for each of its four bytes.
    const Case cases[] = {
        {"emoji to GBK", StringUtil::Utf8ToAnsi("a\xF0\x9F\x98\x80z"), "a?z"},
        {"Thai to GBK", StringUtil::WideToAnsi(L"\u0E01" + kWideZhongWen), "?" + kGbkZhongWen},
        {"lone surrogate", StringUtil::WideToAnsi(std::wstring(1, wchar_t(0xD800))), "?"},
        {"malformed UTF-8", StringUtil::Utf8ToAnsi("a\xC3(b"), "a?(b"},
        {"lone GBK lead at the end", StringUtil::AnsiToUtf8("ab\x81"), "ab?"},
        {"GBK lead before ASCII", StringUtil::AnsiToUtf8("\x81\x22x"), "?\"x"},
        {"byte FF", StringUtil::AnsiToUtf8("a\xFF"), "a?"},
        {"lone surrogate to UTF-8", StringUtil::WideToUtf8(std::wstring(1, wchar_t(0xDC00))),
         "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    // Bad UTF-8 read as wide text gives U+FFFD, whereas bad code-page bytes in the table gave "?"
    // even with UTF-8 as the target.
    EXPECT_EQ(StringUtil::Utf8ToWide("\xC3"), std::wstring(1, wchar_t(0xFFFD)));
}

// Well-formed UTF-8 is told from everything else, and named code pages read as UTF-8: the tests
// of what servers and Chromium are sent and what they answer.
TEST(StringUtilConvert, Utf8IsCheckedAndMendedAndCharsetsRead) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        std::string mended;
    };
    // Each offending byte gets its own U+FFFD, not each broken sequence: E4 B8 lacks its third
    // byte and gives two marks. The overlong, surrogate and out-of-range rows have the right bit
    // pattern but a forbidden value: C0 AF would decode to 2F, the slash, ED A0 80 to U+D800 and
    // F4 90 80 80 to U+110000. A zero byte is valid and does not end the text.
    const Case cases[] = {
        {"ASCII", "plain", true, "plain"},
        {"empty", "", true, ""},
        {"zero byte", std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"two, three and four bytes", "\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80", true,
         "\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"GBK", "\xD6\xD0\xCE\xC4", false, fffd + fffd + fffd + fffd},
        {"cut at the end", "a\xE4\xB8", false, "a" + fffd + fffd},
        {"lone trail byte", "\x80x", false, fffd + "x"},
        {"overlong slash", "\xC0\xAF", false, fffd + fffd},
        {"overlong three bytes", "\xE0\x80\xAF", false, fffd + fffd + fffd},
        {"surrogate in CESU form", "\xED\xA0\x80", false, fffd + fffd + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
        {"byte FF", "a\xFF", false, "a" + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::IsUtf8(c.text), c.valid) << c.name;
        EXPECT_EQ(StringUtil::ToValidUtf8(c.text), c.mended) << c.name;
        EXPECT_TRUE(StringUtil::IsUtf8(StringUtil::ToValidUtf8(c.text))) << c.name;
    }
    // 中文 from GBK and from GB18030; UTF-8 and unknown names leave the text as it is.
    EXPECT_EQ(StringUtil::CharsetToUtf8("\xD6\xD0\xCE\xC4", "GB18030"), "\xE4\xB8\xAD\xE6\x96\x87");
    // The charset is an argument here, which is why this test sets no TAV_CODEPAGE.
    EXPECT_EQ(StringUtil::CharsetToUtf8("\xD6\xD0\xCE\xC4", "CP936"), "\xE4\xB8\xAD\xE6\x96\x87");
    // Text named as UTF-8 is not mended: the stray D6 stays, so a caller that needs well-formed
    // output has to apply ToValidUtf8 as well.
    EXPECT_EQ(StringUtil::CharsetToUtf8("a\xD6", "UTF-8"), "a\xD6");
    EXPECT_EQ(StringUtil::CharsetToUtf8("a\xD6", "no-such-charset"), "a\xD6");
    // Unlike in AnsiToUtf8, a zero byte does not end the text. Four bytes become five because D6
    // D0 grows to the three bytes E4 B8 AD.
    EXPECT_EQ(StringUtil::CharsetToUtf8(std::string("a\0\xD6\xD0", 4), "GB18030"),
              std::string("a\0\xE4\xB8\xAD", 5));
}

TEST(StringUtilUnescape, Table) {
    tavtest::ScopedEnv env("TAV_CODEPAGE", "");
    struct Case {
        const char* text;
        std::vector<unsigned> units;  // what the walk yields, zero units included
        std::string ansi;
    };
    const Case cases[] = {
        {"\\u0041\\u4E2D", {0x41, 0x4E2D}, "A\xD6\xD0"},
        {"\\u4e2d\\u6587", {0x4E2D, 0x6587}, kGbkZhongWen},
        {"\\u41xy", {0x41}, "A"},                // x and y are consumed
        {"\\uZZZZabc", {0, 'a', 'b', 'c'}, ""},  // unreadable: unit 0 ends the text
        {"a\\nb", {'a', 'n', 'b'}, "anb"},
        {"a\\\\\\u0041", {'a', '\\', '\\', 'u', '0', '0', '4', '1'}, "a\\\\u0041"},
        {"ab\\", {'a', 'b', 0}, "ab"},         // a trailing backslash
        {"ab\\q", {'a', 'b', 'q', 0}, "abq"},  // the text ends after the escape
        {"x\\u4", {'x', 4}, "x\x04"},          // fewer than four characters
        {"\\u", {0}, ""},
        {"", {}, ""},
        {"\xD6\xD0", {0xD6, 0xD0}, "??"},                  // bytes are widened, not decoded
        {"\\uD83D\\uDE00!", {0xD83D, 0xDE00, '!'}, "?!"},  // one pair, one character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The walk runs twice, as a caller would do it: first without a buffer to learn the size,
        // then writing. Both modes have to return the same count, or a buffer sized by the first
        // would not fit the second.
        int count = StringUtil::UnescapeUnicode(c.text, nullptr, StringUtil::kUnescapeCount);
        ASSERT_EQ(count, static_cast<int>(c.units.size()));
        // One slot more than the count, filled with a marker, reveals a write past the end. It
        // also shows that the walk adds no terminator of its own, so a caller who wants one must
        // make room for it and write it.
        std::vector<wchar_t> out(c.units.size() + 1, L'#');
        EXPECT_EQ(StringUtil::UnescapeUnicode(c.text, out.data(), StringUtil::kUnescapeWrite),
                  count);
        for (size_t i = 0; i < c.units.size(); ++i) EXPECT_EQ(unsigned(out[i]), c.units[i]);
        EXPECT_EQ(out[c.units.size()], L'#');  // nothing written past the count
        EXPECT_EQ(StringUtil::UnescapeUnicodeToAnsi(c.text), c.ansi);
    }
    // Null is accepted as a text without units, in both the walk and the conversion.
    EXPECT_EQ(StringUtil::UnescapeUnicode(nullptr, nullptr, StringUtil::kUnescapeCount), 0);
    EXPECT_EQ(StringUtil::UnescapeUnicodeToAnsi(nullptr), "");
}

TEST(StringUtilSplit, Table) {
    struct Case {
        std::string text, sep;
        bool keepEmpty;
        Strings want;
    };
    // Matches are taken from the left and the search goes on behind each one: "b<>>c" splits at
    // the first "<>" and leaves ">c". An empty separator returns the whole text as a single piece,
    // even when that piece is empty and empty pieces are not kept.
    const Case cases[] = {
        {"a,,b", ",", false, {"a", "b"}},
        {"a,,b", ",", true, {"a", "", "b"}},
        {"a,", ",", false, {"a"}},
        {"a,", ",", true, {"a", ""}},
        {"", ",", false, {}},
        {"", ",", true, {""}},
        {"::1:", ":", false, {"1"}},
        {"abc", "", false, {"abc"}},
        {"", "", false, {""}},
        {"a<>b<>>c", "<>", false, {"a", "b", ">c"}},
        {"aaa", "aa", true, {"", "a"}},  // occurrences never overlap
        {"A,a", "a", false, {"A,"}},     // case-sensitive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::Split(c.text, c.sep, c.keepEmpty), c.want)
            << "'" << c.text << "' at '" << c.sep << "' keep " << c.keepEmpty;
    }
    EXPECT_EQ(StringUtil::SplitW(L"\u4E2D::\u6587:", L":", false),
              (std::vector<std::wstring>{L"\u4E2D", L"\u6587"}));
    // With empty pieces kept, the number of pieces is the number of separators plus one: two
    // colons, three pieces.
    EXPECT_EQ(StringUtil::SplitW(L"a::", L":", true), (std::vector<std::wstring>{L"a", L"", L""}));
}

TEST(StringUtilTrim, Table) {
    struct Case {
        std::string text, left, right, both;
    };
    // Blanks are the six ASCII ones: space, tab, newline, vertical tab, form feed and carriage
    // return. Treating A0 as a blank, as some locales do, could cut a double-byte character in
    // half.
    const Case cases[] = {
        {"\t abc \r\n", "abc \r\n", "\t abc", "abc"},
        {" \t\n\v\f\r", "", "", ""},
        {"", "", "", ""},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // high bytes are not blanks
        {"a b", "a b", "a b", "a b"},
    };
    for (const auto& c : cases) {
        // The helpers change their argument, so each gets its own copy of the text.
        std::string l = c.text, r = c.text, b = c.text;
        EXPECT_EQ(StringUtil::TrimLeft(l), c.left);
        EXPECT_EQ(StringUtil::TrimRight(r), c.right);
        EXPECT_EQ(&StringUtil::Trim(b), &b);  // changed in place and returned
        EXPECT_EQ(b, c.both);
    }
    std::wstring w = L"\u3000 x\t\n";
    // Trimming stops at the first character that is no blank, so the plain space behind the
    // ideographic one stays too.
    EXPECT_EQ(StringUtil::TrimW(w), L"\u3000 x");  // the ideographic space stays
    std::wstring l = L"  y ", r = L"  y ";
    EXPECT_EQ(StringUtil::TrimLeftW(l), L"y ");
    EXPECT_EQ(StringUtil::TrimRightW(r), L"  y");
}

TEST(StringUtilReplace, Table) {
    struct Case {
        std::string text, search, replacement;
        bool all;
        std::string want;
    };
    // The search goes on behind the inserted text, which also keeps it finite when the replacement
    // contains the search text. In "abab" the result "baba" holds a new "ab" across the seam, and
    // it is left alone. An empty search text changes nothing.
    const Case cases[] = {
        {"aaa", "a", "aa", true, "aaaaaa"},  // inserted text is not searched again
        {"aaa", "a", "aa", false, "aaaa"},     {"a.b.c", ".", "", true, "abc"},
        {"a.b.c", ".", "--", false, "a--b.c"}, {"abc", "x", "y", true, "abc"},
        {"abc", "", "y", true, "abc"},         {"", "a", "b", true, ""},
        {"abab", "ab", "ba", true, "baba"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::Replace(c.text, c.search, c.replacement, c.all), c.want)
            << c.text << " / " << c.search;
    }
}

TEST(StringUtilFormat, AnyLength) {
    EXPECT_EQ(StringUtil::Format("%d-%s-%.2f", 5, "x", 1.5), "5-x-1.50");
    EXPECT_EQ(StringUtil::Format("%s", ""), "");
    // 511 characters and their terminator fill 512 bytes exactly and 512 characters no longer fit,
    // so an error of one at a buffer of that size would show here.
    for (size_t n : {1u, 511u, 512u, 513u, 600u, 70000u}) {
        std::string arg(n, 'q');
        EXPECT_EQ(StringUtil::Format("%s", arg.c_str()), arg) << n;
    }
    std::string big(600, 'z');
    // If long output takes a second formatting pass, that pass has to read the arguments from the
    // first one again; the number behind the long string would come out wrong otherwise.
    EXPECT_EQ(StringUtil::Format("<%s|%d>", big.c_str(), 42), "<" + big + "|42>");
}

TEST(StringUtilNumbers, ToInt64AndUInt64ToString) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Reading skips leading blanks, takes one sign and the digits behind it, and stops at the
    // first other character. Values out of range are clamped: 9223372036854775808 is one too many
    // and gives the maximum. Leading zeros do not mean octal, so "0042" is 42 and not 34. Text
    // without a number gives 0, which the result alone does not tell from a real zero.
    const std::pair<std::string, int64_t> cases[] = {
        {"  -42abc", -42},
        {"99999999999999999999", kMax},
        {"-99999999999999999999", kMin},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"-9223372036854775808", kMin},
        {"-9223372036854775809", kMin},
        {"", 0},
        {"abc", 0},
        {"+7", 7},
        {"\t\n12 3", 12},
        {"- 5", 0},
        {"0042", 42},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(StringUtil::ToInt64(text), want) << text;
    EXPECT_EQ(StringUtil::UInt64ToString(0), "0");
    EXPECT_EQ(StringUtil::UInt64ToString(std::numeric_limits<uint64_t>::max()),
              "18446744073709551615");
}

TEST(StringUtilMisc, FileNameAndUpperCase) {
    // Both kinds of slash separate, and the last of either counts. A path that ends in one has an
    // empty name.
    const std::pair<std::string, std::string> names[] = {
        {"C:\\dir/sub\\file.wav", "file.wav"},
        {"name", "name"},
        {"dir/", ""},
        {"", ""},
        {"/a/b.txt", "b.txt"},
    };
    for (const auto& [path, want] : names) EXPECT_EQ(StringUtil::GetFileNameFromPath(path), want);

    // Only a to z change. E4 and the pair D6 D0 keep their bytes, so the result does not depend on
    // a locale.
    EXPECT_EQ(StringUtil::ToUpper("abcXYZ09\xE4z\xD6\xD0"), "ABCXYZ09\xE4Z\xD6\xD0");
    EXPECT_EQ(StringUtil::ToUpperW(L"a\u00E9z"), L"A\u00E9Z");
}

TEST(StringUtilGbk, RemoveGbkChineseAndHasDoubleByteChar) {
    tavtest::ScopedEnv env("TAV_CODEPAGE", "");
    // The first literal is in pieces because a hexadecimal escape takes every hexadecimal digit
    // that follows: "\xD0b" would be read as one escape. The walk goes by whole characters, so
    // after the pair D6 D0 is removed, a CE without a partner stays.
    const std::pair<std::string, std::string> removed[] = {
        {"a\xD6\xD0"
         "b\xCE\xC4"
         "c",
         "abc"},
        {kGbkZhongWen, ""},
        {"\x81\x40x", "\x81\x40x"},  // a character whose second byte is below 0xA1 stays
        {"a\xD6", "a\xD6"},          // a lead byte at the end
        {"\xD6\xD0\xCE", "\xCE"},
        {"x", "x"},
        {"", ""},
    };
    for (const auto& [text, want] : removed) EXPECT_EQ(StringUtil::RemoveGbkChinese(text), want);
    {
        tavtest::ScopedEnv utf8("TAV_CODEPAGE", "UTF-8");  // no lead bytes: nothing removed
        EXPECT_EQ(StringUtil::RemoveGbkChinese(kGbkZhongWen), kGbkZhongWen);
    }

    // Two neighbouring bytes from 80 up are enough, even 80 80, which is no GBK character. In D6
    // "a" D0 the high bytes are apart, so nothing is found.
    const std::pair<const char*, bool> dbcs[] = {
        {"", false},
        {"abc", false},
        {"ab\xD6", false},
        {"\xD6\xD0", true},
        {"\xD6"
         "a\xD0",
         false},
        {"x\x80\x80", true},
    };
    for (const auto& [text, want] : dbcs) {
        EXPECT_EQ(StringUtil::HasDoubleByteChar(text), want) << text;
        EXPECT_EQ(StringUtil::HasDoubleByteChar(std::string(text)), want) << text;
    }
    EXPECT_FALSE(StringUtil::HasDoubleByteChar(static_cast<const char*>(nullptr)));
}

}  // namespace

// The scan finds what a repeated search for ([\w+%]+)=([^&]*) finds, on texts a page, a link or a
// command line can hold, and a value of hundreds of kilobytes does not exhaust the stack.
TEST(FindNamedPairsTest, FindsWhatThePatternFinds) {
    // Names consist of word characters, "+" and "%", so "a.b=1" gives the name "b". Repeated names
    // stay separate pairs in their order, and a second "=" belongs to the value: "y==2" gives
    // "=2".
    const char* texts[] = {
        "a=1&b=2",   "token=abc&token=def", "x&=1&y==2",   "=a=b",
        "a b=c d&e", "%41+b=%20&c_d=",      "a.b=1&c-d=2", "é=1&a=é",
        "noequals",  "a=1/b=2&c",           "&&a=&=&b",    "q?code=1&appToken=a%2Bb",
        ""};
    for (const std::string stops : {"&", "/&"}) {
        // The pattern has to exclude the same stops from the value. "a=1/b=2&c" is one pair with
        // the value "1/b=2" when only "&" stops, and two pairs when "/" does too.
        const std::string pattern = stops == "&" ? "([\\w+%]+)=([^&]*)" : "([\\w+%]+)=([^/&]*)";
        for (const std::string text : texts) {
            std::vector<std::pair<std::string, std::string>> expected;
            for (const auto& m : tavtest::RegexFindAll(text, pattern))
                expected.emplace_back(m[1], m[2]);
            EXPECT_EQ(FindNamedPairs(text, stops), expected) << text << " stops " << stops;
        }
    }
    // This value is checked against the string it was built from and kept away from the regular
    // expression, whose matching may recurse with the length of the text.
    const std::string longValue(300000, 'v');
    const auto pairs = FindNamedPairs("a=1&token=" + longValue + "&b=2");
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1].second, longValue);
}

// Plain ASCII skips the conversions only where they would not change it: the result is the
// converters' own on every code page, also those that write ASCII otherwise.
TEST(CodePageTest, AsciiTextsReadAsTheConvertersWouldHaveThem) {
    // Texts a shortcut for ASCII could get wrong: backslash and tilde, which some Japanese code
    // pages assign otherwise, a zero byte, the escape and shift bytes of the ISO-2022 encodings,
    // and "+AGE-", which is the letter "a" in UTF-7.
    const std::string texts[] = {"plain text \\ ~ $ # { }",
                                 std::string("cut\0here", 8),
                                 "",
                                 "caf\xC3\xA9",
                                 "\x1B$B",
                                 "\x0E!!\x0F",
                                 "+AGE-",
                                 std::string(70000, 'a')};
    // UTF-16 is among them because there even plain letters take two bytes each, so copying the
    // bytes would be wrong.
    for (const char* page : {"CP936", "GB18030", "UTF-8", "SHIFT_JIS", "ISO-2022-JP", "ISO-2022-KR",
                             "UTF-7", "UTF-16", "CP1252"}) {
        tavtest::ScopedEnv env("TAV_CODEPAGE", page);
        for (const std::string& text : texts) {
            // The right side goes through wide text and serves as the reference. The test pins
            // that both routes agree, not which bytes a page yields.
            EXPECT_EQ(StringUtil::Utf8ToAnsi(text),
                      StringUtil::WideToAnsi(StringUtil::Utf8ToWide(text)))
                << page << ": " << text.substr(0, 30);
            EXPECT_EQ(StringUtil::AnsiToUtf8(text),
                      StringUtil::WideToUtf8(StringUtil::AnsiToWide(text)))
                << page << ": " << text.substr(0, 30);
        }
    }
}
