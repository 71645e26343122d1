/*
 * Maps unit types and ids to folders under the program folder and feeds the package registry from
 * what lies on disk. At start-up the browser process first repairs interrupted imports, then
 * deletes changed units, and only then are the folders scanned and registered, so the registry
 * never sees a folder that one of those steps removed. A renderer process skips the repair and the
 * deletion and only scans. A full reset goes the other way: database records first, then files,
 * then flags and registry.
 */
#include "tavurin/runner/unit_folders.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/reset_store.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_settings.h"
#include "tavurin/runner/tav_runner_types.h"
#include "tavurin/runner/unit_package_registry.h"
#include "tavurin/runner/working_folders.h"

namespace {

// Compares the whole text, so "03" or "3x" does not pass as type 3.
bool IsRegistryType(const std::string& name) {
    static const char* const kTypes[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                         "9",  "10", "11", "12", "13", "14", "15", "16", "17",
                                         "21", "22", "41", "42", "91", "92", "93", "131"};
    for (const char* type : kTypes)
        if (name == type) return true;
    return false;
}

// Returns bare names, not paths, in no particular order. A folder that cannot be opened gives an
// empty list.
std::vector<std::string> SubFolders(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The increment sets ec anew before the condition tests it, so a failed is_directory on one
    // entry skips that entry without ending the walk.
    for (std::filesystem::directory_iterator it(tav::OsPath(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_directory(ec)) names.push_back(it->path().filename().string());
    }
    return names;
}

// Accepts the 8-4-4-4-12 form with hex digits of either case. The strict test keeps an ordinary
// folder that merely contains ".old-" from being renamed or deleted.
bool IsUuidText(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // std::isxdigit is undefined for negative values, which a plain char above 127 can be,
        // hence the cast.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// A package import replaces a folder X by renaming X to "X.old-<uuid>", then the folder it
// prepared in ".staging-<uuid>" (beside X) to X, and only then deletes the old one. A program
// ended between those steps leaves the previous package under its ".old-" name with X missing,
// or a staging folder: the previous package goes back to its place and the rest is removed
// before the packages are registered, so an interrupted import loses nothing and leaves
// nothing that looks like a package.
void RecoverInterruptedImports(const std::string& folder, int depth) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The entries are collected first because the loop below renames and deletes in this same
    // folder, which could disturb a running directory iterator.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(tav::OsPath(folder), ec), end; !ec && it != end;
         it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& path : entries) {
        const std::string name = path.filename().string();
        const std::size_t old = name.rfind(".old-");
        // For "15.old-<uuid>" old is 2, the uuid starts at 7 and the original is "15". The test
        // old > 0 refuses a name with nothing before the mark.
        if (old != std::string::npos && old > 0 && IsUuidText(name.substr(old + 5))) {
            const fs::path original = path.parent_path() / name.substr(0, old);
            if (!fs::exists(original, ec)) {
                fs::rename(path, original, ec);
                TAV_LOG("an interrupted package import was undone: %s", original.string().c_str());
            } else {
                // The original exists, so the new package had already taken its place and only the
                // last deletion was left to do.
                fs::remove_all(path, ec);
            }
            continue;
        }
        // rfind with position 0 is a prefix test, and 9 is the length of ".staging-".
        if (name.rfind(".staging-", 0) == 0 && IsUuidText(name.substr(9))) {
            fs::remove_all(path, ec);
            continue;
        }
        // Symbolic links are not followed, so the repair stays inside the tree. Called with depth
        // 3, it lists the root at 3, type folders at 2, unit folders at 1 and their subfolders at
        // 0, where it stops.
        if (depth > 0 && !fs::is_symlink(path, ec) && fs::is_directory(path, ec))
            RecoverInterruptedImports(folder + "/" + name, depth - 1);
    }
}

}  // namespace

// The host, registry and settings are held by reference and must outlive this object.
UnitFolders::UnitFolders(HttpClientHost& host, UnitPackageRegistry& packages,
                         RunnerSettings& settings, ChangeCheck check)
    : host_(host), packages_(packages), settings_(settings), check_(std::move(check)) {}

