#include "tavurin/runner/download_parts.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/random_uuid.h"
#include "tavurin/runner/tav_runner_result_rows.h"
#include "tavurin/runner/working_folders.h"

namespace tavdownload {

namespace {

constexpr std::string_view kPart = ".part";
constexpr std::size_t kUuidLength = 36;

}  // namespace

std::string PartPathFor(const std::string& target) {
    return target + "." + tav::RandomUuid() + std::string(kPart);
}

bool IsPartName(const std::string& name) {
    if (name.size() < kUuidLength + 1 + kPart.size() + 1 ||
        name.compare(name.size() - kPart.size(), kPart.size(), kPart) != 0)
        return false;
    const std::size_t uuidAt = name.size() - kPart.size() - kUuidLength;
    return name[uuidAt - 1] == '.' && runnerresults::IsUuid(name.substr(uuidAt, kUuidLength));
}

void RemoveUnfinishedDownloads(const std::string& appDir) {
    namespace fs = std::filesystem;
    for (const char* folder : {tavnames::kFolderUnitZip, tavnames::kFolderFilmWav,
                               tavnames::kFolderActivityImage, tavnames::kFolderInterfaceCache}) {
        std::error_code ec;
        std::vector<fs::path> unfinished;
        fs::recursive_directory_iterator it(tav::OsPath(appDir + folder), ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code inner;
            if (it->is_regular_file(inner) && !it->is_symlink(inner) &&
                IsPartName(it->path().filename().string()))
                unfinished.push_back(it->path());
        }
        for (const fs::path& path : unfinished) {
            std::error_code inner;
            if (fs::remove(path, inner))
                TAV_LOG("an unfinished download was removed: %s", path.string().c_str());
        }
    }
}

}  // namespace tavdownload
