#include "tmpl/escape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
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

// The form of one byte, padded to eight bytes so that it is written with one store whatever
// it is: the text, then its length.
struct code {
    char text[7];
    char length;
};
using code_table = std::array<code, 256>;

// Bytes a table does not replace stay as they are.
constexpr code_table make_codes(const table& t) {
    code_table codes{};
    for (std::size_t b = 0; b < codes.size(); ++b) {
        if (t[b].empty()) {
            codes[b] = code{{static_cast<char>(b)}, 1};
        } else {
            code c{};
            for (std::size_t i = 0; i < t[b].size(); ++i) c.text[i] = t[b][i];
            c.length = static_cast<char>(t[b].size());
            codes[b] = c;
        }
    }
    return codes;
}

// The URL form of each byte: ASCII letters and digits stay, a space becomes "+", every other
// byte "%XX".
constexpr code_table make_url() {
    constexpr char kHex[] = "0123456789ABCDEF";
    code_table t{};
    for (int b = 0; b < 256; ++b) {
        const bool plain =
            (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
        if (plain) {
            t[b] = code{{static_cast<char>(b)}, 1};
        } else if (b == ' ') {
            t[b] = code{{'+'}, 1};
        } else {
            t[b] = code{{'%', kHex[b >> 4], kHex[b & 0x0F]}, 3};
        }
    }
    return t;
}

constexpr code_table kHtml = make_codes(make_html());
constexpr code_table kJs = make_codes(make_js());
constexpr code_table kUrl = make_url();

// The longest form in each table, checked against the tables themselves.
constexpr std::size_t longest(const code_table& t) {
    std::size_t n = 0;
    for (const code& c : t) n = std::max(n, static_cast<std::size_t>(c.length));
    return n;
}
static_assert(sizeof(code) == kFormWidth && offsetof(code, length) == kFormWidth - 1);
static_assert(longest(kHtml) <= kLongestForm && longest(kJs) <= kLongestForm &&
              longest(kUrl) <= kLongestForm);

// The form and its length are read with one load, before the store: the store goes through
// a char pointer, which may alias the table as far as the compiler knows, so a length read
// from the table after it would be loaded again, and each byte's write position would wait
// for that load behind the store.
inline char* put_code(char* w, char c, const code_table& t) {
    std::uint64_t form;
    std::memcpy(&form, &t[static_cast<unsigned char>(c)], sizeof form);
    std::memcpy(w, &form, sizeof form);
    constexpr int kLengthShift = std::endian::native == std::endian::little ? 56 : 0;
    return w + ((form >> kLengthShift) & 0xFF);
}

// Eight input bytes are read with one load ahead of their stores, for the same reason: the
// compiler cannot move a byte read past a store through `w`, and each read would then wait
// behind the store before it (one by one, this measured about 5 % of a page slower).
char* write_coded(char* w, std::string_view text, const code_table& t) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (; end - p >= 8; p += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p, sizeof bytes);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const int shift = std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k;
            w = put_code(w, static_cast<char>((bytes >> shift) & 0xFF), t);
        }
    }
    for (; p != end; ++p) w = put_code(w, *p, t);
    return w;
}

}  // namespace

char* write_escaped(char* w, std::string_view text, escape_mode mode) {
    switch (mode) {
        case escape_mode::none:
            if (!text.empty()) std::memcpy(w, text.data(), text.size());
            return w + text.size();
        case escape_mode::html:
            return write_coded(w, text, kHtml);
        case escape_mode::js:
            return write_coded(w, text, kJs);
        case escape_mode::url:
            return write_coded(w, text, kUrl);
    }
    return w;
}

}  // namespace tmpl::detail