// Names are appended without a separator, so the program folder must end with one. Type 13 with id
// -5 gives film_wav_dl, while type 13 with id 7 gives unit_zip_dl/13/7.
std::string UnitFolders::Folder(int32_t unitType, int32_t unitId) const {
    const std::string appDir = host_.GetAppDir();
    const bool dubbing = unitType == 13 || unitType == 131 || unitType == 41 || unitType == 42;
    if (dubbing && unitId < 0) return appDir + "film_wav_dl";
    if (unitType == 20 || unitType == 21 || unitType == 22) return appDir + "unit_zip_dl/ListenLib";
    if (unitType == 23) return appDir + "unit_zip_dl/WordExLib";
    return appDir + "unit_zip_dl/" + std::to_string(unitType) + "/" + std::to_string(unitId);
}

void UnitFolders::Startup(bool inRenderer, const std::function<void()>& changedUnitCheck) {
    const std::string root = host_.GetAppDir() + "unit_zip_dl";
    // A missing root has nothing to repair, check or register, so the start-up ends after creating
    // it.
    if (!FileUtil::IsDirectory(root)) {
        FileUtil::CreateDirectories(root);
        return;
    }
    // Package folders lie at most three levels down (type, unit, and the entries of a folder
    // that several packages fill).
    if (!inRenderer) RecoverInterruptedImports(root, 3);
    // Runs after the repair, so that a package just put back can still be deleted as changed, and
    // before the scan, so that a deleted one is not registered.
    if (!inRenderer && changedUnitCheck) changedUnitCheck();
    for (const std::string& type : SubFolders(root)) {
        if (!IsRegistryType(type)) continue;
        const int32_t unitType = std::atoi(type.c_str());
        for (const std::string& id : SubFolders(root + "/" + type)) {
            const int32_t unitId = std::atoi(id.c_str());
            // Only a folder named by the id itself: "15.old-…" or "15x" is not unit 15.
            if (unitId <= 0 || std::to_string(unitId) != id) continue;
            const std::string folder = root + "/" + type + "/" + id;
            // Without this marker the folder does not count as an imported package and is left
            // unregistered.
            if (!FileUtil::FileExists(folder + "/" + tavnames::kFileImportDone)) continue;
            UnitPackageRegistry::Entry info{folder, true, 100};
            if (unitType == 131 && !FileUtil::FileExists(folder + "/allSen.dat")) continue;
            // Only the browser process makes this distinction; a renderer registers the same
            // folder as ready.
            if (!inRenderer && (unitType == 41 || unitType == 42) &&
                FileUtil::FileExists(folder + "/data.json") &&
                !FileUtil::FileExists(folder + "/allSen.dat")) {
                info.ready = false;
            }
            packages_.Add(unitType, unitId, std::move(info));
        }
    }
}

void UnitFolders::RunStartup(bool inRenderer) {
    // Without a program folder the unit folder would land in the working directory.
    if (host_.GetAppDir().empty()) {
        TAV_LOG("unit folder start-up: no program folder");
        return;
    }
    // The lambda is run inside Startup and not kept, so capturing this is enough.
    Startup(inRenderer, [this] { RemoveChangedUnits(); });
}

void UnitFolders::RemoveChangedUnits() {
    // The ChangeCheck functions may be empty, and calling an empty std::function throws, so each
    // is tested before use.
    SessionBackend* backend = check_.backend ? check_.backend() : nullptr;
    if (!backend) {
        TAV_LOG("changed-unit check: not available");
        return;
    }
    const std::optional<ChangedUnitList> changed =
        backend->GetChangedUnits(host_.GetWebBaseUrl(), check_.stamp ? check_.stamp() : "");
    // No answer leaves the folders and the stored stamp as they are.
    if (!changed) return;
    // Folder names come from integers only, so a reply cannot name a path outside the folder.
    const std::string root = host_.GetAppDir() + "unit_zip_dl/";
    for (int unitId : changed->unitIds) {
        if (unitId <= 0) continue;
        for (int type = 0; type <= 17; ++type) {
            const std::string folder = root + std::to_string(type) + "/" + std::to_string(unitId);
            if (!FileUtil::IsDirectory(folder)) continue;
            if (FileUtil::DeletePath(folder) != 0) TAV_LOG("cannot delete %s", folder.c_str());
            // The search goes up from type 0 and ends at the first folder found, whether or not it
            // could be deleted.
            break;
        }
    }
    // Stored after the deletions: if the program ends during them, the old stamp is still in place
    // and the next check asks from there. An empty stamp never replaces a stored one.
    if (!changed->timeStamp.empty() && check_.setStamp) check_.setStamp(changed->timeStamp);
}

