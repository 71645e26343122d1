#include <gtest/gtest.h>

#include <string>

#include "common/string_util.h"
#include "tests/common/zhongwen.h"
#include "tests/support/temp_dir.h"

namespace {

class StringEscape : public ::testing::Test {
    tavtest::ScopedEnv codePage_{"TAV_CODEPAGE", ""};  // GBK
};

TEST_F(StringEscape, JsonTable) {
    struct Case {
        std::string text, noQuote, withQuote;
    };
    const Case cases[] = {
        {"plain text 123", "plain text 123", "plain text 123"},
        {"", "", ""},
        {"\\/", "\\\\\\/", "\\\\\\/"},  // backslash doubled first, then the slash escaped
        {"/", "\\/", "\\/"},
        {"\x01\x1F", "\x01\x1F", "\x01\x1F"},
        {"\t\n\b\f\r\a\v", "       ", "       "},
        {"\"", "\"", "\\u0022"},
        {"'&><=", "\\u0027\\u0026\\u003e\\u003c\\u003d", "\\u0027\\u0026\\u003e\\u003c\\u003d"},
        {"a\\b", "a\\\\b", "a\\\\b"},
        // The GBK right quotation mark, alone and after a double-byte character.
        {"\xA1\xAF", "\\u0027", "\\u0027"},
        {kGbkZhongWen + "\xA1\xAF", kGbkZhongWen + "\\u0027", kGbkZhongWen + "\\u0027"},
        // 啊 (B0 A1) followed by AF 40: the pair A1 AF spans two characters and stays.
        {"\xB0\xA1\xAF\x40", "\xB0\xA1\xAF\x40", "\xB0\xA1\xAF\x40"},
        // A stray lead byte does not hide the quote after it.
        {"\x81\"", "\x81\"", "\x81\\u0022"},
        // A backslash is doubled wherever it stands, also as the second byte of 乗 (81 5C).
        {"\x81\\", "\x81\\\\", "\x81\\\\"},
        {kGbkZhongWen, kGbkZhongWen, kGbkZhongWen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StringUtil::JsonEscapeNoQuote(c.text), c.noQuote);
        EXPECT_EQ(StringUtil::JsonStringEscape(c.text), c.withQuote);
    }
}

TEST_F(StringEscape, JsonOfCodePageTextKeepsDoubleByteCharactersWhole) {
    // For a page written in the code page: the second byte of 乗 (81 5C) and 淺 (9C 5C) stays
    // single, a backslash of its own is still doubled.
    const std::pair<std::string, std::string> cases[] = {
        {"\x81\\", "\x81\\"},
        {"\x9c\\\\\"", "\x9c\\\\\\\\u0022"},
        {kGbkZhongWen + "\\/", kGbkZhongWen + "\\\\\\/"},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StringUtil::JsonStringEscape(text, true), want);
        EXPECT_EQ(StringUtil::JsonEscapeNoQuote(text, true),
                  StringUtil::Replace(want, "\\u0022", "\"", true));
    }
}

TEST_F(StringEscape, RightQuoteIsMatchedPerCharacterOfTheCodePage) {
    // With a UTF-8 code page there is no GBK quotation mark: A1 AF are continuation bytes
    // of some other character and stay.
    tavtest::ScopedEnv utf8("TAV_CODEPAGE", "UTF-8");
    EXPECT_EQ(StringUtil::JsonStringEscape("\xE2\xA1\xAF'"), "\xE2\xA1\xAF\\u0027");
}

TEST_F(StringEscape, EscapeDoubleQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {"say \"hi\"", "say \\\"hi\\\""},
        {"no quotes", "no quotes"},
        {"end\\", "end\\\\"},  // cannot swallow the closing quote
        {"a\\\"b", "a\\\\\\\"b"},
        {"'", "'"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(StringUtil::EscapeDoubleQuotes(text), want);

    // Text of the code page for a page in the code page: 淺 (9C 5C) and 乗 (81 5C) stay whole,
    // so the quote after them keeps its own backslash; a stray lead byte hides nothing.
    const std::pair<std::string, std::string> codePage[] = {
        {"\x9c\\\"", "\x9c\\\\\""},
        {"\x81\\", "\x81\\"},
        {"\x81\"x", "\x81\\\"x"},
        {kGbkZhongWen + "\\", kGbkZhongWen + "\\\\"},
    };
    for (const auto& [text, want] : codePage)
        EXPECT_EQ(StringUtil::EscapeDoubleQuotes(text, true), want);
}

TEST_F(StringEscape, XmlTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb", "ab"},
        {"a\nb\n", "ab"},
        {"a\r", "a\r"},
        {"\r\r\n", "\r"},
        {"\t\v\f", "   "},
        {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"a\\b/c", "a\\b/c"},
        {kGbkZhongWen, kGbkZhongWen},
        {"", ""},
    };
    for (const auto& [text, want] : cases) {
        std::string s = text;
        StringUtil::XmlEscape(s);
        EXPECT_EQ(s, want);
    }
}

TEST_F(StringEscape, ScriptStringTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\nc", "abc"},
        {"x\r", "x"},  // a lone CR would end the script line
        {"\t\v\f", "   "},
        {"\"'", "\\\"\\'"},
        {"C:\\dir", "C:\\\\dir"},
        {"{\"k\":\"a\\\"b\"}", "{\\\"k\\\":\\\"a\\\\\\\"b\\\"}"},  // JSON text inside a literal
        {"</script>", "<\\/script>"},
        {"a/b <b>", "a/b <b>"},
        {"&<>=", "&<>="},
        {kGbkZhongWen, kGbkZhongWen},
    };
    for (const auto& [text, want] : cases) {
        std::string s = text;
        StringUtil::JsStringEscape(s);
        EXPECT_EQ(s, want) << text;
    }
    // Code-page text: the second byte 0x5C of 淺 belongs to the character.
    const std::pair<std::string, std::string> codePage[] = {
        {"\x9c\\\"", "\x9c\\\\\""},
        {"\x9c\\'\n</", "\x9c\\\\'<\\/"},
        {"a\\\x81", "a\\\\\x81"},
    };
    for (const auto& [text, want] : codePage) {
        std::string s = text;
        StringUtil::JsStringEscape(s, true);
        EXPECT_EQ(s, want) << text;
    }
}

