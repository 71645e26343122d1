#include "common/data_folder_links.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tav {

namespace {

// Bounds for a tree the program made: deeper or larger ones are not walked further.
constexpr int kMaxDepth = 32;

std::string LinkTarget(int dir, const char* name) {
    char buffer[4096];
    const ssize_t n = ::readlinkat(dir, name, buffer, sizeof buffer - 1);
    return n < 0 ? std::string("?") : std::string(buffer, static_cast<size_t>(n));
}

// `dir` is an open folder (never reached through a link), `path` its name for the lines.
void Sweep(int dir, const std::string& path, int depth, bool top, std::vector<std::string>* out) {
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // The front end may be linked in by a deployment; the browser's profile (cache/, and
        // its copies moved aside to be deleted) holds the browser's own lock links and is
        // replaced at every start.
        if (top && (std::strcmp(name, "web") == 0 || std::strcmp(name, "cache") == 0 ||
                    std::strncmp(name, "cache.trash-", 12) == 0))
            continue;
        struct stat st {};
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string where = path + name;
        if (S_ISLNK(st.st_mode)) {
            const std::string target = LinkTarget(dir, name);
            if (::unlinkat(dir, name, 0) == 0)
                out->push_back("the data folder held a symbolic link " + where + " (to " + target +
                               "); removed: the program writes nothing there through a link");
            else
                out->push_back("the data folder holds a symbolic link " + where + " (to " + target +
                               ") that cannot be removed (" + std::strerror(errno) + ")");
        } else if (S_ISDIR(st.st_mode) && depth < kMaxDepth) {
            const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) Sweep(sub, where + "/", depth + 1, false, out);
        }
    }
    ::closedir(listing);
}

}  // namespace

std::vector<std::string> RemoveDataFolderLinks(const std::string& folder) {
    std::vector<std::string> lines;
    if (folder.empty()) return lines;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return lines;
    Sweep(dir, folder.back() == '/' ? folder : folder + "/", 0, true, &lines);
    return lines;
}

}  // namespace tav
