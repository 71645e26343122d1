#pragma once
// The escapes a TMPL_VAR may ask for. Internal to the engine.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tmpl::detail {

enum class escape_mode : std::uint8_t { none, js, html, url };

// The longest form of one byte under any escape, and the width of the one write that stores
// each form.
inline constexpr std::size_t kLongestForm = 6;
inline constexpr std::size_t kFormWidth = 8;

// The room write_escaped needs for `size` input bytes: the longest form of every byte, and a
// few bytes more, because each form is stored with one fixed-width write.
constexpr std::size_t escaped_room(std::size_t size, escape_mode mode) {
    return mode == escape_mode::none ? size : size * kLongestForm + kFormWidth;
}

// Writes `text`, escaped for `mode`, at `w`, which has escaped_room(text.size(), mode) bytes
// of room; returns the end of what it wrote. Each byte is replaced at most once, so nothing
// is escaped twice; only the URL escape touches bytes above 127.
char* write_escaped(char* w, std::string_view text, escape_mode mode);

}  // namespace tmpl::detail
