/*
 * Keeps a page's variables under capitalised names and expands the template with them. The parsed
 * template is not kept here: each output() call asks load_template for it.
 */
#include "tmpl/template_file.h"

#include <memory>

#include "tmpl/expand.h"
#include "tmpl/template_cache.h"

namespace tmpl {

template_file::template_file(const std::string& path) : path_(path) {
    if (path_.empty()) throw runtime_ex("Template file name not specified", path_);
}

template_file::~template_file() = default;

variable& template_file::get_var(std::string_view name) {
    std::string key = detail::to_upper(name);
    auto it = vars_.find(key);
    if (it == vars_.end()) {
        it = vars_.emplace(key, variable(key)).first;
    } else {
        // Assigned in place, not erased and added again, so references handed out earlier stay
        // valid.
        it->second = variable(key);
    }
    return it->second;
}

const variable* template_file::find_var(std::string_view name) const {
    auto it = vars_.find(detail::to_upper(name));
    return it == vars_.end() ? nullptr : &it->second;
}

const std::string& template_file::output() {
    try {
        // This shared pointer keeps the template alive through expand, even if another thread
        // drops it from the cache.
        const std::shared_ptr<const detail::compiled_template> compiled =
            detail::load_template(path_, include_root_);
        if (!detail::expand(*compiled, vars_, result_))
            throw runtime_ex("Template expands too large", path_);
    } catch (...) {
        result_.clear();  // no page of an earlier call, no half-expanded page
        throw;
    }
    return result_;
}

}  // namespace tmpl
