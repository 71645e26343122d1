#pragma once
// Unpacking of the zip packages the client downloads (unit and exam packages).
//
// Paths are narrow texts in the system code page; the destination folder must exist.
// Results: 0 success, -1 failure. A failure stops at once; entries written before it stay.
// Given `fault`, a failure puts there what went wrong, in words (the archive's fault, or the
// disk's with the system's error text); nothing is logged here.
// Every valid archive is read: with an archive comment of any length (up to 65,535 bytes),
// zip64 records, data descriptors, and none at all (an archive without entries unpacks to
// nothing and succeeds; `files`, when given, receives the number of files written).
// An archive of more entries than a package holds fails before anything is written; one whose
// files together grow beyond a bound set by the archive's size fails when they reach it
// (common/transfer_limits.h).
// Entries whose names would lead outside the destination (absolute names, drive letters,
// ".." components with either separator) and symbolic-link entries fail the extraction.
#include <string>

class ZipUtil {
  public:
    // Every entry, folders kept.
    static int UnzipToFolder(const std::string& archive, const std::string& destination,
                             std::string* fault = nullptr, int* files = nullptr);
    // As UnzipToFolder, every file entry opened with `password`.
    static int UnzipToFolderWithPassword(const std::string& archive, const std::string& destination,
                                         const std::string& password, std::string* fault = nullptr,
                                         int* files = nullptr);
    // File entries only, each written directly into the destination under its bare name;
    // same names from different folders overwrite each other in archive order.
    static int UnzipFlatToFolder(const std::string& archive, const std::string& destination,
                                 std::string* fault = nullptr, int* files = nullptr);
    // Creates destination + "/" + each prefix of `entryName` that ends with "/"; errors are
    // ignored. Returns 0.
    static int CreateEntryFolders(const std::string& entryName, const std::string& destination);

    // True when `entryName` stays inside the folder it is extracted to.
    static bool IsSafeEntryName(const std::string& entryName);
};
