#pragma once
// Small helpers of the companion: listing files by extension, local time stamps,
// number texts, checks of names and paths that arrive in messages, and JSON reading.
#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace examprotect {

// Appends the full paths (folder + "/" + name) of the files of `folder` whose extension (the
// name from its last ".", dot included) equals `extension` without regard to case; with
// `recurse` sub-folders are listed too. A folder that cannot be listed adds nothing.
void ListFilesByExtension(const std::string& folder, std::vector<std::string>& paths, bool recurse,
                          const std::string& extension);

// The local time as 14 digits (yyyyMMddHHmmss).
std::string LocalTimestamp14();
// Seconds since 1970.
int64_t UnixNow();

// A double in the shortest general form with at most six significant digits: 85.5, 100,
// 66.6667, 0.333333.
std::string FormatNumber(double value);

// True for a non-empty name that can stand as one path component: no "/", "\" or zero byte
// and neither "." nor "..".
bool IsSingleComponent(const std::string& name);
// A text that may become part of a file name: no "/", "\" or zero byte.
bool IsNameFragment(const std::string& text);
// The text (system code page) with every "/", backslash and NUL character replaced by "_": a
// part of a file name that stays in its folder. Double-byte characters stay whole.
std::string NameFragment(std::string text);

// The canonical form of `path` (narrow, system code page) when it lies inside `folder`
// (itself made canonical first); nullopt otherwise. The path need not exist, but its
// existing part decides where it leads (symbolic links are followed).
std::optional<std::string> ConfineToFolder(const std::string& path, const std::string& folder);
// The canonical form of an existing folder; nullopt when it is not one.
std::optional<std::string> CanonicalFolder(const std::string& folder);

// Copies a file, replacing the target; false when it cannot be done.
bool CopyFileReplace(const std::string& source, const std::string& target);

// The full path of the running executable.
std::string ExecutablePath();

// Reading of message and reply objects. Missing keys and values of another type give the
// fallback.
class JsonObject {
  public:
    // True when the text parses as a JSON object.
    bool Parse(const std::string& text);
    bool Has(const char* key) const;
    int64_t GetInt(const char* key, int64_t fallback = 0) const;
    // Any JSON number.
    double GetDouble(const char* key, double fallback = 0) const;
    std::string GetString(const char* key, const std::string& fallback = std::string()) const;
    // Present and an integer.
    bool IsInt(const char* key) const;
    bool IsString(const char* key) const;
    bool GetBool(const char* key, bool fallback = false) const;

  private:
    const rapidjson::Value* Find(const char* key) const;
    rapidjson::Document doc_;
    bool ok_ = false;
};

}  // namespace examprotect
