#include "common/loaded_modules.h"

#include <dlfcn.h>
#include <link.h>

namespace tav {

namespace {

struct Search {
    std::string_view path_part;
    int found = 0;
};

int KeepIfMatching(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    if (!info->dlpi_name ||
        std::string_view(info->dlpi_name).find(search->path_part) == std::string_view::npos)
        return 0;
    // RTLD_NOLOAD finds the loaded module without loading anything; RTLD_NODELETE marks it to
    // stay. The reference this takes is never given back, on purpose.
    if (::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) ++search->found;
    return 0;
}

}  // namespace

int KeepLoadedForLife(std::string_view path_part) {
    if (path_part.empty()) return 0;
    Search search{path_part};
    ::dl_iterate_phdr(KeepIfMatching, &search);
    return search.found;
}

}  // namespace tav
