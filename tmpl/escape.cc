#include "tmpl/escape.h"

#include <algorithm>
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

using flags = std::array<bool, 256>;

// The bytes a table replaces: one byte each, so the scan for them stays in the cache.
constexpr flags replaced_by(const table& t) {
    flags f{};
    for (std::size_t i = 0; i < t.size(); ++i) f[i] = !t[i].empty();
    return f;
}

constexpr flags kHtmlReplaced = replaced_by(kHtml);
constexpr flags kJsReplaced = replaced_by(kJs);

// Each replaced byte is replaced once. The output's length is counted first, so the text
// grows once and is written in place.
void append_replaced(std::string& out, std::string_view text, const table& t,
                     const flags& replaced) {
    std::size_t extra = 0;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (replaced[b]) extra += t[b].size() - 1;
    }
    if (extra == 0) {
        out.append(text);
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + text.size() + extra);
    char* w = out.data() + start;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (!replaced[b]) {
            *w++ = c;
            continue;
        }
        const std::string_view r = t[b];
        w = std::copy(r.begin(), r.end(), w);
    }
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
    std::size_t length = 0;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        length += kUrlPlain[b] || c == ' ' ? 1 : 3;
    }
    const std::size_t start = out.size();
    out.resize(start + length);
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
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, escape_mode mode) {
    switch (mode) {
        case escape_mode::none:
            out.append(text);
            break;
        case escape_mode::html:
            append_replaced(out, text, kHtml, kHtmlReplaced);
            break;
        case escape_mode::js:
            append_replaced(out, text, kJs, kJsReplaced);
            break;
        case escape_mode::url:
            append_url(out, text);
            break;
    }
}

}  // namespace tmpl::detail
