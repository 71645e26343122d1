#include "tavurin/audio/audio_files.h"

#include <cstdio>
#include <random>
#include <system_error>

#include "common/file_util.h"
#include "common/string_util.h"

namespace tavurin::audio {

namespace fs = std::filesystem;

fs::path OsPath(const std::string& path) { return fs::path(tav::OsPath(path)); }

bool FileExists(const std::string& path) { return !path.empty() && FileUtil::FileExists(path); }

bool IsDirectory(const std::string& path) { return !path.empty() && FileUtil::IsDirectory(path); }

void DeleteFile(const std::string& path) {
    std::error_code ec;
    fs::path p = OsPath(path);
    if (!fs::is_directory(fs::symlink_status(p, ec))) fs::remove(p, ec);
}

std::string FileExtension(const std::string& path) {
    std::string name = StringUtil::GetFileNameFromPath(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string NewUuid() {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    uint64_t hi = gen(), lo = gen();
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant 1
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

}  // namespace tavurin::audio
