#include "browser/startup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "common/string_util.h"
#include "platform/ipc/local_window.h"
#include "platform/ipc/single_instance.h"
#include "platform/process/child_process.h"

namespace tavclient {

std::string ParseToken(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return "";
    for (const auto& [name, value] : FindNamedPairs(arguments[0], "/&")) {
        if (name == "token") return value;
    }
    return "";
}

std::string EncodeTokenRecord(const std::string& utf8) {
    std::u32string points;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0   ? c
                      : extra == 1 ? (c & 0x1F)
                      : extra == 2 ? (c & 0x0F)
                                   : (c & 0x07);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (utf8[i + k] & 0x3F);
        points.push_back(cp);
        i += 1 + extra;
    }
    std::string out;
    auto unit = [&out](uint16_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (char32_t cp : points) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(static_cast<uint16_t>(0xD800 + (cp >> 10)));
            unit(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            unit(static_cast<uint16_t>(cp));
        }
    }
    unit(0);
    return out;
}

std::string DecodeTokenRecord(const std::string& bytes) {
    std::string out;
    auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t u =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (u == 0) break;  // the terminator ends the text
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            char32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                           (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        put(u);
    }
    return out;
}

DataFolderClaim ClaimDataFolder(const std::string& os_folder) {
    DataFolderClaim claim;
    std::error_code ec;
    const std::filesystem::path folder(os_folder);
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder, ec);
    const std::string path = os_folder + kDataFolderLockFile;
    auto lock = std::make_unique<tav::SingleInstanceLock>(tav::SingleInstanceLock::AtPath{path});
    if (lock->AlreadyExists()) {
        const tav::SingleInstanceLock::Holder holder = tav::SingleInstanceLock::ReadHolder(path);
        claim.in_use = true;
        claim.holder_pid = holder.pid;
        claim.holder_window = holder.note.substr(0, holder.note.find('\n'));
        return claim;
    }
    if (!lock->Held()) return claim;
    lock->WriteNote(tav::LocalWindowSocketPath(kMainWindowClass, kMainWindowTitle) + "\n");
    claim.lock = std::move(lock);
    return claim;
}

bool HandOverTokenTo(const std::string& socket_path, const std::string& token) {
    // Only an absolute socket path, as a program writes there; the send itself refuses a path
    // too long for a socket address and a window of another user.
    if (socket_path.empty() || socket_path[0] != '/' || socket_path.find('\0') != std::string::npos)
        return false;
    return tav::SendCopyData(tav::LocalWindowTarget{socket_path}, kTokenCopyDataCode,
                             EncodeTokenRecord(token),
                             std::chrono::milliseconds(kTokenHandOverTimeoutMs))
        .ok();
}

std::string DataFolderInUseNotice(const std::string& folder, long holder_pid, bool handed_over,
                                  bool with_token) {
    if (handed_over) return SecondStartNotice(true, with_token);
    std::string holder = holder_pid > 0 ? " (process " + std::to_string(holder_pid) + ")" : "";
    return "the data folder " + folder + " is in use by another running program" + holder +
           ", whose window could not be reached; this start ends and leaves the folder alone";
}

bool HandOverToken(const std::string& token) {
    tav::SendResult result = tav::SendCopyDataTo(
        kMainWindowClass, kMainWindowTitle, kTokenCopyDataCode, EncodeTokenRecord(token),
        std::chrono::milliseconds(kTokenHandOverTimeoutMs));
    return result.ok();
}

std::string SecondStartNotice(bool handed_over, bool with_token) {
    if (!handed_over)
        return "the program is already running, but its window did not answer (it may still be "
               "starting); "
               "nothing was handed over";
    return with_token ? "the program is already running; its window was brought forward and given "
                        "the token"
                      : "the program is already running; its window was brought forward";
}

std::unique_ptr<tav::LocalWindow> CreateTokenReceiver(
    std::function<void(const std::string& token)> sink) {
    return tav::LocalWindow::Create(kMainWindowClass, kMainWindowTitle,
                                    [sink](const tav::CopyData& data) -> int64_t {
                                        if (data.dw_data != kTokenCopyDataCode) return 0;
                                        if (sink) sink(DecodeTokenRecord(std::string(data.bytes)));
                                        return 1;
                                    });
}

int CleanCacheFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, ec))) return 0;
    // The folder is the browser's whole profile: cookies, history, saved form data and
    // passwords lie in its sub-folders ("Default/Cookies", "Default/Login Data"). On a shared
    // machine the next pupil must not inherit any of it, so everything in it goes, each entry
    // on its own so that one that cannot be deleted does not keep the others. Links are
    // removed, never followed.
    std::vector<fs::path> entries, files, folders;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& entry : entries) {
        std::error_code e;
        if (!fs::is_directory(fs::symlink_status(entry, e))) {
            files.push_back(entry);
            continue;
        }
        folders.push_back(entry);
        for (fs::recursive_directory_iterator
                 it(entry, fs::directory_options::skip_permission_denied, e),
             end;
             !e && it != end; it.increment(e)) {
            (fs::is_directory(it->symlink_status(e)) ? folders : files).push_back(it->path());
        }
    }
    // Removing a file waits for the file system's journal: with the browser's few hundred
    // files that adds up at every exit, so several threads remove them side by side.
    std::atomic<std::size_t> next{0};
    std::atomic<int> deleted{0};
    auto remove_files = [&files, &next, &deleted] {
        for (std::size_t i; (i = next++) < files.size();)
            if (::unlink(files[i].c_str()) == 0) ++deleted;
    };
    const std::size_t helpers = std::min<std::size_t>(7, files.size() / 32);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(remove_files);
    remove_files();
    for (std::thread& thread : threads) thread.join();
    // Each folder after what it held (they were listed parents first).
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::error_code e;
        fs::remove(*it, e);
    }
    // What came meanwhile or could not be listed goes as before, entry by entry.
    for (const fs::path& entry : entries) {
        std::error_code e;
        if (fs::exists(fs::symlink_status(entry, e))) fs::remove_all(entry, e);
    }
    return deleted.load();
}

