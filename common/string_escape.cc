// The escaping and URL coding members of StringUtil. Each escape has the character set that the
// pages and the servers that read the results expect.
#include <array>
#include <cstring>
#include <new>

#include "common/code_page.h"
#include "common/string_util.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendPercent(std::string& out, unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

using ByteSet = std::array<bool, 256>;

void Mark(ByteSet& set, std::string_view chars, bool value) {
    for (const char c : chars) set[static_cast<unsigned char>(c)] = value;
}

// The one percent-encoding loop of both forms: each byte `escape` holds becomes an escape;
// with `keepEscapes`, a "%" followed by two hexadecimal digits stays.
std::string PercentEncode(std::string_view text, const ByteSet& escape, bool keepEscapes) {
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const bool anEscape = keepEscapes && b == '%' && i + 2 < text.size() &&
                              HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0;
        if (escape[b] && !anEscape) {
            AppendPercent(out, b);
        } else {
            out += text[i];
        }
    }
    return out;
}

// Length of the character that starts at `i`: 2 for a lead byte of the system code page
// followed by a byte that can trail it, else 1. Trail bytes are never below 0x40, so a
// quote or control byte after a stray lead byte is still seen as itself.
size_t CharLength(const std::array<bool, 256>& leadBytes, const std::string& text, size_t i) {
    if (i + 1 >= text.size()) return 1;
    auto lead = static_cast<unsigned char>(text[i]);
    auto trail = static_cast<unsigned char>(text[i + 1]);
    if (!leadBytes[lead] || trail < 0x40 || trail == 0x7F || trail == 0xFF) {
        return 1;
    }
    return 2;
}

// With lead bytes given (text in the code page): copies the double-byte character at `i` whole
// and moves `i` to its second byte; false, with nothing copied, for any other character.
bool CopiedDoubleByte(const std::array<bool, 256>* leadBytes, const std::string& text, size_t& i,
                      std::string& out) {
    if (!leadBytes || CharLength(*leadBytes, text, i) != 2) return false;
    out += text[i];
    out += text[++i];
    return true;
}

// The GBK right single quotation mark, which the pages would otherwise show as a quote.
bool IsGbkRightQuote(const std::string& text, size_t i, size_t len) {
    return len == 2 && static_cast<unsigned char>(text[i]) == 0xA1 &&
           static_cast<unsigned char>(text[i + 1]) == 0xAF;
}

std::string JsonEscape(const std::string& text, bool escapeQuote, bool codePageText) {
    static constexpr const char* kSpecial = "\t\n\b\f\r\a\v\\/\"'&<>=\xA1";
    if (text.find_first_of(kSpecial) == std::string::npos) return text;
    const auto& leadBytes = tav::codepage::LeadBytes();
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (size_t i = 0; i < text.size();) {
        size_t len = CharLength(leadBytes, text, i);
        if (IsGbkRightQuote(text, i, len)) {
            out += "\\u0027";
            i += 2;
            continue;
        }
        // Only the first byte of a character is examined except for a backslash, which is
        // doubled wherever it stands so that no byte can escape what follows it; in text for a
        // page written in the code page the second byte 0x5C belongs to its character and
        // stays as it is (doubled, it would leave a lone backslash in the page).
        for (size_t k = 0; k < len; ++k) {
            char c = text[i + k];
            if (k > 0 && (codePageText || c != '\\')) {
                out += c;
                continue;
            }
            switch (c) {
                case '\t':
                case '\n':
                case '\b':
                case '\f':
                case '\r':
                case '\a':
                case '\v':
                    out += ' ';
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '/':
                    out += "\\/";
                    break;
                case '"':
                    out += escapeQuote ? "\\u0022" : "\"";
                    break;
                case '\'':
                    out += "\\u0027";
                    break;
                case '&':
                    out += "\\u0026";
                    break;
                case '>':
                    out += "\\u003e";
                    break;
                case '<':
                    out += "\\u003c";
                    break;
                case '=':
                    out += "\\u003d";
                    break;
                default:
                    out += c;
                    break;
            }
        }
        i += len;
    }
    return out;
}

// Removes every CR LF pair and then every remaining LF.
void RemoveLineBreaks(std::string& text) {
    text = StringUtil::Replace(text, "\r\n", "", true);
    text = StringUtil::Replace(text, "\n", "", true);
}

}  // namespace

