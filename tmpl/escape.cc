#include "tmpl/escape.h"

#include <array>
#include <cstring>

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

// The bytes a table replaces: one byte each, so the scan for them stays short.
constexpr flags replaced_by(const table& t) {
    flags f{};
    for (std::size_t i = 0; i < t.size(); ++i) f[i] = !t[i].empty();
    return f;
}

constexpr flags kHtmlReplaced = replaced_by(kHtml);
constexpr flags kJsReplaced = replaced_by(kJs);

// Copies runs of bytes that stay in one piece; each replaced byte is replaced once.
void append_replaced(std::string& out, std::string_view text, const table& t,
                     const flags& replaced) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!replaced[b]) continue;
        const std::string_view r = t[b];
        out.append(text.data() + plain, i - plain);
        out.append(r);
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

// The URL form of each byte: ASCII letters and digits stay, a space becomes "+", every other
// byte "%XX". Each entry is four bytes (the text, then its length), so a byte's form is
// written with one store whatever it is.
struct url_code {
    char text[3];
    char length;
};

constexpr std::array<url_code, 256> make_url_codes() {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<url_code, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const bool plain =
            (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
        if (plain) {
            t[b] = url_code{{static_cast<char>(b), 0, 0}, 1};
        } else if (b == ' ') {
            t[b] = url_code{{'+', 0, 0}, 1};
        } else {
            t[b] = url_code{{'%', kHex[b >> 4], kHex[b & 0x0F]}, 3};
        }
    }
    return t;
}

constexpr std::array<url_code, 256> kUrlCodes = make_url_codes();

void append_url(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    // The longest it can get, and one byte more for the last code's full store.
    out.resize(start + 3 * text.size() + 1);
    char* w = out.data() + start;
    for (char c : text) {
        const url_code& code = kUrlCodes[static_cast<unsigned char>(c)];
        std::memcpy(w, &code, sizeof code);
        w += code.length;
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
