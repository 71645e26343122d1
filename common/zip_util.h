#pragma once
// Unpacking of the zip packages the client downloads (unit and exam packages).
//
// Paths are narrow texts in the system code page; the destination folder must exist.
// Results: 0 success, -1 failure. A failure stops at once; entries written before it stay.
// An archive of more entries than a package holds fails before anything is written; one whose
// files together grow beyond a bound set by the archive's size fails when they reach it
// (common/transfer_limits.h).
// Entries whose names would lead outside the destination (absolute names, drive letters,
// ".." components with either separator) and symbolic-link entries fail the extraction.
#include <string>

class ZipUtil {
  public:
    // Every entry, folders kept.
    static int UnzipToFolder(const std::string& archive, const std::string& destination);
    // As UnzipToFolder, every file entry opened with `password`.
    static int UnzipToFolderWithPassword(const std::string& archive, const std::string& destination,
                                         const std::string& password);
    // File entries only, each written directly into the destination under its bare name;
    // same names from different folders overwrite each other in archive order.
    static int UnzipFlatToFolder(const std::string& archive, const std::string& destination);
    // Creates destination + "/" + each prefix of `entryName` that ends with "/"; errors are
    // ignored. Returns 0.
    static int CreateEntryFolders(const std::string& entryName, const std::string& destination);

    // True when `entryName` stays inside the folder it is extracted to.
    static bool IsSafeEntryName(const std::string& entryName);
};
