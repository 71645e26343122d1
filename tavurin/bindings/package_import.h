#pragma once
// Turning a downloaded unit package into its folder under "unit_zip_dl", and the library
// packages and item files into the item-bank tables of sys.db.
//
// A package is unpacked into a staging folder beside its destination; MP3 files are converted
// to WAV there and the marker "__tav__" is written last, and only then does the staged folder
// replace the old one. A failed or interrupted import therefore leaves the previous package
// as it was and never a folder that looks complete.
#include <cstdint>
#include <string>
#include <vector>

class TavRunner;

namespace tavimport {

inline constexpr char kSentenceFile[] = "allSen.dat";
// The package lacks its sentence data; answered before a final "TAV_ERROR".
inline constexpr char kResultNoSentences[] = "1000";

// The three pieces of a library description "kind,number,file" (empty pieces dropped); valid
// only with exactly three pieces whose kind and file name are plain names.
struct LibraryDescription {
    bool valid = false;
    std::string kind;
    int number = 0;       // second piece read like atoi
    std::string third;    // third piece as text
    int thirdNumber = 0;  // third piece read like atoi
};
LibraryDescription ParseLibraryDescription(const std::string& parasExt);

// True for the unit types whose package is an encrypted archive when a password is given.
bool IsPasswordType(int32_t unitType, const std::string& parasExt);

// The name is longer than four characters and holds ".mp3" or ".MP3".
bool ContainsMp3(const std::string& name);

// Appends the relative names, without ".mp3", of the MP3 files in `folder` (and, with
// `recurse`, its sub-folders, their names joined with "/").
void CollectMp3Files(const std::string& folder, std::vector<std::string>& names,
                     const std::string& prefix, bool recurse);

// Imports the archive of a package download (unit id 0 or above) and returns the result word:
// "TAV_OK", "TAV_ERROR" or "1000". The archive is deleted in every case. Registers the unit
// as ready after a successful import; a package without a single file is not imported.
// Given `fault`, any other result puts there why, in words (nothing is logged here).
std::string ImportPackage(TavRunner& runner, int32_t unitType, int32_t unitId,
                          const std::string& remotePath, const std::string& parasExt,
                          const std::string& archive, std::string* fault = nullptr);

// Reads a whole library's item file (in the imported package folder) into its item table,
// replacing the library's earlier rows in one transaction, then marks the catalogue row up to
// date. "TAV_OK" or "TAV_ERROR".
std::string ImportLibrary(TavRunner& runner, const std::string& packageFolder,
                          const std::string& parasExt);

// After a single item file of a library was downloaded (unit type 31 text, 32 audio; unit id
// the negated row id): marks the row's content as present (audio first converted to WAV and
// the MP3 deleted).
void RefreshLibraryItem(TavRunner& runner, int32_t unitType, int32_t unitId,
                        const std::string& downloaded, const std::string& parasExt);

}  // namespace tavimport
