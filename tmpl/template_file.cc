#include "tmpl/template_file.h"

#include <map>
#include <optional>
#include <vector>

#include "tmpl/expand.h"
#include "tmpl/parse.h"
#include "tmpl/source.h"

namespace tmpl {

template_file::template_file(const std::string& path) : path_(path) {
    if (path_.empty()) throw runtime_ex("Template file name not specified", path_);
}

template_file::~template_file() = default;

variable& template_file::get_var(const std::string& name) {
    std::string key = detail::to_upper(name);
    auto it = vars_.find(key);
    if (it == vars_.end()) {
        it = vars_.emplace(key, variable(key)).first;
    } else {
        it->second = variable(key);
    }
    return it->second;
}

const variable* template_file::find_var(std::string_view name) const {
    auto it = vars_.find(detail::to_upper(name));
    return it == vars_.end() ? nullptr : &it->second;
}

const std::string& template_file::output() {
    result_.clear();
    std::string& text = text_;
    if (!detail::read_binary(path_, text)) throw runtime_ex("Could not open template file", path_);

    const std::string folder = detail::folder_of(path_);
    std::vector<detail::tag> tags;
    std::vector<detail::node> nodes;
    // Each included file is found and read once per output(): a file included from many places
    // (or, by mistake, from itself) is not opened again for every place.
    std::map<std::string, std::optional<std::string>, std::less<>> included;
    // Each round parses the whole text and splices in the includes it finds, so included files
    // may include further files and their tags join the structure.
    for (int depth = 0;; ++depth) {
        tags = detail::find_tags(text, path_);
        nodes = detail::build_nodes(text, tags, path_);
        std::string spliced;
        std::size_t copied = 0;
        bool any = false;
        for (const detail::node& n : nodes) {
            if (n.kind != detail::tag_kind::include) continue;
            const detail::tag& t = tags[n.open];
            if (depth >= kMaxIncludeDepth) {
                throw syntax_ex("Include nesting too deep",
                                "'" + t.name + "' is included more than " +
                                    std::to_string(kMaxIncludeDepth) + " levels deep",
                                detail::line_of(text, t.open), path_);
            }
            auto cached = included.find(t.name);
            if (cached == included.end()) {
                std::optional<std::string> file =
                    detail::resolve_include(folder, include_root_, t.name);
                std::optional<std::string> read;
                if (file) read = detail::read_text(*file);
                cached = included.emplace(t.name, std::move(read)).first;
            }
            const std::optional<std::string>& content = cached->second;
            if (!content) throw runtime_ex("Could not open file for reading", path_);
            if (!any) spliced.reserve(text.size() + content->size());
            // The bound holds while splicing: a text of many includes of a large file would
            // otherwise be built whole (many times the bound) before it was found too large.
            if (spliced.size() + (t.open - copied) + content->size() > kMaxTextSize) {
                throw runtime_ex("Template too large with its includes", path_);
            }
            spliced.append(text, copied, t.open - copied);
            spliced.append(*content);
            copied = t.close + 1;
            any = true;
        }
        if (!any) break;
        spliced.append(text, copied, std::string::npos);
        if (spliced.size() > kMaxTextSize) {
            throw runtime_ex("Template too large with its includes", path_);
        }
        text.swap(spliced);
    }
    detail::check_claims(text, tags, nodes, path_);

    try {
        detail::expand(text, tags, nodes, vars_, result_);
    } catch (...) {
        result_.clear();  // no half-expanded page
        throw;
    }
    return result_;
}

}  // namespace tmpl
