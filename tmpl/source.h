#pragma once
// Reading template files and finding included ones. Internal to the engine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tmpl::detail {

// What tells one state of a file on disk from another: which file the path leads to, its size
// and its change times in nanoseconds.
struct file_stamp {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    bool operator==(const file_stamp&) const = default;
};

// The stamp of the file at `path` as it is now; false when there is none.
bool stamp_of(const std::string& path, file_stamp& out);

// Reads the bytes of a regular file, unchanged, into `out` (reusing its storage). False when
// the file cannot be read or is a folder. `stamp`, when given, receives the stamp of the file
// as it was opened, taken before its bytes are read.
bool read_binary(const std::string& path, std::string& out, file_stamp* stamp = nullptr);

// Like read_binary, with each CR LF pair turned into LF, as a text-mode read gives.
std::optional<std::string> read_text(const std::string& path, file_stamp* stamp = nullptr);

// The template path up to and including its last "/" or "\"; empty when it has neither.
std::string folder_of(std::string_view path);

// The file an include name stands for: a name is looked up under `template_folder` (a "\" in
// it read as "/"), and must stay inside `root` (the template's folder when empty). Nothing
// when the name leaves the root.
std::optional<std::string> resolve_include(const std::string& template_folder,
                                           const std::string& root, std::string_view name);

}  // namespace tmpl::detail