TEST_F(StringEscape, UrlEscapeTables) {
    const std::pair<std::string, std::string> escape[] = {
        {"&", "&"},
        {"%", "%25"},
        {"a b", "a%20b"},
        {"!\"#$%'()*+,/:;=?@[]{}",
         "%21%22%23%24%25%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%5B%5D%7B%7D"},
        {"aZ9-._~\\^`|<>", "aZ9-._~\\^`|<>"},
        {kGbkZhongWen, "%D6%D0%CE%C4"},
        {"\x01\x7F", "\x01\x7F"},
    };
    for (const auto& [text, want] : escape)
        EXPECT_EQ(StringUtil::UrlEscape(text, StringUtil::kUrlDelimiters), want);

    EXPECT_EQ(StringUtil::UrlEscape("a b/\xE4?&%", StringUtil::kUrlNonAscii), "a%20b/%E4?&%");
    EXPECT_EQ(StringUtil::UrlEscapeComponent("aZ09-_.~"), "aZ09-_.~");
    EXPECT_EQ(StringUtil::UrlEscapeComponent("a b&c=d/../%\xD6\xD0"),
              "a%20b%26c%3Dd%2F..%2F%25%D6%D0");

    const std::pair<std::string, std::string> unescape[] = {
        {"%41", "%41"}, {"%2F", "%2F"},   {"%2f", "%2f"}, {"%5F", "%5F"}, {"%3D", "%3D"},
        {"%20", " "},   {"%25", "%"},     {"%22", "\""},  {"%7E", "~"},   {"%e4", "\xE4"},
        {"%3c", "<"},   {"%zz", "%zz"},   {"a+b", "a b"}, {"%4", "%4"},   {"%", "%"},
        {"x%2", "x%2"}, {"%%41", "%%41"},
    };
    for (const auto& [text, want] : unescape) {
        EXPECT_EQ(StringUtil::UrlUnescapeNonReserved(text), want) << text;
    }
}

// Code-page or UTF-8 text as script's encodeURIComponent writes it: converted to UTF-8 up to
// a zero byte, then escaped in the component form.
std::string ScriptEncoded(const std::string& text, bool utf8) {
    const std::string converted =
        utf8 ? StringUtil::WideToUtf8(StringUtil::Utf8ToWide(text)) : StringUtil::AnsiToUtf8(text);
    return StringUtil::UrlEscapeComponent(converted, StringUtil::kUrlScriptKept);
}

TEST_F(StringEscape, UrlEncodeAndDecode) {
    const std::string encodedZhongWen = "%E4%B8%AD%E6%96%87";
    struct EncodeCase {
        std::string text;
        bool utf8;
        std::string want;
    };
    const EncodeCase encode[] = {
        {"a b", true, "a%20b"},
        {kGbkZhongWen, false, encodedZhongWen},
        {kUtf8ZhongWen, true, encodedZhongWen},
        {"-_.!~*'()", true, "-_.!~*'()"},
        {"+/=&?%", false, "%2B%2F%3D%26%3F%25"},
        {std::string("ab\0cd", 5), false, "ab"},
        {std::string("ab\0cd", 5), true, "ab"},
    };
    for (const auto& c : encode) EXPECT_EQ(ScriptEncoded(c.text, c.utf8), c.want);

    struct DecodeCase {
        std::string text;
        unsigned codePage;
        std::string want;
    };
    const DecodeCase decode[] = {
        {encodedZhongWen, StringUtil::kCodePageGbk, kGbkZhongWen},
        {encodedZhongWen, StringUtil::kCodePageAcp, kGbkZhongWen},
        {encodedZhongWen, StringUtil::kCodePageUtf8, kUtf8ZhongWen},
        {"%e4%b8%ad", StringUtil::kCodePageUtf8, "\xE4\xB8\xAD"},
        {"a+b", StringUtil::kCodePageUtf8, "a+b"},
        {"ab%00cd", StringUtil::kCodePageUtf8, "ab"},
        {"a%4G", StringUtil::kCodePageUtf8, "a@"},  // a non-digit counts as 0
        {"%41%", StringUtil::kCodePageUtf8, "A%"},  // incomplete escapes are copied
        {"%4", StringUtil::kCodePageUtf8, "%4"},
        {"%F0%9F%98%80!", StringUtil::kCodePageGbk, "?!"},
        {"", StringUtil::kCodePageGbk, ""},
    };
    for (const auto& c : decode) {
        EXPECT_EQ(StringUtil::UrlDecode(c.text, c.codePage), c.want) << c.text;
    }
    EXPECT_EQ(StringUtil::UrlDecode(ScriptEncoded(kGbkZhongWen + " &x", false), 936),
              kGbkZhongWen + " &x");
}

TEST_F(StringEscape, AppendQueryParam) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/a", "http://h/a?k=v w"},
        {"http://h/a?", "http://h/a?&k=v w"},
        {"http://h/a?b=1", "http://h/a?b=1&k=v w"},
    };
    for (const auto& [url, want] : cases) {
        EXPECT_EQ(StringUtil::AppendQueryParam(url, "k", "v w"), want);
    }
}

}  // namespace
