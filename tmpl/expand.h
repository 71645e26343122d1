#pragma once
// Expansion of a parsed template with the page's variables. Internal to the engine.
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/parse.h"
#include "tmpl/values.h"

namespace tmpl::detail {

// Truth of a value in a TMPL_IF: `scalar` tells a plain value from a loop.
bool is_true(std::string_view text, bool scalar);

// Appends to `out` the expansion of `text`, whose tags and nodes have passed check_claims and
// hold no include any more.
void expand(const std::string& text, const std::vector<tag>& tags, const std::vector<node>& nodes,
            const var_table& vars, std::string& out);

}  // namespace tmpl::detail