namespace {

// What follows the profile folder's name in the names of its trash folders.
constexpr char kTrashMark[] = ".trash-";

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Whether the path is a folder (not a link to one) that holds nothing.
bool IsEmptyFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// Moves what the folder holds to a trash name beside it that nothing holds yet, and leaves
// an empty folder (0700) in its place: a fresh folder exchanged with it in one step, so that
// the folder never goes missing; where the file system cannot exchange, renamed, and the
// caller makes the folder again. The trash path, or "" when nothing could be moved.
std::string MoveAside(const std::string& folder) {
    static std::atomic<unsigned> serial{0};
    bool exchange = true;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char id[64];
        std::snprintf(id, sizeof id, "%d-%llx-%u", static_cast<int>(::getpid()),
                      static_cast<unsigned long long>(
                          std::chrono::steady_clock::now().time_since_epoch().count()),
                      serial++);
        const std::string trash = folder + kTrashMark + id;
        if (exchange) {
            if (::mkdir(trash.c_str(), 0700) != 0) {
                if (errno == EEXIST) continue;
                return "";
            }
            if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, trash.c_str(), RENAME_EXCHANGE) ==
                0)
                return trash;
            const int err = errno;
            ::rmdir(trash.c_str());
            if (err != EINVAL && err != ENOSYS) return "";
            exchange = false;
        }
        if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, trash.c_str(), RENAME_NOREPLACE) == 0)
            return trash;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return "";
        // A file system without the no-replace rename: a plain one onto a name that is free.
        struct stat st {};
        if (::lstat(trash.c_str(), &st) == 0) continue;
        if (::rename(folder.c_str(), trash.c_str()) == 0) return trash;
        return "";
    }
    return "";
}

bool IsTrashName(const std::string& name) {
    const std::size_t mark = name.rfind(kTrashMark);
    return mark != std::string::npos && mark > 0 && mark + std::strlen(kTrashMark) < name.size();
}

}  // namespace

std::vector<std::string> FindProfileTrash(const std::string& folder_path) {
    const std::string folder = WithoutTrailingSlashes(folder_path);
    std::vector<std::string> found;
    const std::size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    const std::string prefix =
        (slash == std::string::npos ? folder : folder.substr(slash + 1)) + kTrashMark;
    DIR* dir = ::opendir(parent.c_str());
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(slash == std::string::npos ? name : parent + name);
    }
    ::closedir(dir);
    return found;
}

std::vector<std::string> SwapProfileFolder(const std::string& folder_path) {
    const std::string folder = WithoutTrailingSlashes(folder_path);
    if (folder.empty()) return {};
    std::vector<std::string> trash = FindProfileTrash(folder);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && !IsEmptyFolder(folder)) {
        if (std::string moved = MoveAside(folder); !moved.empty())
            trash.push_back(std::move(moved));
        else
            CleanCacheFolder(folder);
    }
    ::mkdir(folder.c_str(), 0700);
    return trash;
}

void DeleteInBackground(const std::vector<std::string>& trash,
                        const std::vector<std::string>& argv) {
    if (trash.empty()) return;
    tav::ProcessOptions options;
    options.argv = argv;
    options.argv.push_back("--");
    options.argv.insert(options.argv.end(), trash.begin(), trash.end());
    // Without a cleaner the deletion is waited for: the folders hold a pupil's browsing data.
    if (tav::SpawnDetached(options) < 0) RunProfileCleaner(trash);
}

void ReplaceProfileFolder(const std::string& folder, const std::string& program) {
    DeleteInBackground(SwapProfileFolder(folder), {program, "--type=profile-cleaner"});
}

int RunProfileCleaner(const std::vector<std::string>& paths) {
    int left = 0;
    for (const std::string& given : paths) {
        const std::string path = WithoutTrailingSlashes(given);
        const std::size_t slash = path.rfind('/');
        if (!IsTrashName(slash == std::string::npos ? path : path.substr(slash + 1))) {
            ++left;
            continue;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;  // gone already
        // A link (or file) is removed itself, never followed.
        if (S_ISDIR(st.st_mode)) CleanCacheFolder(path);
        if ((S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) != 0 &&
            errno != ENOENT)
            ++left;
    }
    return left == 0 ? 0 : 1;
}

bool DataFolderWritable(const std::string& folder, std::string* error) {
    std::error_code ec;
    const std::filesystem::path path(folder);
    if (!std::filesystem::is_directory(path, ec)) std::filesystem::create_directories(path, ec);
    // A file made, written and removed again: only a write shows a read-only mount or a full
    // disk (of inodes: the file; of blocks: its block); the permission bits do not (root passes
    // them).
    const std::string probe = (path / (".tavwrite-" + std::to_string(::getpid()))).string();
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    static const char block[4096] = {};
    ssize_t written = 0;
    do {
        written = ::write(fd, block, sizeof block);
    } while (written < 0 && errno == EINTR);
    const int err = written == static_cast<ssize_t>(sizeof block) ? 0
                    : written < 0                                 ? errno
                                                                  : ENOSPC;
    ::close(fd);
    ::unlink(probe.c_str());
    if (err != 0 && error) *error = std::strerror(err);
    return err == 0;
}

}  // namespace tavclient
