#include "tmpl/escape.h"

#include <array>

namespace tmpl::detail {

namespace {

using table = std::array<std::string_view, 256>;

// Replacement of each byte; empty for a byte that stays.
constexpr table make_html() {
    table t{};
    t['&'] = "&amp;";
    t['"'] = "&quot;";
    t['\''] = "&#39;";
    t['<'] = "&lt;";
    t['>'] = "&gt;";
    return t;
}

// For the inside of a quoted script string. The quotes, the backslash and the markup bytes
// become \u escapes, so no escaped value can end the string, the surrounding HTML attribute
// or the script element ("</script>"), and no escape leaves a bare quote or backslash behind:
// a double-byte character whose trail byte is 0x5C cannot swallow the escape's backslash and
// free the quote after it. The script reads the same string as with backslash escapes.
constexpr table make_js() {
    table t{};
    t['\\'] = "\\u005C";
    t['\''] = "\\u0027";
    t['"'] = "\\u0022";
    t['<'] = "\\u003C";
    t['>'] = "\\u003E";
    t['&'] = "\\u0026";
    t['\n'] = "\\n";
    t['\r'] = "\\r";
    return t;
}

constexpr table kHtml = make_html();
constexpr table kJs = make_js();

// Copies runs of bytes that stay in one piece; each replaced byte is replaced once.
void append_replaced(std::string& out, std::string_view text, const table& t) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view r = t[static_cast<unsigned char>(text[i])];
        if (r.empty()) continue;
        out.append(text.data() + plain, i - plain);
        out.append(r);
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

// Bytes that a URL keeps: ASCII letters and digits.
constexpr std::array<bool, 256> make_url_plain() {
    std::array<bool, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    return t;
}

constexpr std::array<bool, 256> kUrlPlain = make_url_plain();

void append_url(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t start = out.size();
    out.resize(start + 3 * text.size());  // the longest it can get
    char* w = out.data() + start;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (kUrlPlain[b]) {
            *w++ = c;
        } else if (c == ' ') {
            *w++ = '+';
        } else {
            *w++ = '%';
            *w++ = kHex[b >> 4];
            *w++ = kHex[b & 0x0F];
        }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, escape_mode mode) {
    switch (mode) {
        case escape_mode::none:
            out.append(text);
            break;
        case escape_mode::html:
            append_replaced(out, text, kHtml);
            break;
        case escape_mode::js:
            append_replaced(out, text, kJs);
            break;
        case escape_mode::url:
            append_url(out, text);
            break;
    }
}

}  // namespace tmpl::detail