void UnitFolders::SetReady(int32_t unitType, int32_t unitId) {
    UnitPackageRegistry::Entry info{Folder(unitType, unitId), true, 100};
    // The same condition as in Startup, so a type 131 package is registered under one rule both
    // after an import and at the next start.
    if (unitType == 131 && !FileUtil::FileExists(info.folder + "/allSen.dat")) return;
    packages_.Add(unitType, unitId, std::move(info));
}

bool UnitFolders::IsDubbingFileReady(const std::string& path) const {
    const std::string name = StringUtil::GetFileNameFromPath(path);
    // "." and ".." would name a folder instead of a clip.
    if (name.empty() || name == "." || name == "..") return false;
    return FileUtil::FileExists(host_.GetAppDir() + "film_wav_dl/" + name);
}

bool UnitFolders::IsWordExPackageReady(const std::string& folder) const {
    // Refuses a leading slash or backslash and a drive form such as "C:x", as the rest is appended
    // to unit_zip_dl.
    if (folder.empty() || folder[0] == '/' || folder[0] == '\\' ||
        (folder.size() > 1 && folder[1] == ':')) {
        return false;
    }
    // Backslashes become slashes before the split, so "a\\..\\b" is seen as a, .., b and refused.
    // Only a whole part equal to ".." counts; "a..b" passes.
    std::string normal = StringUtil::Replace(folder, "\\", "/", true);
    for (const std::string& part : StringUtil::Split(normal, "/", false))
        if (part == "..") return false;
    return FileUtil::FileExists(host_.GetAppDir() + "unit_zip_dl/" + normal + "/" +
                                tavnames::kFileImportDone);
}

bool UnitFolders::ClearResourceAndRecord() {
    bool ok = true;
    // The databases come first: if one cannot be opened or cleared, the method returns before any
    // file is deleted. User records already cleared are not brought back when the system database
    // then fails.
    try {
        sql::Database& user = host_.OpenUserDatabase();
        if (!user.isOpen()) return false;
        ok = tavstore::ResetStore::ClearUserRecords(user);
        if (!ok) return false;
        sql::Database& sys = host_.OpenSystemDatabase();
        if (!sys.isOpen()) return false;
        if (!tavstore::ResetStore::ClearSystemRecords(sys, host_.GetCurUserId())) return false;
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return false;
    }
    const std::string appDir = host_.GetAppDir();
    for (const char* folder : {"unit_zip_dl", "activity_img_dl"}) {
        // The folder is deleted whole and made again empty, so later downloads find it in place.
        const std::string path = appDir + folder;
        if (FileUtil::DeletePath(path) != 0) return false;
        FileUtil::CreateDirectories(path);
    }
    // ListFiles fills both lists in step, so names[i] belongs to paths[i].
    std::vector<std::string> paths, names;
    FileUtil::ListFiles(appDir + "film_wav_dl", paths, names);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (names[i].find("mp4") == std::string::npos) continue;
        std::ifstream file(tav::OsPath(paths[i]), std::ios::binary);
        if (file && file.peek() == std::ifstream::traits_type::eof())
            FileUtil::DeletePath(paths[i]);
    }
    using Flag = RunnerSettings::Flag;
    for (Flag flag : {Flag::kBookListSynced, Flag::kListenLibChecked, Flag::kLexiconLibChecked,
                      Flag::kGrammarLibChecked})
        settings_.Set(flag, false);
    // Reached only after the package folders were deleted, so entries pointing into them must go
    // too.
    packages_.Clear();
    return ok;
}
