#pragma once
// File and folder helpers for the program folder, unit packages, recordings and caches.
//
// Paths are narrow texts in the system code page, as everywhere in the program; both "\"
// and "/" separate folders. Nothing here keeps state, throws or logs: every failure shows
// in the result. Any thread may call these.
#include <cstdint>
#include <string>
#include <vector>

namespace tav {

// The operating system's form of a narrow path: converted from the system code page to
// UTF-8, with "\" turned into "/" (stored rows carry Windows separators). The conversion
// comes first because a GBK trail byte may equal "\".
std::string OsPath(const std::string& narrow);

}  // namespace tav

class FileUtil {
  public:
    // The path exists and is a folder.
    // True for a name that is exactly one path component: not empty, not "." or "..", and
    // without "/", "\\" or NUL, so joining it to a folder cannot lead out of that folder.
    static bool IsSingleComponent(const std::string& name);
    static bool IsDirectory(const std::string& path);
    // The path exists (file or folder).
    static bool FileExists(const std::string& path);
    // Creates every missing level; true when the path is a folder afterwards. Levels made
    // before a failure stay.
    static bool CreateDirectories(const std::string& path);
    // Size in bytes; 0 when the path cannot be examined or is a folder.
    static uint64_t GetFileSize(const std::string& path);
    // Deletes a file, or a folder with everything in it, permanently. 0 on success, else an
    // errno value (ENOENT for a missing path).
    static int DeletePath(const std::string& path);
    // Copies the files of `source` into `destination` (overwriting) and recurses into
    // sub-folders whose name does not begin with "."; the destination level is created when
    // missing. 0 when the source cannot be listed, else 1; single failures are not reported.
    static int CopyFolder(const std::string& source, const std::string& destination);
    // Deletes the files (never folders) of `folder` whose names match `pattern` ("*" and "?"
    // wildcards, "*.*" for every file, letters compared without case). True when at least one
    // matched and every deletion succeeded; the others are still deleted after a failure.
    static bool DeleteFiles(const std::string& folder, const std::string& pattern);
    // Appends the full path and the bare name of every file (not folder) directly in
    // `folder`, in the order the file system lists them. The vectors are not cleared.
    static void ListFiles(std::string folder, std::vector<std::string>& paths,
                          std::vector<std::string>& names);
    // Appends the file's bytes to `text` unchanged. False when it cannot be opened or read.
    static bool ReadFileToString(std::string path, std::string& text);
    // The first two bytes are those of a BMP, JPEG, GIF or PNG file.
    static bool IsImageFile(std::string path);
    // Whole seconds of an audio file that libsndfile reads (frames / rate, the remainder
    // dropped); 0 when the file is missing or unreadable.
    static double GetAudioDuration(const std::string& path);

    // The wildcard rule of DeleteFiles, for callers that list folders themselves.
    static bool MatchesPattern(const std::string& name, const std::string& pattern);
};
