#pragma once
// Parsed templates shared by all template objects of the process. Internal to the engine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tmpl/expand.h"

namespace tmpl::detail {

// The template at `path`, read and parsed with its includes (confined to `include_root`, the
// template's folder when empty). A template whose files all stand as they did when it was
// last parsed comes from a cache shared by all threads; any change to the template file or to
// one of its includes (seen by stat() on every call) parses it again. Failures are never
// cached: they throw syntax_ex or runtime_ex on every call, as a fresh parse would.
std::shared_ptr<const compiled_template> load_template(const std::string& path,
                                                       const std::string& include_root);

// How many times templates were read and parsed from their files in this process (not taken
// from the cache), for tests and diagnostics.
std::uint64_t template_parses();

// Bounds of the cache: the number of templates and the bytes they hold. The least recently
// used template leaves first.
inline constexpr std::size_t kCachedTemplates = 256;
inline constexpr std::size_t kCachedBytes = std::size_t{64} << 20;

}  // namespace tmpl::detail
