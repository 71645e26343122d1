/*
 * Installs a downloaded archive as a package folder, in three steps under a lock on the
 * destination. MakePlan turns unit type, id, address and description into a Plan; Stage unpacks
 * and prepares the content in a folder of its own; Install renames the result into place. Most
 * differences between unit types therefore live in the Plan, while ImportPackage itself handles
 * missing sentence data and hands libraries on to ImportLibrary. Helpers report failure as false
 * with a reason in the optional fault string, and ImportPackage turns that into the result word
 * and cleans up.
 */
#include "tavurin/bindings/package_import.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "common/file_util.h"
#include "common/string_util.h"
#include "common/test_pause.h"
#include "common/zip_util.h"
#include "tavurin/bindings/file_download.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace tavimport {

namespace fs = std::filesystem;

namespace {

// The word-exercise templates copied into each word-exercise package: part of the front end,
// so the installation's when it brings them (beside the programs), else the data folder's.
constexpr char kWordExTemplateFolder[] = "wordex_template";
std::string WordExTemplates(const TavRunner& runner) {
    const std::string installed = runner.GetReadOnlyFile(kWordExTemplateFolder);
    return FileUtil::IsDirectory(installed) ? installed
                                            : runner.GetAppDir() + kWordExTemplateFolder;
}

// The archive's name without ".zip": the last segment of the address.
std::string ArchiveName(const std::string& remotePath) {
    std::string name = StringUtil::GetFileNameFromPath(remotePath);
    // The query or fragment has to go before the extension: "pack.zip?x=1" becomes "pack.zip" and
    // then "pack". In the other order the last four characters cut off would belong to the query.
    const std::size_t query = name.find_first_of("?#");
    if (query != std::string::npos) name.resize(query);
    if (name.size() > 4 &&
        (name.find(".zip") != std::string::npos || name.find(".ZIP") != std::string::npos))
        name.resize(name.size() - 4);
    return name;
}

// Selects the ZipUtil call made by Unzip. With kNone there is no package folder, and ImportPackage
// answers with an error without touching the disk beyond deleting the archive.
enum class Unpack { kNone, kFlat, kKeepFolders, kPassword };
enum class Mp3 { kNone, kTopLevel, kAllDepths };

// How one unit type's package is laid out and treated.
struct Plan {
    // The default matters: MakePlan refuses a bad description or address by returning the Plan
    // while this is still kNone.
    Unpack unpack = Unpack::kNone;
    std::string folder;  // the package folder F
    bool byEntries =
        false;  // the archive's top-level entries go into F beside others' (password types)
    bool unitSubfolder = false;  // the archive brings the folder named by the unit id (type 10)
    Mp3 mp3 = Mp3::kNone;
    // Keeps the MP3 next to its WAV; otherwise the MP3 is deleted once it has been decoded.
    bool keepMp3 = false;
    // Password types turn this off: their staged top-level entries move into a folder shared by
    // the whole unit type, and a marker written among them would land there too.
    bool marker = true;
    bool wordExTemplate = false;
    bool library = false;
};

bool IsOneOf(int32_t value, std::initializer_list<int32_t> set) {
    for (int32_t v : set)
        if (v == value) return true;
    return false;
}

// The order of the branches counts. Types such as 4 and 22 appear both in IsPasswordType and in a
// later list, so the password test must come first: type 4, id 17 goes into "4" under the root
// when a password is given, and into "4/17" when it is not.
Plan MakePlan(const std::string& root, int32_t type, int32_t id, const std::string& remotePath,
              const std::string& parasExt) {
    Plan plan;
    const std::string typeId = root + std::to_string(type) + "/" + std::to_string(id);
    if (IsPasswordType(type, parasExt)) {
        // The braces fill the fields of Plan in declaration order and leave the rest at their
        // defaults. Reordering the fields or inserting one in the middle changes what these lists
        // mean.
        plan = {Unpack::kPassword,
                root + std::to_string(type),
                true,
                false,
                Mp3::kAllDepths,
                true,
                false};
    } else if (type == 10) {
        plan = {Unpack::kKeepFolders, typeId, false, true, Mp3::kAllDepths};
    } else if (type == 20 || type == 30 || type == 40) {
        const LibraryDescription lib = ParseLibraryDescription(parasExt);
        if (!lib.valid) return plan;
        // The description "ListenLib,3,items.xml" leads to the folder "ListenLib/3" under the
        // root; the unit id plays no part in it.
        plan = {Unpack::kKeepFolders, root + lib.kind + "/" + std::to_string(lib.number)};
        plan.library = true;
    } else if (type == 23) {
        const std::string name = ArchiveName(remotePath);
        // The name is taken from the download address and becomes a folder name, so anything but a
        // single path component is refused to keep the package under its parent folder.
        if (!FileUtil::IsSingleComponent(name)) return plan;
        plan = {Unpack::kKeepFolders,
                root + "WordExLib/" + std::to_string(atoi(parasExt.c_str())) + "/" + name, false,
                false, Mp3::kAllDepths};
        plan.wordExTemplate = true;
    } else if (IsOneOf(type, {53, 54, 55, 153})) {
        const std::string name = ArchiveName(remotePath);
        if (!FileUtil::IsSingleComponent(name)) return plan;
        plan.folder = root + tavnames::kFolderActivityRes + "/" + name;
        plan.unpack = type == 54 ? Unpack::kKeepFolders : Unpack::kFlat;
        plan.mp3 = type == 53 || type == 54 ? Mp3::kTopLevel : Mp3::kNone;
    } else if (IsOneOf(type, {4, 5, 6, 21, 22, 91, 92, 93})) {
        plan = {Unpack::kKeepFolders, typeId, false, false, Mp3::kTopLevel};
    } else if (IsOneOf(type, {13, 41, 42, 131})) {
        plan = {Unpack::kFlat, typeId};
    } else if (type == 31 || type == 32 || (type >= 71 && type <= 79)) {
        // These types have no package folder, so the untouched Plan makes ImportPackage refuse
        // them. Types 31 and 32 are single library item files, handled by RefreshLibraryItem.
        return plan;
    } else {
        plan = {Unpack::kFlat, typeId, false, false, Mp3::kTopLevel};
    }
    return plan;
}

// "unit_zip_dl/4/17" gives "unit_zip_dl/4"; a path without a slash comes back whole.
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Puts the failure's reason where the caller asked for it; false.
bool Fault(std::string* fault, std::string text) {
    if (fault) *fault = std::move(text);
    return false;
}

std::string SystemError(int error) {
    return std::error_code(error, std::generic_category()).message();
}

bool MakeFolder(const std::string& folder, std::string* fault) {
    if (FileUtil::CreateDirectories(folder)) return true;
    return Fault(fault, "cannot create the folder " + folder + ": " + SystemError(errno));
}

// Moves `from` to `to`, replacing what was there; the old content goes only after the new one
// is in place.
bool Replace(const std::string& from, const std::string& to, std::string* fault) {
    std::error_code ec;
    // The old content waits beside its destination under a unique name, so both moves are renames
    // within one folder and leftovers of another run cannot collide with it.
    const std::string old = to + ".old-" + TavRunner::CreateUuid();
    const bool hadOld = fs::exists(tav::OsPath(to), ec);
    if (hadOld) {
        // A rename cannot take the place of a folder that still has content, so the old one must
        // be moved away first.
        fs::rename(tav::OsPath(to), tav::OsPath(old), ec);
        if (ec)
            return Fault(fault, "cannot move the old package " + to + " aside: " + ec.message());
    }
    tav::TestPausePoint("package-replace");
    fs::rename(tav::OsPath(from), tav::OsPath(to), ec);
    if (ec) {
        // The message is built before the old package is moved back, because that second rename
        // overwrites the error code.
        const std::string why = "cannot put the package in place as " + to + ": " + ec.message();
        if (hadOld) fs::rename(tav::OsPath(old), tav::OsPath(to), ec);
        return Fault(fault, why);
    }
    if (hadOld) FileUtil::DeletePath(old);
    return true;
}

void ConvertMp3Files(TavRunner& runner, const std::string& base,
                     const std::vector<std::string>& names, bool keepMp3) {
    for (const std::string& name : names) {
        const std::string mp3 = base + "/" + name + ".mp3";
        if (!FileUtil::FileExists(mp3)) continue;
        const int result = runner.DecodeMp3ToWav(mp3, base + "/" + name + ".wav");
        // A result of -1 means decoding failed; the MP3 then stays, whatever the plan says, so the
        // sound is not lost.
        if (result != -1 && !keepMp3) FileUtil::DeletePath(mp3);
    }
}

// The marker is an empty file whose existence is the message. The result of fclose counts as well,
// since a write error may show up only on closing.
bool WriteMarker(const std::string& folder, std::string* fault) {
    const std::string path = folder + "/" + tavnames::kFileImportDone;
    FILE* marker = fopen(tav::OsPath(path).c_str(), "wb");
    if (marker && fclose(marker) == 0) return true;
    return Fault(fault, "cannot write " + path + ": " + SystemError(errno));
}

// Returns 0 on success, as Stage expects. The password is used for kPassword alone; for other
// plans the same argument carries an unrelated description and is ignored.
int Unzip(const Plan& plan, const std::string& archive, const std::string& into,
          const std::string& password, std::string* fault, int* files) {
    switch (plan.unpack) {
        case Unpack::kFlat:
            return ZipUtil::UnzipFlatToFolder(archive, into, fault, files);
        case Unpack::kKeepFolders:
            return ZipUtil::UnzipToFolder(archive, into, fault, files);
        case Unpack::kPassword:
            return ZipUtil::UnzipToFolderWithPassword(archive, into, password, fault, files);
        case Unpack::kNone:
            break;
    }
    return -1;
}

// Unpacks and prepares the package in `staging`; the folder that becomes F (or whose entries
// go into F) is returned in `prepared`. False on any failure, its reason in `fault`.
bool Stage(TavRunner& runner, const Plan& plan, int32_t unitId, const std::string& archive,
           const std::string& parasExt, const std::string& staging, std::string& prepared,
           std::string* fault) {
    if (!MakeFolder(staging, fault)) return false;
    std::string zipFault;
    int files = 0;
    if (Unzip(plan, archive, staging, parasExt, &zipFault, &files) != 0)
        return Fault(fault, "the archive cannot be unpacked: " + zipFault);
    // A package without a single file (an archive without entries, or of folders only) has
    // nothing a page could show: it is not installed, and its unit is not ready.
    if (files == 0) return Fault(fault, "the archive holds no files");
    tav::TestPausePoint("package-staged");
    // For type 10 with unit id 17 the folder "17" inside the staging folder becomes the package
    // folder, and anything the archive holds beside it is dropped with the staging folder.
    prepared = plan.unitSubfolder ? staging + "/" + std::to_string(unitId) : staging;
    if (!FileUtil::IsDirectory(prepared))
        return Fault(fault, "the archive lacks the folder " + std::to_string(unitId));
    if (plan.mp3 != Mp3::kNone) {
        // A password archive is searched for MP3 files only in the folder named by the unit id; if
        // there is none, the list stays empty and nothing is converted.
        const std::string base =
            plan.byEntries ? prepared + "/" + std::to_string(unitId) : prepared;
        std::vector<std::string> names;
        // The names are gathered before the templates are copied in, so conversion covers the
        // archive's own files and leaves the templates as they are.
        CollectMp3Files(base, names, "", plan.mp3 == Mp3::kAllDepths);
        if (plan.wordExTemplate) FileUtil::CopyFolder(WordExTemplates(runner), prepared);
        ConvertMp3Files(runner, base, names, plan.keepMp3);
    } else if (plan.wordExTemplate) {
        FileUtil::CopyFolder(WordExTemplates(runner), prepared);
    }
    // The marker must stay the last step: a folder that has it has been through unpacking and
    // conversion.
    return !plan.marker || WriteMarker(prepared, fault);
}

// Puts the prepared package in place of F (or its entries in place of F's entries).
bool Install(const Plan& plan, const std::string& prepared, std::string* fault) {
    if (!plan.byEntries) return Replace(prepared, plan.folder, fault);
    // The shared type folder is kept and only entries with the same names are replaced, so the
    // packages of other units in it survive.
    if (!MakeFolder(plan.folder, fault)) return false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tav::OsPath(prepared), ec)) {
        const std::string name = entry.path().filename().string();
        if (!Replace(prepared + "/" + name, plan.folder + "/" + name, fault)) return false;
    }
    return !ec || Fault(fault, "cannot list the unpacked package: " + ec.message());
}

}  // namespace

