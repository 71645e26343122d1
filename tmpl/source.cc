/*
 * Reads template files through POSIX calls and works out which file an include name leads to. The
 * stamp of an open file and the stamp of a path are built by the same code, so a cached stamp can
 * be compared with a later one field by field. Include names are judged on the path text alone,
 * before any file is opened. Failures come back as false or nullopt.
 */
#include "tmpl/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tmpl::detail {

namespace fs = std::filesystem;

namespace {

// Absolute, with "." and ".." folded away and no trailing separator.
std::optional<fs::path> normal_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) return std::nullopt;
    abs = abs.lexically_normal();
    // "/srv/tpl/" normalises to a path with an empty last part, which would match no file in
    // lies_within; parent_path() drops it.
    if (abs.has_filename() || abs == abs.root_path()) return abs;
    return abs.parent_path();
}

// Compares whole path parts, so "/srv/tpl2/a" is not within "/srv/tpl". Both paths must come from
// normal_absolute.
bool lies_within(const fs::path& p, const fs::path& root) {
    auto [root_it, p_it] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return root_it == root.end();
}

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

file_stamp stamp_from(const struct stat& st) {
    file_stamp s;
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.mtime_ns = nanoseconds(st.st_mtim);
    s.ctime_ns = nanoseconds(st.st_ctim);
    return s;
}

}  // namespace

bool stamp_of(const std::string& path, file_stamp& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    out = stamp_from(st);
    return true;
}

bool read_binary(const std::string& path, std::string& out, file_stamp* stamp) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // Asking the descriptor, not the path, ties stamp and bytes to one file even if the path is
    // replaced meanwhile. A write during the reading leaves the older stamp here, so a later
    // stamp_of can differ.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (stamp) *stamp = stamp_from(st);
    // One byte more than the size, so that the read which meets the end needs no growth.
    out.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        // With a full buffer read() would be asked for 0 bytes and return 0, which looks like the
        // end.
        if (got == out.size()) out.resize(out.size() * 2);  // the file has grown meanwhile
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.clear();
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

std::optional<std::string> read_text(const std::string& path, file_stamp* stamp) {
    std::optional<std::string> bytes(std::in_place);
    if (!read_binary(path, *bytes, stamp)) return std::nullopt;
    std::string& s = *bytes;
    // Compacts in place, as w never passes r: "a\r\nb" shrinks from 4 bytes to 3. A CR without LF
    // stays.
    std::size_t w = 0;
    for (std::size_t r = 0; r < s.size(); ++r) {
        if (s[r] == '\r' && r + 1 < s.size() && s[r + 1] == '\n') continue;
        s[w++] = s[r];
    }
    s.resize(w);
    return bytes;
}

std::string folder_of(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::optional<std::string> resolve_include(const std::string& template_folder,
                                           const std::string& root, std::string_view name) {
    // A NUL would end the name where the file is opened: a name holding one names nothing.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string folder = template_folder;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    std::string file(name);
    std::replace(file.begin(), file.end(), '\\', '/');
    const std::string joined = !file.empty() && file.front() == '/' ? file : folder + file;

    const std::string root_text = root.empty() ? (folder.empty() ? "." : folder) : root;
    const auto root_path = normal_absolute(root_text);
    const auto candidate = normal_absolute(joined);
    // With the folder "tpl/" and no root, "../x" folds to a path beside "tpl" and is refused; a
    // root one level up admits it.
    if (!root_path || !candidate || !lies_within(*candidate, *root_path)) return std::nullopt;
    return joined;
}

}  // namespace tmpl::detail
