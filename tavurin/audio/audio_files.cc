#include "tavurin/audio/audio_files.h"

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

}  // namespace tavurin::audio