LibraryDescription ParseLibraryDescription(const std::string& parasExt) {
    LibraryDescription lib;
    // Empty pieces are dropped before counting, so "ListenLib,,items.xml" has two pieces and is
    // invalid. Numbers are read leniently: in "ListenLib,3,items.xml" the number is 3 and
    // thirdNumber is 0.
    const std::vector<std::string> pieces = StringUtil::Split(parasExt, ",", false);
    if (pieces.size() != 3 || !FileUtil::IsSingleComponent(pieces[0]) ||
        !FileUtil::IsSingleComponent(pieces[2]))
        return lib;
    lib.valid = true;
    lib.kind = pieces[0];
    lib.number = atoi(pieces[1].c_str());
    lib.third = pieces[2];
    lib.thirdNumber = atoi(pieces[2].c_str());
    return lib;
}

bool IsPasswordType(int32_t unitType, const std::string& parasExt) {
    return !parasExt.empty() && IsOneOf(unitType, {4, 5, 6, 22, 90, 91, 92});
}

void CollectMp3Files(const std::string& folder, std::vector<std::string>& names,
                     const std::string& prefix, bool recurse) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tav::OsPath(folder), ec)) {
        const std::string name = entry.path().filename().string();
        // Skipping links keeps the recursion inside the package and free of loops.
        if (entry.is_symlink(ec)) continue;
        if (entry.is_directory(ec)) {
            if (recurse)
                CollectMp3Files(folder + "/" + name, names,
                                prefix.empty() ? name : prefix + "/" + name, true);
        } else if (ContainsMp3(name)) {
            // With recursion, "b.mp3" in the sub-folder "a" is recorded as "a/b", to which
            // ConvertMp3Files adds the extensions again.
            const std::string stem = name.substr(0, name.size() - 4);
            names.push_back(prefix.empty() ? stem : prefix + "/" + stem);
        }
    }
}

