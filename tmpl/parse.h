#pragma once
// Reading the tag language: finding and reading tags, pairing them into nodes, and the check
// that every tag belongs to a node. Internal to the engine; errors are thrown as syntax_ex.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/escape.h"

namespace tmpl::detail {

// Which closing tags match: UNLESS and ELSE share the kind of IF.
enum class tag_kind : std::uint8_t { none, var, cond, loop, include };

// The tag word without its "TMPL_" marker; none for a word outside the table.
enum class tag_word : std::uint8_t { none, var, if_, unless, else_, loop, include };

std::string_view word_text(tag_word w);

struct tag {
    tag_kind kind = tag_kind::none;
    tag_word word = tag_word::none;
    bool block = false;     // needs a closing tag
    std::string name;       // the NAME value
    std::size_t open = 0;   // offset of "<"
    std::size_t close = 0;  // offset of ">"
    bool closing = false;   // written with "/"
    bool is_else = false;   // an ELSE divider
    escape_mode escape = escape_mode::none;
};

// One element of the template's structure, indexes into the tag list (-1: not present).
struct node {
    tag_kind kind = tag_kind::none;  // of the opening tag
    tag_word word = tag_word::none;
    int start = -1;  // the tag that started the node
    int open = -1;   // its opening tag; -1 when the starting word is no opener
    int else_tag = -1;
    int close = -1;  // -1 for VAR and INCLUDE nodes
};

// Line number of a byte position: lines end at CR LF pairs, line 1 starts at 0; a position after
// the last CR LF (or in a text without any) is on line 0.
int line_of(std::string_view text, std::size_t pos);

// Reads one tag text, "<" to ">" included. Returns false with the failure's text in `error`.
bool read_tag(std::string_view text, tag& out, std::string& error);

// All tags of `text`, in order. Tags never overlap.
std::vector<tag> find_tags(const std::string& text, const std::string& file);

// Pairs the tags into nodes, in the order of their starting tags. Fails first when blocks nest
// deeper than template_file::kMaxBlockDepth.
std::vector<node> build_nodes(const std::string& text, const std::vector<tag>& tags,
                              const std::string& file);

// Fails with "Unmatched tag" at the first tag that no node claims.
void check_claims(const std::string& text, const std::vector<tag>& tags,
                  const std::vector<node>& nodes, const std::string& file);

}  // namespace tmpl::detail
