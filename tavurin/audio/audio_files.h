#pragma once
// Small file and name helpers shared by the audio units. Paths are narrow text in the system
// code page, as everywhere in the program; they become operating-system paths only here.
#include <filesystem>
#include <string>

namespace tavurin::audio {

// The operating-system form of a path held in the system code page.
std::filesystem::path OsPath(const std::string& path);

bool FileExists(const std::string& path);   // a file or a folder
bool IsDirectory(const std::string& path);  // an existing folder
// Deletes a file (not a folder); quietly does nothing when it is missing.
void DeleteFile(const std::string& path);

// The text after the last "." of the file-name part ("" when it has none).
std::string FileExtension(const std::string& path);

}  // namespace tavurin::audio
