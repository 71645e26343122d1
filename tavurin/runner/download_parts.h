#pragma once
// The temporary files of downloads: a download writes "<target>.<uuid>.part" beside its target
// and renames it to the target only once complete. One the program could not finish (killed,
// powered off) is removed at the next start.
#include <string>

namespace tavdownload {

// A new temporary name for a download of `target`.
std::string PartPathFor(const std::string& target);

// True for a file name of that form ("<anything>.<uuid>.part").
bool IsPartName(const std::string& name);

// Removes every such file from the folders downloads write to outside temp/ (packages, films'
// audio, pictures, the interface cache), at any depth; links are not followed. The browser
// process calls it at start, before any download can run.
void RemoveUnfinishedDownloads(const std::string& appDir);

}  // namespace tavdownload
