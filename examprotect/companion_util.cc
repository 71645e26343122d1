/*
 * Strings here are in the system code page: paths go through tav::OsPath before each file system
 * call, and results come back through Utf8ToAnsi. File system errors end in an early return,
 * false, an empty string or nullopt, so callers must test the result. JsonObject needs Parse
 * first; its readers share Find, which yields null until a parse has succeeded.
 */
#include "examprotect/companion_util.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "common/code_page.h"
#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "common/time_util.h"

namespace examprotect {

namespace fs = std::filesystem;

void ListFilesByExtension(const std::string& folder, std::vector<std::string>& paths, bool recurse,
                          const std::string& extension) {
    DIR* dir = ::opendir(tav::OsPath(folder).c_str());
    if (!dir) return;
    const std::string wanted = StringUtil::ToUpper(extension);
    // Sub-folders are collected and visited only after closedir, so a deep tree holds one
    // directory handle open at a time.
    std::vector<std::string> subFolders;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = StringUtil::Utf8ToAnsi(entry->d_name);
        if (name == "." || name == "..") continue;
        const std::string full = folder + "/" + name;
        struct stat st {};
        // stat follows symbolic links, so a link counts as what it points to; a dangling one fails
        // here and is skipped.
        if (::stat(tav::OsPath(full).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (recurse) subFolders.push_back(full);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        if (StringUtil::ToUpper(name.substr(dot)) == wanted) paths.push_back(full);
    }
    ::closedir(dir);
    for (const std::string& sub : subFolders) ListFilesByExtension(sub, paths, true, extension);
}

std::string LocalTimestamp14() {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: 2024-01-05 arrives as 124, 0, 5, hence the
    // additions below.
    TimeUtil::LocalTime(tm, static_cast<int64_t>(std::time(nullptr)));
    return TimeUtil::MakeTimestamp14(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                     tm.tm_min, tm.tm_sec);
}

int64_t UnixNow() { return static_cast<int64_t>(std::time(nullptr)); }

std::string FormatNumber(double value) {
    char text[64];
    // Large values switch to exponent form: 1234567 gives 1.23457e+06.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool IsNameFragment(const std::string& text) {
    // The explicit length 3 keeps the zero byte in the set; built from the bare literal, the
    // string would end before it. Empty text passes.
    return text.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string NameFragment(std::string text) {
    // A trail byte of a double-byte character may be 0x5C (淺 in GBK): only whole characters
    // are replaced.
    const std::array<bool, 256>& lead = tav::codepage::LeadBytes();
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A lead byte takes the next byte with it, unexamined. One at the very end has no partner
        // and is tested like a single byte.
        if (lead[c] && i + 1 < text.size()) {
            ++i;
        } else if (c == '/' || c == '\\' || c == '\0') {
            text[i] = '_';
        }
    }
    return text;
}

bool IsSingleComponent(const std::string& name) {
    // The first three tests are needed because IsNameFragment accepts empty text, "." and "..",
    // none of which holds a separator.
    return !name.empty() && name != "." && name != ".." && IsNameFragment(name);
}

std::optional<std::string> CanonicalFolder(const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    std::error_code ec;
    // canonical fails for a path that does not exist; a regular file gets past it and is turned
    // away by is_directory.
    fs::path canonical = fs::canonical(fs::path(tav::OsPath(folder)), ec);
    if (ec || !fs::is_directory(canonical, ec)) return std::nullopt;
    return StringUtil::Utf8ToAnsi(canonical.string());
}

std::optional<std::string> ConfineToFolder(const std::string& path, const std::string& folder) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::path(tav::OsPath(folder)), ec);
    // An empty base has no components, so the loop below would compare nothing and let every path
    // through.
    if (ec || base.empty()) return std::nullopt;
    const fs::path target = fs::weakly_canonical(fs::path(tav::OsPath(path)), ec);
    if (ec) return std::nullopt;
    // Component-wise prefix test: "/data/temp2" is not inside "/data/temp".
    auto b = base.begin(), t = target.begin();
    // For base "/data/temp" and target "/data/temp/a/b.db", the root, "data" and "temp" match and
    // t stops at "a", so the target is inside.
    for (; b != base.end(); ++b, ++t) {
        if (b->empty() && std::next(b) == base.end()) break;  // trailing separator of the base
        if (t == target.end() || *b != *t) return std::nullopt;
    }
    if (t == target.end()) return std::nullopt;  // the folder itself is not a file inside it
    return StringUtil::Utf8ToAnsi(target.string());
}

bool CopyFileReplace(const std::string& source, const std::string& target) {
    std::error_code ec;
    fs::copy_file(fs::path(tav::OsPath(source)), fs::path(tav::OsPath(target)),
                  fs::copy_options::overwrite_existing, ec);
    return !ec;
}

std::string ExecutablePath() {
    std::error_code ec;
    // The kernel keeps this link, so the result depends on neither argv[0] nor the working
    // directory.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : StringUtil::Utf8ToAnsi(self.string());
}

bool JsonObject::Parse(const std::string& text) {
    tavjson::Parse(doc_, text.c_str(), text.size());
    // Valid JSON whose top level is an array or a number is refused too.
    ok_ = !doc_.HasParseError() && doc_.IsObject();
    return ok_;
}

const rapidjson::Value* JsonObject::Find(const char* key) const {
    // FindMember may only be called on an object, which ok_ guarantees. The pointer returned
    // belongs to doc_ and must not be kept across another Parse.
    if (!ok_) return nullptr;
    auto it = doc_.FindMember(key);
    return it == doc_.MemberEnd() ? nullptr : &it->value;
}

bool JsonObject::Has(const char* key) const { return Find(key) != nullptr; }

int64_t JsonObject::GetInt(const char* key, int64_t fallback) const {
    const rapidjson::Value* v = Find(key);
    if (!v) return fallback;
    if (v->IsInt64()) return v->GetInt64();
    if (v->IsUint64()) return static_cast<int64_t>(v->GetUint64());
    // A number written with a fraction is still a number: cut like a C conversion.
    if (v->IsDouble()) {
        const double d = v->GetDouble();
        // Converting a double outside the int64_t range is undefined, so the limits sit just
        // within 2^63. 85.9 gives 85, -85.9 gives -85, and 1e19 gives the fallback.
        if (d >= -9.2e18 && d <= 9.2e18) return static_cast<int64_t>(d);
    }
    return fallback;
}

double JsonObject::GetDouble(const char* key, double fallback) const {
    const rapidjson::Value* v = Find(key);
    return v && v->IsNumber() ? v->GetDouble() : fallback;
}

std::string JsonObject::GetString(const char* key, const std::string& fallback) const {
    const rapidjson::Value* v = Find(key);
    // Copying by length keeps text after an embedded zero character.
    return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : fallback;
}

bool JsonObject::IsInt(const char* key) const {
    const rapidjson::Value* v = Find(key);
    // 85.0 is held as a double, so this is false for it although GetInt returns 85.
    return v && (v->IsInt64() || v->IsUint64());
}

bool JsonObject::IsString(const char* key) const {
    const rapidjson::Value* v = Find(key);
    return v && v->IsString();
}

bool JsonObject::GetBool(const char* key, bool fallback) const {
    const rapidjson::Value* v = Find(key);
    // Only true and false count; the number 1 gives the fallback.
    return v && v->IsBool() ? v->GetBool() : fallback;
}

}  // namespace examprotect
