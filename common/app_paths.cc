#include "common/app_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tav {

namespace {

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

std::string ProgramDir() {
    if (const char* home = std::getenv("TAV_HOME"); home && *home) return WithSlash(home);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return WithSlash(std::filesystem::current_path(ec).string());
    return WithSlash(exe.parent_path().string());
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
