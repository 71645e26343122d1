#include "common/app_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/string_util.h"

namespace tav {

namespace {

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// The operating system's form (UTF-8) of the executable's folder, with a trailing "/".
std::string InstallDirOs() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return WithSlash(std::filesystem::current_path(ec).string());
    return WithSlash(exe.parent_path().string());
}

}  // namespace

std::string InstallDir() { return StringUtil::Utf8ToAnsi(InstallDirOs()); }

std::string ProgramDir() {
    if (const char* home = std::getenv("TAV_HOME"); home && *home) return StringUtil::Utf8ToAnsi(WithSlash(home));
    const std::string install = InstallDirOs();
    if (::access(install.c_str(), W_OK) == 0) return StringUtil::Utf8ToAnsi(install);
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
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

std::string RuntimeDir() {
    std::string dir;
    if (const char* over = std::getenv("TAV_RUNTIME_DIR"); over && *over) {
        dir = over;
    } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        dir = std::string(xdg) + "/tavclientedu";
    } else {
        dir = "/tmp/tavclientedu-" + std::to_string(::getuid());
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    return WithSlash(dir);
}

}  // namespace tav
