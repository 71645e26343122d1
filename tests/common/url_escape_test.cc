// The percent-encodings the program sends, side by side: which bytes each caller's parameters of
// the two forms keep as they are and how they treat escapes already in the text, so that the
// bytes servers, pages and stored addresses see are pinned for every caller.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/string_util.h"

namespace {

// How an encoding treats a byte from 0x80 up when it stands alone.
enum class High { kEscaped, kKept, kNotUtf8 };

struct Encoding {
    const char* name;
    std::function<std::string(const std::string&)> encode;
    // The bytes it keeps as they are besides ASCII letters and digits.
    std::string printable;  // of "!" to "~"
    bool controls;          // 0x00 to 0x1F and 0x7F
    High high;
};

const std::string kAllPrintable = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

// In the order of the columns of the table of texts below.
const std::vector<Encoding>& Encodings() {
    static const std::vector<Encoding> all = {
        // The bridge's query values, the companion's parameters, file names in addresses.
        {"component", [](const std::string& s) { return StringUtil::UrlEscapeComponent(s); },
         "-._~", false, High::kEscaped},
        // The object store's keys in an object's address.
        {"object key", [](const std::string& s) { return StringUtil::UrlEscapeComponent(s, "/"); },
         "-./_~", false, High::kEscaped},
        // The saved answers of the exam list, read as UTF-8 first.
        {"saved answers",
         [](const std::string& s) {
             return StringUtil::UrlEscapeComponent(
                 StringUtil::WideToUtf8(StringUtil::Utf8ToWide(s)), StringUtil::kUrlScriptKept);
         },
         "!'()*-._~", false, High::kNotUtf8},
        // Answer records, hand-in answers, the task results' data.
        {"delimiters",
         [](const std::string& s) { return StringUtil::UrlEscape(s, StringUtil::kUrlDelimiters); },
         "&-.<>\\^_`|~", true, High::kEscaped},
        // Picture addresses.
        {"non-ASCII",
         [](const std::string& s) { return StringUtil::UrlEscape(s, StringUtil::kUrlNonAscii); },
         kAllPrintable, true, High::kEscaped},
        // Every value of the client's requests.
        {"form value",
         [](const std::string& s) { return StringUtil::UrlEscape(s, StringUtil::kUrlFormValue); },
         "!$'()*,-./:;=?@[]_~", false, High::kEscaped},
        // The query texts the exam pages hand on.
        {"page text",
         [](const std::string& s) { return StringUtil::UrlEscape(s, StringUtil::kUrlPageText); },
         "!#$%&()*+,-./:;=?@[]^_{|}~", false, High::kKept},
    };
    return all;
}

std::string Escaped(unsigned char b) {
    static const char kHex[] = "0123456789ABCDEF";
    return {'%', kHex[b >> 4], kHex[b & 15]};
}

bool IsAsciiAlnum(unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Every byte alone: kept as it is, or "%" and two upper-case hexadecimal digits.
TEST(UrlEscape, EachByteAlone) {
    for (const Encoding& encoding : Encodings()) {
        for (int value = 0; value < 256; ++value) {
            const auto b = static_cast<unsigned char>(value);
            const std::string in(1, static_cast<char>(b));
            std::string want = Escaped(b);
            if (IsAsciiAlnum(b) || ((b < 0x20 || b == 0x7F) && encoding.controls) ||
                (b > 0x20 && b < 0x7F &&
                 encoding.printable.find(static_cast<char>(b)) != std::string::npos))
                want = in;
            if (b >= 0x80 && encoding.high == High::kKept) want = in;
            // Read as UTF-8 up to a zero byte: a lone byte from 0x80 up is no character and
            // stands as U+FFFD.
            if (encoding.high == High::kNotUtf8 && b == 0) want = "";
            if (encoding.high == High::kNotUtf8 && b >= 0x80) want = "%EF%BF%BD";
            EXPECT_EQ(encoding.encode(in), want) << encoding.name << " of byte " << value;
        }
    }
}

// Texts of several bytes: escapes already in the text, a zero byte, UTF-8 and code-page text.
TEST(UrlEscape, EscapesInTheTextAndMultiByteText) {
    struct Row {
        std::string in;
        std::vector<std::string> out;  // one per encoding
    };
    const std::string nul("a\0b", 3);
    const Row rows[] = {
        {"%41", {"%2541", "%2541", "%2541", "%2541", "%41", "%41", "%41"}},
        {"%4a%zz%4",
         {"%254a%25zz%254", "%254a%25zz%254", "%254a%25zz%254", "%254a%25zz%254", "%4a%zz%4",
          "%4a%25zz%254", "%4a%zz%4"}},
        {"%%41", {"%25%2541", "%25%2541", "%25%2541", "%25%2541", "%%41", "%25%41", "%%41"}},
        {nul, {"a%00b", "a%00b", "a", nul, nul, "a%00b", "a%00b"}},
        {"\xC3\xA9", {"%C3%A9", "%C3%A9", "%C3%A9", "%C3%A9", "%C3%A9", "%C3%A9", "\xC3\xA9"}},
        {"a\xFF"
         "b",
         {"a%FFb", "a%FFb", "a%EF%BF%BDb", "a%FFb", "a%FFb", "a%FFb",
          "a\xFF"
          "b"}},
        {"\xD6\xD0",
         {"%D6%D0", "%D6%D0", "%EF%BF%BD%EF%BF%BD", "%D6%D0", "%D6%D0", "%D6%D0", "\xD6\xD0"}},
        {"a/b c?d=e&f#g",
         {"a%2Fb%20c%3Fd%3De%26f%23g", "a/b%20c%3Fd%3De%26f%23g", "a%2Fb%20c%3Fd%3De%26f%23g",
          "a%2Fb%20c%3Fd%3De&f%23g", "a/b%20c?d=e&f#g", "a/b%20c?d=e%26f%23g", "a/b%20c?d=e&f#g"}},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(row.out.size(), Encodings().size());
        for (size_t e = 0; e < Encodings().size(); ++e)
            EXPECT_EQ(Encodings()[e].encode(row.in), row.out[e])
                << Encodings()[e].name << " of " << row.in;
    }
}

}  // namespace
