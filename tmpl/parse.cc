#include "tmpl/parse.h"

#include <array>
#include <cstring>
#include <string>

#include "tmpl/exceptions.h"
#include "tmpl/template_file.h"

namespace tmpl::detail {

namespace {

constexpr const char* kMalformed = "Malformed tag";
constexpr const char* kCouldNotParse = "Could not parse tag";
constexpr const char* kEmptyWord = "Empty quoted value or word in tag";

struct word_info {
    const char* full;  // as written in a template, in capitals
    tag_word word;
    tag_kind kind;
    bool block;
};

constexpr std::array<word_info, 6> kWords = {{
    {"TMPL_VAR", tag_word::var, tag_kind::var, false},
    {"TMPL_IF", tag_word::if_, tag_kind::cond, true},
    {"TMPL_UNLESS", tag_word::unless, tag_kind::cond, true},
    {"TMPL_ELSE", tag_word::else_, tag_kind::cond, false},
    {"TMPL_LOOP", tag_word::loop, tag_kind::loop, true},
    {"TMPL_INCLUDE", tag_word::include, tag_kind::include, false},
}};

constexpr std::array<const char*, 7> kEscapeWords = {"ESCAPE",     "ESC", "HTML", "JS",
                                                     "JAVASCRIPT", "URL", "XML"};

tag_word lookup_word(std::string_view w) {
    for (const auto& info : kWords) {
        if (w == info.full) return info.word;
    }
    return tag_word::none;
}

const word_info* info_of(tag_word w) {
    for (const auto& info : kWords) {
        if (info.word == w) return &info;
    }
    return nullptr;
}

bool is_escape_word(std::string_view w) {
    for (const char* e : kEscapeWords) {
        if (w == e) return true;
    }
    return false;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ends_word(char c) {
    return c == '>' || c == '=' || c == '\'' || c == '"' || c == '\t' || c == '\r' || c == '\n' ||
           c == ' ';
}

char lower(char c) { return static_cast<char>(c | 0x20); }

// Offset of the next "TMPL_" (any letter case) at or after `from`, or npos. Looks for the "_"
// first, which is far rarer in HTML than the letters.
std::size_t find_marker(const std::string& text, std::size_t from) {
    const char* d = text.data();
    const std::size_t n = text.size();
    std::size_t p = from + 4;
    while (p < n) {
        const void* hit = std::memchr(d + p, '_', n - p);
        if (!hit) return std::string::npos;
        p = static_cast<std::size_t>(static_cast<const char*>(hit) - d);
        if (lower(d[p - 4]) == 't' && lower(d[p - 3]) == 'm' && lower(d[p - 2]) == 'p' &&
            lower(d[p - 1]) == 'l') {
            return p - 4;
        }
        ++p;
    }
    return std::string::npos;
}

[[noreturn]] void fail(const std::string& text, const std::string& file, const char* message,
                       std::string detail, std::size_t pos, bool has_pos = true) {
    throw syntax_ex(message, std::move(detail), has_pos ? line_of(text, pos) : 0, file);
}

}  // namespace

std::string_view word_text(tag_word w) {
    const word_info* info = info_of(w);
    return info ? std::string_view(info->full + 5) : std::string_view();
}

int line_of(std::string_view text, std::size_t pos) {
    // Only a position that some CR LF still follows lies on a recorded line.
    if (text.find("\r\n", pos) == std::string_view::npos) return 0;
    int line = 1;
    for (std::size_t p = text.find("\r\n"); p < pos; p = text.find("\r\n", p + 2)) ++line;
    return line;
}

namespace {

// The tag's text with its line breaks and TABs gone, joining the bytes on either side.
std::string without_breaks(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (char c : raw) {
        if (c != '\t' && c != '\r' && c != '\n') text.push_back(c);
    }
    return text;
}

// Reads the word or quoted value that starts at i (before end, the ">") into w, without its
// trailing blanks, and moves i past it and the byte that ends it. False with the error for a
// byte that starts neither, an unclosed quote and an empty word.
bool next_word(const std::string& text, std::size_t end, std::size_t& i, std::string& w,
               std::string& error) {
    const char c = text[i];
    if (is_letter(c) || c == '_') {
        std::size_t j = i;
        while (j < end && !ends_word(text[j])) ++j;
        w.assign(text, i, j - i);
        i = j < end ? j + 1 : end;  // the terminator is consumed with the word
    } else if (c == '\'' || c == '"') {
        std::size_t j = text.find(c, i + 1);
        if (j == std::string::npos || j >= end) {
            error = kCouldNotParse;
            return false;
        }
        w.assign(text, i + 1, j - i - 1);
        i = j + 1;
    } else {
        error = kCouldNotParse;
        return false;
    }
    while (!w.empty() && w.back() == ' ') w.pop_back();
    if (w.empty()) {
        error = kEmptyWord;
        return false;
    }
    return true;
}

// What the words of a tag say, each word read by the one before it.
struct tag_words {
    tag_word word = tag_word::none;
    std::string name, escape, prev, last;
    bool closing = false;
};

// Reads the words between "<" and ">". False with the error for a tag that does not parse.
bool read_words(const std::string& text, tag_words& t, std::string& error) {
    const std::size_t end = text.size() - 1;  // the ">"
    std::size_t i = 1;                        // after the "<"
    while (i < end) {
        const char c = text[i];
        if (c == ' ' || c == '=') {  // "=" only separates: NAME=X, NAME = X and NAME X agree
            ++i;
            continue;
        }
        if (c == '/') {
            t.prev.push_back('/');
            t.closing = true;
            ++i;
            continue;
        }
        std::string w;
        if (!next_word(text, end, i, w, error)) return false;
        // After TMPL_INCLUDE words keep their case: file names are case-sensitive.
        if (t.word != tag_word::include) {
            for (char& ch : w) {
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            }
        }
        const tag_word as_word = lookup_word(w);
        if (as_word != tag_word::none) t.word = as_word;
        if (!t.prev.empty()) {
            if (lookup_word(t.prev) != tag_word::none) {
                if (!is_escape_word(w)) t.name = w;  // short form: <TMPL_VAR X>
            } else if (t.prev == "ESCAPE" || t.prev == "ESC") {
                t.escape = w;
            } else if (t.prev == "NAME") {
                t.name = w;
            } else if (t.prev == "/") {
                if (as_word == tag_word::none) {
                    error = "Improper tag termination";
                    return false;
                }
                break;  // the rest of a closing tag is ignored
            }
        }
        t.last = w;
        t.prev = std::move(w);
    }
    return true;
}

// The escape mode an ESCAPE attribute names; false with the error for one not supported.
bool read_escape(const std::string& escape, escape_mode& mode, std::string& error) {
    mode = escape_mode::none;
    if (escape.empty()) return true;
    if (escape == "JS" || escape == "JAVASCRIPT") {
        mode = escape_mode::js;
    } else if (escape == "HTML" || escape == "XML") {
        mode = escape_mode::html;
    } else if (escape == "URL") {
        mode = escape_mode::url;
    } else {
        error = "Escape mode '" + escape + "' is not supported";
        return false;
    }
    return true;
}

}  // namespace

bool read_tag(std::string_view raw, tag& out, std::string& error) {
    const std::string text = without_breaks(raw);
    tag_words t;
    if (!read_words(text, t, error)) return false;

    // A tag word with nothing behind it names itself; so does a lone escape attribute.
    if (t.name.empty() && t.prev != "/" && t.word != tag_word::else_) t.name = t.last;

    out.word = t.word;
    out.closing = t.closing;
    out.is_else = !t.closing && t.word != tag_word::none && t.name.empty();
    if (const word_info* info = info_of(t.word)) {
        out.kind = info->kind;
        out.block = info->block;
    } else {
        out.kind = tag_kind::none;
        out.block = false;
    }
    out.name = std::move(t.name);
    return read_escape(t.escape, out.escape, error);
}

std::vector<tag> find_tags(const std::string& text, const std::string& file) {
    std::vector<tag> tags;
    std::size_t from = 0;
    // A tag's "<" must lie after the previous tag's ">": two tags sharing bytes would make
    // their replacements overwrite each other.
    std::size_t floor = 0;
    std::string error;
    for (;;) {
        const std::size_t marker = find_marker(text, from);
        if (marker == std::string::npos) break;
        const std::size_t lt = std::string_view(text).substr(floor, marker - floor).rfind('<');
        if (lt == std::string_view::npos) {
            fail(text, file, kMalformed, "Could not locate opening bracket", marker);
        }
        const std::size_t open = floor + lt;
        const std::size_t close = text.find('>', marker + 1);
        if (close == std::string::npos) {
            fail(text, file, kMalformed, "Could not locate closing bracket", marker);
        }
        tag t;
        if (!read_tag(std::string_view(text).substr(open, close - open + 1), t, error)) {
            fail(text, file, kMalformed, error, open);
        }
        t.open = open;
        t.close = close;
        tags.push_back(std::move(t));
        from = close + 1;
        floor = close + 1;
    }
    return tags;
}

std::vector<node> build_nodes(const std::string& text, const std::vector<tag>& tags,
                              const std::string& file) {
    std::vector<node> nodes;
    const int count = static_cast<int>(tags.size());
    // The depth counted as the pairing below counts it, for the whole text at once.
    int depth_in_force = 0;
    for (const tag& t : tags) {
        if (t.kind == tag_kind::var || t.kind == tag_kind::include) continue;
        if (!t.name.empty()) {
            if (++depth_in_force > template_file::kMaxBlockDepth) {
                fail(text, file, "Blocks nested too deep",
                     "'" + t.name + "' is nested more than " +
                         std::to_string(template_file::kMaxBlockDepth) + " blocks deep",
                     t.open);
            }
        } else if (t.closing && depth_in_force > 0) {
            --depth_in_force;
        }
    }
    for (int i = 0; i < count; ++i) {
        const tag& starter = tags[i];
        if (starter.name.empty()) continue;  // closing tags and ELSE dividers start nothing
        node n;
        n.start = i;
        if (starter.kind == tag_kind::var || starter.kind == tag_kind::include) {
            n.kind = starter.kind;
            n.word = starter.word;
            n.open = i;
            nodes.push_back(n);
            continue;
        }
        if (starter.word == tag_word::if_ || starter.word == tag_word::unless ||
            starter.word == tag_word::loop) {
            n.kind = starter.kind;
            n.word = starter.word;
            n.open = i;
        }
        int depth = 0;
        bool closed = false;
        for (int j = i + 1; j < count && !closed; ++j) {
            const tag& t = tags[j];
            if (t.kind == tag_kind::var || t.kind == tag_kind::include) continue;
            if (!t.name.empty()) {
                ++depth;
            } else if (t.closing && depth > 0) {
                --depth;
            } else if (t.is_else) {
                if (depth == 0) n.else_tag = j;  // a later one takes the place of an earlier one
            } else if (t.closing) {
                if (t.kind != starter.kind) {
                    fail(text, file, "Block not properly terminated",
                         "'" + starter.name + "'" + " not terminated properly", starter.open);
                }
                n.close = j;
                closed = true;
            }
        }
        if (!closed) {
            const bool has_open = n.open >= 0;
            fail(text, file, "Block not terminated",
                 "'" + (has_open ? starter.name : std::string()) + "'" + " not terminated",
                 starter.open, has_open);
        }
        nodes.push_back(n);
    }
    return nodes;
}

void check_claims(const std::string& text, const std::vector<tag>& tags,
                  const std::vector<node>& nodes, const std::string& file) {
    std::vector<char> claimed(tags.size(), 0);
    for (const node& n : nodes) {
        for (int index : {n.open, n.else_tag, n.close}) {
            if (index >= 0) claimed[index] = 1;
        }
    }
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (!claimed[i]) {
            fail(text, file, "Unmatched tag",
                 "Unmatched '" + std::string(word_text(tags[i].word)) + "' tag", tags[i].open);
        }
    }
}

}  // namespace tmpl::detail
