/*
 * Carries out file work on narrow program paths through POSIX calls, std::filesystem and
 * libsndfile. Public methods convert a path with OsPath before they touch the disk, while the
 * helpers with Os in their names take the converted form; mixing the two would convert a path
 * twice or not at all. Folder work starts from ListNames, after which stat tells files from
 * folders. The wildcard rule lives in MatchWide, shared by DeleteFiles and MatchesPattern.
 */
#include "common/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/string_util.h"

namespace fs = std::filesystem;

namespace tav {

std::string OsPath(const std::string& narrow) {
    std::string os = StringUtil::AnsiToUtf8(narrow);
    for (char& c : os) {
        if (c == '\\') c = '/';
    }
    return os;
}

}  // namespace tav

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The names in an OS folder, "." and ".." left out; false when it cannot be listed.
bool ListNames(const std::string& osFolder, std::vector<std::string>& names) {
    // An empty folder means the current one. Names are added behind those already in the vector,
    // in the system's own bytes.
    DirHandle dir(opendir(osFolder.empty() ? "." : osFolder.c_str()));
    if (!dir) return false;
    while (dirent* entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    return true;
}

std::string JoinOs(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// stat follows links: a link to a folder counts as a folder, and a dangling link fails.
bool StatOs(const std::string& osPath, struct stat& st) { return ::stat(osPath.c_str(), &st) == 0; }

wchar_t FoldCase(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Windows wildcard matching: "*" any run, "?" one character, ASCII letters without case.
bool MatchWide(const std::wstring& name, const std::wstring& pattern) {
    // Only the latest star is remembered: starP is its place, starN the point in the name its run
    // reaches. On a mismatch the run grows by one and matching resumes behind the star. "xbab"
    // against "*b" first matches the b at 1, cannot place the a, and comes back to match the b at
    // 3.
    size_t n = 0, p = 0, starP = std::wstring::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == L'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::wstring::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

std::wstring NormalisePattern(std::wstring pattern) {
    // As on Windows, "*.*" also matches names without a dot.
    if (pattern == L"*.*") pattern = L"*";
    return pattern;
}

void CopyFolderOs(const std::string& source, const std::string& destination, const fs::path& top) {
    std::vector<std::string> names;
    if (!ListNames(source, names)) return;
    for (const std::string& name : names) {
        std::string from = JoinOs(source, name);
        std::string to = JoinOs(destination, name);
        struct stat st;
        // Dangling links and entries gone since the listing are passed over.
        if (!StatOs(from, st)) continue;
        std::error_code ec;
        if (S_ISREG(st.st_mode)) {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        } else if (S_ISDIR(st.st_mode) && name[0] != '.') {
            // Linked folders are not followed (a link to a parent would never end), nor is
            // the destination itself when it lies inside the source.
            if (fs::is_symlink(from, ec) || fs::equivalent(from, top, ec)) continue;
            ::mkdir(to.c_str(), 0777);
            // `top` stays the outermost destination at each depth, since that is the folder the
            // walk must not enter.
            CopyFolderOs(from, to, top);
        }
        // Other kinds (pipes, devices, sockets) are not copied.
    }
}

}  // namespace

bool FileUtil::IsSingleComponent(const std::string& name) {
    // The explicit length 3 keeps the zero byte in the search set; built from the bare literal,
    // the string would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool FileUtil::IsDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && StatOs(tav::OsPath(path), st) && S_ISDIR(st.st_mode);
}

bool FileUtil::FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && StatOs(tav::OsPath(path), st);
}

bool FileUtil::CreateDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string copy = path;
    // The added separator lets the loop treat the last level like the others: "a/b" becomes "a/b/"
    // and yields "a", then "a/b".
    if (!IsSeparator(copy.back())) copy.push_back('/');
    for (size_t i = 0; i < copy.size(); ++i) {
        if (!IsSeparator(copy[i])) continue;
        std::string part = copy.substr(0, i);
        if (part.empty()) continue;  // the root of an absolute path
        if (IsDirectory(part)) continue;
        // mkdir may fail because something else has just made the folder, so a second look
        // decides.
        if (::mkdir(tav::OsPath(part).c_str(), 0777) != 0 && !IsDirectory(part)) return false;
    }
    return IsDirectory(path);
}

uint64_t FileUtil::GetFileSize(const std::string& path) {
    struct stat st;
    // An empty file also gives 0, so the result cannot tell it from a missing one.
    if (path.empty() || !StatOs(tav::OsPath(path), st) || S_ISDIR(st.st_mode)) return 0;
    return static_cast<uint64_t>(st.st_size);
}

int FileUtil::DeletePath(const std::string& path) {
    if (path.empty()) return ENOENT;
    fs::path os(tav::OsPath(path));
    std::error_code ec;
    // Looks at the entry itself, not at a link's target, so a dangling link still counts as
    // present; remove_all likewise removes a link and leaves its target.
    if (!fs::exists(fs::symlink_status(os, ec))) return ENOENT;
    fs::remove_all(os, ec);
    return ec ? (ec.value() ? ec.value() : EIO) : 0;
}

int FileUtil::CopyFolder(const std::string& source, const std::string& destination) {
    std::string from = tav::OsPath(source);
    std::string to = tav::OsPath(destination);
    std::vector<std::string> probe;
    // Probing first means that an unlistable source leaves no new destination folder behind.
    if (!ListNames(from, probe)) return 0;
    // Must come before the walk: fs::equivalent can recognise the destination inside the source
    // only once it exists.
    if (!IsDirectory(destination)) ::mkdir(to.c_str(), 0777);
    CopyFolderOs(from, to, fs::path(to));
    return 1;
}

bool FileUtil::DeleteFiles(const std::string& folder, const std::string& pattern) {
    // An empty folder would make the pattern name the root folder.
    if (folder.empty() || pattern.empty()) return false;
    // The pattern may carry folders of its own, as Windows allows.
    std::string combined = tav::OsPath(folder + "/" + pattern);
    // A slash is sure to be found, since one was put between folder and pattern. Folder "rec" with
    // pattern "old\*.wav" gives dir "rec/old" and wanted "*.wav".
    size_t slash = combined.rfind('/');
    std::string dir = combined.substr(0, slash);
    std::wstring wanted = NormalisePattern(StringUtil::Utf8ToWide(combined.substr(slash + 1)));

    std::vector<std::string> names;
    if (!ListNames(dir, names)) return false;
    bool matched = false;
    bool ok = true;
    for (const std::string& name : names) {
        if (!MatchWide(StringUtil::Utf8ToWide(name), wanted)) continue;
        std::string full = JoinOs(dir, name);
        struct stat st;
        if (StatOs(full, st) && S_ISDIR(st.st_mode)) continue;
        matched = true;
        if (::unlink(full.c_str()) != 0) ok = false;
    }
    return matched && ok;
}

void FileUtil::ListFiles(std::string folder, std::vector<std::string>& paths,
                         std::vector<std::string>& names) {
    std::string os = tav::OsPath(folder);
    std::vector<std::string> entries;
    if (!ListNames(os, entries)) return;
    std::string prefix = folder;
    if (prefix.empty() || !IsSeparator(prefix.back())) prefix.push_back('/');
    for (const std::string& name : entries) {
        struct stat st;
        // The system form serves for stat, the caller's own spelling of the folder for the
        // returned path. An entry that stat cannot examine is listed as a file.
        if (StatOs(JoinOs(os, name), st) && S_ISDIR(st.st_mode)) continue;
        std::string narrow = StringUtil::Utf8ToAnsi(name);
        paths.push_back(prefix + narrow);
        names.push_back(narrow);
    }
}

bool FileUtil::ReadFileToString(std::string path, std::string& text) {
    int fd = ::open(tav::OsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char block[4096];
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(fd, block, sizeof(block));
        if (got > 0) {
            // Bytes read before an error stay in `text` even though the result is false.
            text.append(block, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;  // a read error (or a folder) ends the read
            break;
        }
    }
    ::close(fd);
    return ok;
}

bool FileUtil::IsImageFile(std::string path) {
    int fd = ::open(tav::OsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[2];
    size_t have = 0;
    // read may deliver a single byte or be interrupted, so the loop goes on until two bytes, the
    // end or an error.
    while (have < 2) {
        ssize_t got = ::read(fd, head + have, 2 - have);
        if (got > 0) {
            have += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    if (have < 2) return false;
    static const unsigned char kSignatures[4][2] = {
        {0x42, 0x4D},  // BMP
        {0xFF, 0xD8},  // JPEG
        {0x47, 0x49},  // GIF
        {0x89, 0x50},  // PNG
    };
    for (const auto& sig : kSignatures) {
        if (head[0] == sig[0] && head[1] == sig[1]) return true;
    }
    return false;
}

double FileUtil::GetAudioDuration(const std::string& path) {
    if (!FileExists(path)) return 0;
    SF_INFO info;
    // libsndfile expects a zeroed format field when opening for reading.
    std::memset(&info, 0, sizeof(info));
    SNDFILE* file = sf_open(tav::OsPath(path).c_str(), SFM_READ, &info);
    if (!file) return 0;
    double seconds = 0;
    if (info.samplerate > 0 && info.frames > 0) {
        // Integer division drops the remainder before the conversion: 100000 frames at 44100 give
        // 2.
        seconds = static_cast<double>(info.frames / info.samplerate);
    }
    sf_close(file);
    return seconds;
}

bool FileUtil::MatchesPattern(const std::string& name, const std::string& pattern) {
    // Both texts are widened first so that "?" stands for a character, not for one byte of a
    // multi-byte one.
    return MatchWide(StringUtil::AnsiToWide(name),
                     NormalisePattern(StringUtil::AnsiToWide(pattern)));
}