std::string StringUtil::JsonEscapeNoQuote(std::string text, bool codePageText) {
    return JsonEscape(text, false, codePageText);
}

std::string StringUtil::JsonStringEscape(std::string text, bool codePageText) {
    return JsonEscape(text, true, codePageText);
}

std::string StringUtil::EscapeDoubleQuotes(std::string text, bool codePageText) {
    const std::array<bool, 256>* leadBytes = codePageText ? &tav::codepage::LeadBytes() : nullptr;
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        if (CopiedDoubleByte(leadBytes, text, i, out)) continue;
        const char c = text[i];
        // The backslash is escaped too: left alone, a text ending in one would swallow the
        // closing quote of the literal it is placed in.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void StringUtil::XmlEscape(std::string& text) {
    RemoveLineBreaks(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '\t':
            case '\v':
            case '\f':
                out += ' ';
                break;
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
                break;
        }
    }
    text.swap(out);
}

void StringUtil::JsStringEscape(std::string& text, bool codePageText) {
    RemoveLineBreaks(text);
    const std::array<bool, 256>* leadBytes = codePageText ? &tav::codepage::LeadBytes() : nullptr;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        if (CopiedDoubleByte(leadBytes, text, i, out)) continue;
        char c = text[i];
        switch (c) {
            case '\t':
            case '\v':
            case '\f':
                out += ' ';
                break;
            // A lone CR would end the script line inside the literal; it goes like the LFs.
            case '\r':
                break;
            // "</" becomes "<\/" (the same string to the script) so that a "</script>" in the
            // text cannot close the page's script element around the literal.
            case '/':
                if (i > 0 && text[i - 1] == '<') out += '\\';
                out += c;
                break;
            case '"':
                out += "\\\"";
                break;
            case '\'':
                out += "\\'";
                break;
            // Escaped so that the text cannot escape the literal's closing quote.
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
                break;
        }
    }
    text.swap(out);
}

std::string StringUtil::UrlEscapeComponent(std::string_view text, std::string_view alsoKept) {
    ByteSet escape;
    for (int b = 0; b < 256; ++b) escape[b] = !IsAsciiAlnum(static_cast<unsigned char>(b));
    Mark(escape, "-_.~", false);
    Mark(escape, alsoKept, false);
    return PercentEncode(text, escape, false);
}

std::string StringUtil::UrlEscape(std::string_view text, const UrlEscaped& escaped) {
    ByteSet escape{};
    if (escaped.controls) {
        for (int b = 0; b < 0x20; ++b) escape[b] = true;
        escape[0x7F] = true;
    }
    if (escaped.nonAscii)
        for (int b = 0x80; b < 256; ++b) escape[b] = true;
    if (escaped.strayPercent) escape['%'] = true;
    Mark(escape, escaped.chars, true);
    const bool everyPercent = escaped.chars.find('%') != std::string_view::npos;
    return PercentEncode(text, escape, escaped.strayPercent && !everyPercent);
}

std::string StringUtil::UrlUnescapeNonReserved(const std::string& text) {
    // Escapes of these stay escaped: decoding them would change how the URL is read.
    static constexpr const char* kKept = "!$&'()*+,-./:;=?@_";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            auto v = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            if (IsAsciiAlnum(v) || (v != 0 && std::strchr(kKept, v))) {
                out.append(text, i, 3);
            } else {
                out += static_cast<char>(v);
            }
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string StringUtil::UrlDecode(const std::string& text, unsigned codePage) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            // Any character that is not a hexadecimal digit counts as 0.
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            bytes += static_cast<char>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
            i += 2;
        } else {
            // Also a "%" with fewer than two characters after it: copied as it stands.
            bytes += text[i];
        }
    }
    std::wstring wide = Utf8ToWide(bytes);  // a decoded zero byte ends the text here
    std::string name = tav::codepage::NameForNumber(codePage);
    if (tav::codepage::IsUtf8Name(name)) return WideToUtf8(wide);
    try {
        return tav::codepage::Encode(wide.data(), wide.size(), name, "?");
    } catch (const std::bad_alloc&) {
        // Out of memory: the empty text the conversions give for a failed allocation.
        return {};
    }
}

std::string StringUtil::AppendQueryParam(const std::string& url, const std::string& key,
                                         const std::string& value) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + key + "=" + value;
}
