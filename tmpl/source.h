#pragma once
// Reading template files and finding included ones. Internal to the engine.
#include <optional>
#include <string>
#include <string_view>

namespace tmpl::detail {

// Reads the bytes of a regular file, unchanged, into `out` (reusing its storage). False when
// the file cannot be read or is a folder.
bool read_binary(const std::string& path, std::string& out);

// Like read_binary, with each CR LF pair turned into LF, as a text-mode read gives.
std::optional<std::string> read_text(const std::string& path);

// The template path up to and including its last "/" or "\"; empty when it has neither.
std::string folder_of(std::string_view path);

// The file an include name stands for: a name is looked up under `template_folder` (a "\" in
// it read as "/"), and must stay inside `root` (the template's folder when empty). Nothing
// when the name leaves the root.
std::optional<std::string> resolve_include(const std::string& template_folder,
                                           const std::string& root, std::string_view name);

}  // namespace tmpl::detail