std::string ImportPackage(TavRunner& runner, int32_t unitType, int32_t unitId,
                          const std::string& remotePath, const std::string& parasExt,
                          const std::string& archive, std::string* fault) {
    const std::string root = runner.GetAppDir() + tavnames::kFolderUnitZip + "/";
    const Plan plan = MakePlan(root, unitType, unitId, remotePath, parasExt);
    std::string result = tavnames::kStatusError;
    if (plan.unpack == Unpack::kNone) {
        Fault(fault, "no package folder for unit type " + std::to_string(unitType) +
                         " with this address and description");
    } else {
        // One import of a package folder at a time; the staging folder is this job's own.
        tavbinding::PathLock lock(plan.folder);
        const std::string parent = plan.byEntries ? plan.folder : Parent(plan.folder);
        // Staging lies under the same parent as the package folder, so Install can move the
        // content by rename instead of copying it.
        const std::string staging = Parent(plan.folder) + "/.staging-" + TavRunner::CreateUuid();
        std::string prepared;
        bool staged = MakeFolder(parent, fault) &&
                      Stage(runner, plan, unitId, archive, parasExt, staging, prepared, fault);
        bool ready = staged;
        const bool externalDubbing =
            (unitType == 41 || unitType == 42) && runner.IsExternalUnitRes();
        // This is checked on the staged content, before anything is replaced. A type 153 package
        // without the file is still installed, but it answers "1000" and its unit is not
        // registered as ready.
        if (staged && (externalDubbing || unitType == 153) &&
            !FileUtil::FileExists(prepared + "/" + kSentenceFile)) {
            result = kResultNoSentences;
            ready = false;
            Fault(fault, std::string("the package lacks its sentence data ") + kSentenceFile);
            // Without its sentence data an outside dubbing package is of no use at all.
            if (externalDubbing) {
                // Clearing the flag skips Install, and the package installed earlier is removed
                // too.
                staged = false;
                FileUtil::DeletePath(plan.folder);
            }
        }
        if (staged && Install(plan, prepared, fault)) {
            if (plan.library) {
                // The item file is read from the installed folder, so this has to follow Install.
                // If it fails, the files stay in place but the unit is not registered as ready.
                result = ImportLibrary(runner, plan.folder, parasExt);
                ready = ready && result == tavnames::kStatusOk;
                if (result != tavnames::kStatusOk)
                    Fault(fault, "the library's item file cannot be read into its table");
            } else if (result != kResultNoSentences) {
                result = tavnames::kStatusOk;
            }
            if (ready) runner.SetUnitZipFileReady(unitType, unitId);
        } else if (result != kResultNoSentences) {
            result = tavnames::kStatusError;
        }
        // When the staging folder itself became the package this finds nothing left; for type 10,
        // password types and failures it removes the remains.
        FileUtil::DeletePath(staging);
    }
    FileUtil::DeletePath(archive);
    return result;
}

bool ContainsMp3(const std::string& name) {
    return name.size() > 4 &&
           (name.find(".mp3") != std::string::npos || name.find(".MP3") != std::string::npos);
}

}  // namespace tavimport
