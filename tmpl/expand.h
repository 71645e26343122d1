#pragma once
// Expansion of a parsed template with the page's variables. Internal to the engine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/parse.h"
#include "tmpl/values.h"

namespace tmpl::detail {

// Truth of a value in a TMPL_IF: `scalar` tells a plain value from a loop.
bool is_true(std::string_view text, bool scalar);

// The loop counters every loop row defines.
enum class counter : std::int8_t { none, first, last, count, total, odd, even, inner };

// A node placed in the text. Nodes nest properly (the pairing of tags is bracket-like and tags
// never overlap), so they are kept in the order of their opening tags with, for each, the index
// after its last inner node.
struct placed {
    tag_kind kind;
    bool unless;
    counter loop_counter;  // the name is one of the loop counters
    escape_mode escape;
    std::uint32_t name_id;             // index into the template's distinct names
    std::size_t begin, end;            // the whole node, "<" of the opening tag to after its end
    std::size_t body_begin, body_end;  // blocks: between the opening and the closing tag
    std::size_t else_begin, else_end;  // IF blocks with an ELSE divider; else npos
    std::uint32_t inner_end;           // index after the last node inside this one
    std::uint32_t else_split;          // first inner node after the ELSE divider
};

// A template ready to be expanded any number of times: the text with its includes spliced in
// and its nodes. Never changes once built, so threads may expand one at the same time.
class compiled_template {
  public:
    // `tags` and `nodes` belong to `text` and have passed check_claims.
    compiled_template(std::string text, const std::vector<tag>& tags,
                      const std::vector<node>& nodes);

    const std::string& text() const { return text_; }
    const std::vector<placed>& nodes() const { return nodes_; }
    std::size_t name_count() const { return names_.size(); }
    std::string_view name(std::uint32_t id) const { return names_[id]; }
    // Bytes held, for the bound of the template cache.
    std::size_t footprint() const;

  private:
    std::string text_;
    std::vector<placed> nodes_;
    std::vector<std::string> names_;
};

// Writes into `out` the expansion of `t` with the variables `vars`, in place of what `out`
// held (its storage is reused). False, with `out` empty, when the expansion would put more rows
// or more text than template_file's bounds allow (kMaxExpandedRows, kMaxOutputSize).
bool expand(const compiled_template& t, const var_table& vars, std::string& out);

}  // namespace tmpl::detail
