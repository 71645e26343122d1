/*
 * Maps a URL path to a file that may be served and picks its MIME type. ResolveWebAppFile decodes
 * the path, splits it into segments, checks them against the folder list and the private endings,
 * and last compares the canonical paths on disk. GetMimeTypeForUrl tries the extension, then the
 * content through one libmagic cookie shared by the process, and falls back to HTML.
 */
#include "tavurin/bridge/web_app_files.h"

#include <curl/curl.h>
#include <magic.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "platform/browser/resource.h"

namespace tav::bridge {

namespace {

std::string ToLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Files that hold the program's own state never leave it, whatever folder they lie in.
bool IsPrivateFile(const std::string& name) {
    static const char* const kTails[] = {".db",     ".db-journal", ".db-wal", ".db-shm",
                                         ".sqlite", ".log",        ".ini"};
    // Only the end of the name counts, in upper or lower case: "Users.DB" is private,
    // "users.db.txt" is not.
    std::string lower = ToLower(name);
    return std::any_of(std::begin(kTails), std::end(kTails),
                       [&](const char* t) { return EndsWith(lower, t); });
}

// libmagic is not thread-safe: one cookie behind a lock, opened on first use.
class MagicDatabase {
  public:
    // The text from magic_file belongs to the cookie and may change with the next call, so it is
    // copied while the lock is held. Without a database, or on an error, the answer is "".
    std::string TypeOf(const std::string& os_path) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!opened_) Open();
        if (!cookie_) return {};
        const char* type = magic_file(cookie_, os_path.c_str());
        return type ? type : "";
    }
    ~MagicDatabase() {
        if (cookie_) magic_close(cookie_);
    }

  private:
    void Open() {
        // Set before the attempt, so that a failed opening is not repeated for each file.
        opened_ = true;
        cookie_ = magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR);
        if (!cookie_) return;
        std::string own = OsPath(ReadOnlyFile(InstallDir(), "magic.mgc"));
        struct stat st {};
        bool loaded = ::stat(own.c_str(), &st) == 0 && magic_load(cookie_, own.c_str()) == 0;
        // libmagic's default database is the fallback; if that fails too, cookie_ stays null and
        // no content is examined.
        if (!loaded && magic_load(cookie_, nullptr) != 0) {
            magic_close(cookie_);
            cookie_ = nullptr;
        }
    }
    std::mutex mutex_;
    bool opened_ = false;
    magic_t cookie_ = nullptr;
};

MagicDatabase& Magic() {
    static MagicDatabase db;
    return db;
}

}  // namespace

const std::vector<std::string>& ServedFolders() {
    static const std::vector<std::string> folders{"web",        "unit_zip_dl", "film_wav_dl",
                                                  "temp",       "task_wav_up", "activity_img_dl",
                                                  "if_cache_dl"};
    return folders;
}

std::string PercentDecode(const std::string& text) {
    int length = 0;
    char* decoded =
        curl_easy_unescape(nullptr, text.c_str(), static_cast<int>(text.size()), &length);
    if (!decoded) return {};
    // The length comes from curl, not from a terminator, so a decoded %00 stays in the result and
    // ResolveWebAppFile can find it.
    std::string out(decoded, static_cast<std::size_t>(length));
    curl_free(decoded);
    return out;
}

std::optional<WebAppFile> ResolveWebAppFile(const std::string& root, const std::string& url_path,
                                            const std::string& front_end) {
    if (root.empty() || url_path.empty()) return std::nullopt;
    // Decoding happens once and before the split, so "%2e%2e" is seen as ".." and an encoded slash
    // separates segments.
    const std::string decoded = PercentDecode(url_path);
    if (decoded.find('\0') != std::string::npos) return std::nullopt;

    std::vector<std::string> segments;
    std::size_t start = 0;
    // "/web/a%20b.html" gives the segments "web" and "a b.html". Empty and "." segments are
    // dropped, so "/web/" leaves just one and is refused below.
    while (start <= decoded.size()) {
        std::size_t end = decoded.find_first_of("/\\", start);
        if (end == std::string::npos) end = decoded.size();
        std::string segment = decoded.substr(start, end - start);
        if (segment == "..") return std::nullopt;
        if (!segment.empty() && segment != ".") segments.push_back(std::move(segment));
        start = end + 1;
    }
    if (segments.size() < 2) return std::nullopt;
    const auto& served = ServedFolders();
    if (std::find(served.begin(), served.end(), segments.front()) == served.end())
        return std::nullopt;
    if (IsPrivateFile(segments.back())) return std::nullopt;

    // Browsers send paths as UTF-8; the program names files in its code page.
    const bool own_front_end = segments.front() == "web" && !front_end.empty();
    // front_end already names the web folder itself, so it replaces the first segment; the loop
    // below therefore starts at 1.
    const std::string base = own_front_end ? front_end : root + segments.front() + "/";
    std::string relative;
    for (std::size_t i = 1; i < segments.size(); ++i)
        relative += (relative.empty() ? "" : "/") + segments[i];
    WebAppFile file;
    file.path = base + StringUtil::Utf8ToAnsi(relative);
    file.os_path = OsPath(file.path);

    std::error_code ec;
    namespace fs = std::filesystem;
    // canonical() resolves links and fails for a path that does not exist, so a missing folder or
    // file yields no result.
    const fs::path folder = fs::canonical(fs::path(OsPath(base)), ec);
    if (ec) return std::nullopt;
    const fs::path target = fs::canonical(fs::path(file.os_path), ec);
    if (ec || !fs::is_regular_file(target, ec)) return std::nullopt;
    // A link inside a served folder must not lead out of it.
    auto [folder_end, target_it] =
        std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    // Whole path components are compared: "/app/web2/x" is outside "/app/web", though its text
    // begins with it.
    if (folder_end != folder.end()) return std::nullopt;
    return file;
}

std::string StripQueryAndFragment(const std::string& url) {
    std::size_t cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

std::string GetMimeTypeForUrl(const std::string& url, const std::string& os_path) {
    const std::string stripped = StripQueryAndFragment(url);
    std::size_t dot = stripped.rfind('.');
    std::size_t slash = stripped.rfind('/');
    // A dot before the last slash belongs to a folder: "/web/v1.2/readme" has no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string type = tav::browser::GetMimeType(stripped.substr(dot + 1));
        if (!type.empty()) return type;
    }
    // Content decides only for what is plainly not text (pictures, audio, video without an
    // extension); text of any kind keeps the front end's default of an HTML page.
    if (!os_path.empty()) {
        std::string sniffed = Magic().TypeOf(os_path);
        // libmagic reports inode/x-empty for an empty file and application/octet-stream for data
        // it does not recognise; neither names a usable type, so both end as text/html.
        if (!sniffed.empty() && sniffed.rfind("inode/", 0) != 0 && sniffed.rfind("text/", 0) != 0 &&
            sniffed != "application/octet-stream")
            return sniffed;
    }
    return "text/html";
}

}  // namespace tav::bridge
