/*
 * Finds the desktop program registered for a scheme and refuses web browsers. FindSchemeHandler
 * checks the scheme, runs xdg-mime through RunProcess, takes the entry name from its output, lets
 * FindDesktopEntry search the data folders for the file, and reads that file's text to rule out
 * hidden entries and browsers. Each step that fails returns at once with its reason in `refusal`.
 * No state is kept between calls, so each lookup starts a process and reads the environment and
 * files afresh.
 */
#include "platform/process/desktop_schemes.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "common/settings/program_settings.h"
#include "platform/process/child_process.h"

namespace tav {

namespace {

// How long the desktop's lookup may take (a shell script that reads a few files).
constexpr std::chrono::milliseconds kLookupLimit{5000};
// A desktop entry is a small text; anything longer is not read as one.
constexpr std::size_t kMaxEntryBytes = 256 * 1024;

// The scheme becomes part of an argument and of the refusal texts. "tav" and "web+x" pass; "Tav",
// "1a" and "" do not, since capitals are not folded here.
bool PlainScheme(const std::string& scheme) {
    if (scheme.empty() || scheme.size() > 64 || scheme[0] < 'a' || scheme[0] > 'z') return false;
    for (char c : scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

// A desktop entry's name: a plain file name ending in ".desktop".
bool PlainEntryName(const std::string& entry) {
    // The name is appended to folder paths, so it may hold no slash. Refusing a leading dot also
    // matters for the nested form: "..-x.desktop" would otherwise become "../x.desktop". The
    // length is tested first, so the subtraction in compare cannot wrap.
    const std::string suffix = ".desktop";
    if (entry.size() <= suffix.size() || entry.size() > 255 || entry[0] == '.' ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // As unsigned char, bytes from 0x80 up count as large values, so names in UTF-8 pass; as
    // signed char they would be negative and refused as control characters.
    for (unsigned char c : entry)
        if (c <= 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

// Drops empty parts: "a;;b;" gives "a" and "b". Callers may therefore look at the first character
// of a part without a check.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(by, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Removing "\r" as well lets EntryValue read files with Windows line ends.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The data folders in the desktop's order.
std::vector<std::string> DataFolders() {
    std::vector<std::string> folders;
    const char* data_home = SystemVariable("XDG_DATA_HOME");
    const char* home = SystemVariable("HOME");
    // Relative values are ignored. HOME counts only when XDG_DATA_HOME gives no absolute path, so
    // at most one personal folder comes first.
    if (data_home && *data_home == '/')
        folders.push_back(data_home);
    else if (home && *home == '/')
        folders.push_back(std::string(home) + "/.local/share");
    const char* dirs = SystemVariable("XDG_DATA_DIRS");
    const std::string system = dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/";
    for (const std::string& folder : Split(system, ':'))
        if (folder[0] == '/') folders.push_back(folder);
    return folders;
}

// Decided by reading and not by file type: the file must open and yield a first byte. An empty or
// unreadable one counts as absent, and the search moves on.
bool IsRegularFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in.good() && in.peek() != std::ifstream::traits_type::eof();
}

// The [Desktop Entry] group's value of `key` ("" when it has none).
std::string EntryValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    bool in_entry = false;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        // The first "=" divides the line, so "Exec=play --mode=x" has the value "play --mode=x".
        // Keys must match whole: "Name[de]" is not "Name". The first match wins, and keys in other
        // groups are skipped.
        const std::size_t equals = line.find('=');
        if (in_entry && equals != std::string::npos && Trim(line.substr(0, equals)) == key)
            return Trim(line.substr(equals + 1));
    }
    return "";
}

}  // namespace

std::string FindDesktopEntry(const std::string& entry) {
    if (!PlainEntryName(entry)) return "";
    // The first folder with a match wins, so a user's own entry takes precedence over the system's
    // entry of the same name.
    for (const std::string& folder : DataFolders()) {
        const std::string applications =
            folder + (folder.back() == '/' ? "" : "/") + "applications/";
        if (IsRegularFile(applications + entry)) return applications + entry;
        // "vendor-name.desktop" as "vendor/name.desktop".
        for (std::size_t dash = entry.find('-'); dash != std::string::npos;
             dash = entry.find('-', dash + 1)) {
            // One dash is replaced at a time: "a-b-c.desktop" is tried as "a/b-c.desktop", then as
            // "a-b/c.desktop", never as "a/b/c.desktop".
            const std::string nested =
                applications + entry.substr(0, dash) + "/" + entry.substr(dash + 1);
            if (IsRegularFile(nested)) return nested;
        }
    }
    return "";
}

bool IsWebBrowserEntry(const std::string& text) {
    for (const std::string& category : Split(EntryValue(text, "Categories"), ';'))
        if (Trim(category) == "WebBrowser") return true;
    // Looked at as well because an entry may open web pages without naming the WebBrowser
    // category.
    for (const std::string& type : Split(EntryValue(text, "MimeType"), ';')) {
        const std::string t = Trim(type);
        if (t == "x-scheme-handler/http" || t == "x-scheme-handler/https" || t == "text/html" ||
            t == "application/xhtml+xml")
            return true;
    }
    return false;
}

SchemeHandler FindSchemeHandler(const std::string& scheme) {
    SchemeHandler handler;
    if (!PlainScheme(scheme)) {
        handler.refusal = "no plain scheme";
        return handler;
    }
    ProcessOptions options;
    options.argv = {"xdg-mime", "query", "default", "x-scheme-handler/" + scheme};
    options.searchPath = true;
    options.timeout = kLookupLimit;
    options.maxOutputBytes = 64 * 1024;
    const ProcessResult result = RunProcess(options);
    if (!result.started) {
        handler.refusal = "the desktop's xdg-mime is not there";
        return handler;
    }
    // Succeeded() is also false after the time-out, so a lookup that hangs ends here after five
    // seconds.
    if (!result.Succeeded()) {
        handler.refusal = "the desktop's xdg-mime failed";
        return handler;
    }
    // Only the first line counts. Without a line break find gives npos, and substr then takes the
    // whole output.
    const std::string entry = Trim(result.out.substr(0, result.out.find('\n')));
    if (entry.empty()) {
        handler.refusal = "no program of the desktop is associated with " + scheme + ": addresses";
        return handler;
    }
    const std::string path = FindDesktopEntry(entry);
    if (path.empty()) {
        // The name came from another program's output, so it is quoted only when it is plain;
        // otherwise the text says "named" in its place.
        handler.refusal = "the desktop entry " + (PlainEntryName(entry) ? entry : "named") +
                          " that is associated with " + scheme + ": addresses is not there";
        return handler;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(kMaxEntryBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early, but gcount still tells the bytes read:
    // 900 bytes shrink the text to 900, without trailing zeros.
    text.resize(static_cast<std::size_t>(in.gcount()));
    // In the desktop entry standard, Hidden=true means the entry is to be treated as deleted.
    if (EntryValue(text, "Hidden") == "true") {
        handler.refusal = "the desktop entry " + entry + " is hidden";
        return handler;
    }
    if (IsWebBrowserEntry(text)) {
        handler.refusal = "the program associated with " + scheme + ": addresses (" + entry +
                          ") is a web browser";
        return handler;
    }
    // Set only after all checks have passed, so an empty `entry` reliably marks a refusal.
    handler.entry = entry;
    handler.path = path;
    return handler;
}

}  // namespace tav
