#pragma once
// The escapes a TMPL_VAR may ask for. Internal to the engine.
#include <cstdint>
#include <string>
#include <string_view>

namespace tmpl::detail {

enum class escape_mode : std::uint8_t { none, js, html, url };

// Appends `text` to `out`, escaped for `mode`. Each byte is replaced at most once, so nothing is
// escaped twice; only the URL escape touches bytes above 127.
void append_escaped(std::string& out, std::string_view text, escape_mode mode);

}  // namespace tmpl::detail
