#include "common/app_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"

namespace tav {

namespace {

// The file the install step puts beside the installed programs.
constexpr char kInstalledMark[] = "tavclientedu.installed";

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string TempBase() {
    const char* tmp = SystemVariable("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

// Each refusal is told once per process: the folder is asked for often.
void ReportOnce(const std::string& line) {
    static std::mutex mutex;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> lock(mutex);
    if (!told.insert(line).second) return;
    std::fprintf(stderr, "tavclientedu: %s\n", line.c_str());
    CLogHelper::Instance().Write(__FILE__, __func__, __LINE__, line.c_str());
}

// The operating system's form (UTF-8) of the executable's folder, with a trailing "/".
std::string InstallDirOs() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return WithSlash(std::filesystem::current_path(ec).string());
    return WithSlash(exe.parent_path().string());
}

}  // namespace

std::string CheckPrivateDir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // Made here: ours, whatever the umask left of its mode.
        if (::chmod(dir.c_str(), 0700) != 0)
            return std::string("cannot set its mode: ") + std::strerror(errno);
        return "";
    }
    if (errno != EEXIST) return std::string("cannot create it: ") + std::strerror(errno);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return std::string("cannot inspect it: ") + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "it is not a directory";
    if (st.st_uid != ::geteuid()) return "it belongs to user " + std::to_string(st.st_uid);
    if ((st.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("its mode is ") + mode + ", not 0700";
    }
    return "";
}

void MakeNewFilesPrivate() { ::umask(077); }

std::string InstallDir() { return StringUtil::Utf8ToAnsi(InstallDirOs()); }

std::string ReadOnlyFile(const std::string& installDir, const std::string& name) {
    return WithSlash(installDir.empty() ? InstallDir() : installDir) + name;
}

std::string FrontEndDir(const std::string& installDir, const std::string& dataDir) {
    const std::string installed = ReadOnlyFile(installDir, "web/");
    std::error_code ec;
    if (std::filesystem::is_directory(OsPath(installed), ec)) return installed;
    return WithSlash(dataDir) + "web/";
}

std::string ProgramDir() {
    if (const std::string& home = Settings().home; !home.empty())
        return StringUtil::Utf8ToAnsi(WithSlash(home));
    const std::string install = InstallDirOs();
    // A build tree keeps its data beside the programs; an installed copy (marked by the install
    // step) never does, even where its user may write there (root, a per-user prefix).
    if (::access((install + kInstalledMark).c_str(), F_OK) != 0 &&
        ::access(install.c_str(), W_OK) == 0)
        return StringUtil::Utf8ToAnsi(install);
    std::string data;
    if (const char* xdg = SystemVariable("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        data = xdg;
    } else if (const char* home = SystemVariable("HOME"); home && *home) {
        data = std::string(home) + "/.local/share";
    } else {
        data = "/tmp";
    }
    data = WithSlash(data) + "tavclientedu";
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    ::chmod(data.c_str(), 0700);
    return StringUtil::Utf8ToAnsi(WithSlash(data));
}

std::string DataFolderKey(const std::string& dataDir) {
    std::string os = OsPath(dataDir);
    while (os.size() > 1 && os.back() == '/') os.pop_back();
    if (char* resolved = ::realpath(os.c_str(), nullptr)) {
        os = resolved;
        std::free(resolved);
    }
    return os;
}

std::string DataFolderKey() { return DataFolderKey(ProgramDir()); }

std::string RuntimeDir() {
    std::string dir;
    if (const std::string& over = Settings().runtime_dir; !over.empty()) {
        dir = over;
    } else if (const char* xdg = SystemVariable("XDG_RUNTIME_DIR"); xdg && *xdg) {
        dir = std::string(xdg) + "/tavclientedu";
    } else {
        return WithSlash(SharedTempRuntimeDir());
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    return WithSlash(dir);
}

std::string SharedTempRuntimeDir() {
    // The shared temporary folder: any local user may have made this name first, or planted
    // a link there, to hold the program's locks and sockets. It is used only when it is a
    // real folder of this user that nobody else may enter.
    const std::string shared = TempBase() + "/tavclientedu-" + std::to_string(::geteuid());
    const std::string refusal = CheckPrivateDir(shared);
    if (refusal.empty()) return shared;
    // A folder in the user's own cache keeps one place for every instance of this user, so
    // the single-instance lock and the hand-over still meet.
    std::string cache;
    if (const char* xdg = SystemVariable("XDG_CACHE_HOME"); xdg && *xdg && xdg[0] == '/') {
        cache = xdg;
    } else if (const char* home = SystemVariable("HOME"); home && *home) {
        cache = std::string(home) + "/.cache";
    }
    if (!cache.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(cache, ec);
        const std::string own = cache + "/tavclientedu-runtime";
        if (CheckPrivateDir(own).empty()) {
            ReportOnce("runtime folder " + shared + " refused (" + refusal + "); using " + own);
            return own;
        }
    }
    // Last resort: a fresh private folder of this process.
    std::string pattern = TempBase() + "/tavclientedu-" + std::to_string(::geteuid()) + "-XXXXXX";
    if (char* made = ::mkdtemp(pattern.data())) {
        ReportOnce("runtime folder " + shared + " refused (" + refusal + "); using " +
                   std::string(made));
        return made;
    }
    ReportOnce("runtime folder " + shared + " refused (" + refusal +
               ") and no private folder could be made");
    return shared;
}

}  // namespace tav
