/*
 * Gathers the program's settings from files and TAV_ environment variables into one
 * ProgramSettings. The table of SettingKeys ties each key and variable to a member, and loading,
 * serializing and parsing all go through it. LoadSettings applies the files in order, then the
 * environment, so a later source overrides an earlier one; problems become notices and do not stop
 * the load. Settings loads on first use and then hands out the current object through an atomic
 * pointer, which InstallSettings and ReloadSettings replace under a mutex.
 */
#include "common/settings/program_settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "common/settings/settings_file.h"

extern char** environ;

// The install folders (the build sets them from its own): the programs' folder below the
// installation's prefix, and the folder of the system's configuration, below the prefix or
// absolute.
#ifndef TAV_INSTALL_PROGRAM_DIR
#define TAV_INSTALL_PROGRAM_DIR "lib/tavclientedu"
#endif
#ifndef TAV_INSTALL_SYSCONFDIR
#define TAV_INSTALL_SYSCONFDIR "etc"
#endif

namespace tav {

namespace {

using P = ProgramSettings;
constexpr unsigned kSecret = SettingKey::kSecret;
constexpr unsigned kEnvOnly = SettingKey::kEnvironmentOnly;
constexpr unsigned kFolder = SettingKey::kFolderAddress;

// The mark the install step puts beside the installed programs (see app_paths.cc).
constexpr char kInstalledMark[] = "tavclientedu.installed";
constexpr char kFileName[] = "settings.ini";
// A settings file is a page of text; anything larger is no settings file.
constexpr off_t kMaxFileSize = 1 << 20;

// The result keeps its closing "/", so callers append a file name directly. It is empty when the
// link cannot be read.
std::string InstallFolder() {
    char buffer[4096];
    // readlink writes no closing NUL; the returned count gives the length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

// The mask drops the file type and keeps the permission and special bits: 0100644 becomes "0644".
std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Reads one file into `text`; false when it is missing (nothing to say) or cannot be read
// (a notice says why).
bool ReadFile(const std::string& path, std::string* text, struct stat* found,
              std::vector<std::string>* notices) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; both kinds are refused below as not plain files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        // ENOTDIR means that a part of the path is no folder, so the file is as absent as with
        // ENOENT.
        if (err != ENOENT && err != ENOTDIR)
            notices->push_back("settings file " + path + " cannot be read (" + std::strerror(err) +
                               "); its settings are not used");
        return false;
    }
    struct stat st {};
    std::string reason;
    // Asks about the open descriptor, not the path, so the file examined is the one that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        reason = "not a plain file";
    else if (st.st_size > kMaxFileSize)
        reason = "larger than 1 MiB";
    text->clear();
    // A reason found by the checks above skips reading altogether; one found inside ends it. End
    // of file leaves the reason empty.
    while (reason.empty()) {
        char buffer[8192];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) reason = std::strerror(errno);
        if (n <= 0) break;
        text->append(buffer, static_cast<size_t>(n));
        // The size is checked again because the file may grow after fstat. Exactly 1048576 bytes
        // still pass.
        if (text->size() > static_cast<size_t>(kMaxFileSize)) reason = "larger than 1 MiB";
    }
    ::close(fd);
    // On this way out `text` may hold part of the file and `found` is untouched, so the caller
    // must use neither.
    if (!reason.empty()) {
        notices->push_back("settings file " + path + " cannot be read (" + reason +
                           "); its settings are not used");
        return false;
    }
    *found = st;
    return true;
}

// The pointer leads into the static table and stays valid; null means an unknown key. The section
// plays no part in the search, so keys must be unique across all sections.
const SettingKey* FindByKey(const std::string& key) {
    for (const SettingKey& k : SettingKeys())
        if (key == k.key) return &k;
    return nullptr;
}

const SettingKey* FindByVariable(const std::string& name) {
    for (const SettingKey& k : SettingKeys())
        if (name == k.variable) return &k;
    return nullptr;
}

// Lays one file over what `out` already holds: members the file does not name keep their value
// from earlier files. Entries with an unknown or environment-only key are reported and skipped,
// while a wrong section or a repeated key is reported and the value still taken.
void ApplyFile(const std::string& path, const std::string& text, const struct stat& st,
               LoadedSettings* out) {
    const mode_t mode = st.st_mode;
    const SettingsFileText parsed = ParseSettingsText(text, path);
    out->notices.insert(out->notices.end(), parsed.problems.begin(), parsed.problems.end());
    std::map<std::string, int> seen;
    bool secretShown = false;
    for (const SettingsFileEntry& entry : parsed.entries) {
        const std::string where = path + ":" + std::to_string(entry.line) + ": ";
        const SettingKey* key = FindByKey(entry.key);
        if (!key) {
            out->notices.push_back(where + "unknown key \"" + entry.key + "\"; it is left out");
            continue;
        }
        if (key->flags & kEnvOnly) {
            out->notices.push_back(where + "\"" + entry.key +
                                   "\" is set in the environment only (" + key->variable +
                                   "); it is left out");
            continue;
        }
        if (entry.section != key->section)
            out->notices.push_back(where + "\"" + entry.key + "\" belongs in [" + key->section +
                                   "]" +
                                   (entry.section.empty() ? "" : ", not [" + entry.section + "]") +
                                   "; it is taken all the same");
        // `seen` lives for one file only, so a user file that overrides a system file causes no
        // notice here.
        if (auto it = seen.find(entry.key); it != seen.end())
            out->notices.push_back(where + "\"" + entry.key + "\" is set again (first on line " +
                                   std::to_string(it->second) + "); the later value is taken");
        seen[entry.key] = entry.line;
        // The table's pointer to member picks the field, so no code per setting is needed. An
        // entry with an empty value overwrites too.
        out->settings.*(key->field) = entry.value;
        // Only the read bit for others counts: mode 0644 is reported, 0640 is not. The notice
        // appears once for a file and names the key, not its value.
        if ((key->flags & kSecret) && !entry.value.empty() && (mode & S_IROTH) && !secretShown) {
            secretShown = true;
            out->notices.push_back("settings file " + path + " holds the secret \"" + entry.key +
                                   "\" and every user of this machine may read it (mode " +
                                   ModeText(mode) + "); " +
                                   SecretFileAdvice(path, st.st_uid, ::geteuid()));
        }
    }
}

// Guards additions to Store and changes of g_current. Readers of a pointer already set do not take
// it.
std::mutex g_mutex;
std::atomic<const ProgramSettings*> g_current{nullptr};

// Every object ever installed stays alive: a thread may still hold a reference to an older one.
std::deque<ProgramSettings>& Store() {
    // A deque, because adding at its end leaves references to the older elements valid, where a
    // vector could move them. It is deliberately not destroyed, so references also hold while
    // statics are torn down at exit. Add to it only with g_mutex held.
    static auto* store = new std::deque<ProgramSettings>();
    return *store;
}

}  // namespace

// A new setting needs a member and one row here; files, environment and serialized text then
// accept it. kFolder rows get a closing "/" in LoadSettings, kSecret rows the check of the file
// mode, and kEnvOnly rows are refused in files. Row order is also the order of the serialized
// text.
const std::vector<SettingKey>& SettingKeys() {
    static const std::vector<SettingKey> keys = {
        {"program", "home", "TAV_HOME", &P::home, 0},
        {"program", "codepage", "TAV_CODEPAGE", &P::codepage, 0},
        {"program", "runtime_dir", "TAV_RUNTIME_DIR", &P::runtime_dir, 0},
        {"program", "start_companion", "TAV_START_COMPANION", &P::start_companion, 0},
        {"program", "chromium", "TAV_CHROMIUM", &P::chromium, 0},
        {"program", "company_name", "TAV_COMPANY_NAME", &P::company_name, 0},
        {"program", "debug_switch_chord", "TAV_DEBUG_SWITCH_CHORD", &P::debug_switch_chord, 0},
        {"program", "verify_chord", "TAV_VERIFY_CHORD", &P::verify_chord, 0},
        {"program", "browser_hosts", "TAV_BROWSER_HOSTS", &P::browser_hosts, 0},
        {"program", "operator_login_host", "TAV_OPERATOR_LOGIN_HOST", &P::operator_login_host, 0},
        {"servers", "server_base_url", "TAV_SERVER_BASE_URL", &P::server_base_url, kFolder},
        {"servers", "web_base_url", "TAV_WEB_BASE_URL", &P::web_base_url, kFolder},
        {"servers", "h5_login_site", "TAV_H5_LOGIN_SITE", &P::h5_login_site, 0},
        {"servers", "exam_result_url", "TAV_EXAM_RESULT_URL", &P::exam_result_url, kFolder},
        {"servers", "study_log_url", "TAV_STUDY_LOG_URL", &P::study_log_url, kFolder},
        {"servers", "activity_url", "TAV_ACTIVITY_URL", &P::activity_url, kFolder},
        {"servers", "activity_host", "TAV_ACTIVITY_HOST", &P::activity_host, 0},
        {"servers", "standard_res_base", "TAV_STANDARD_RES_BASE", &P::standard_res_base, 0},
        {"servers", "referer", "TAV_REFERER", &P::referer, 0},
        {"servers", "answer_page_url", "TAV_ANSWER_PAGE_URL", &P::answer_page_url, kFolder},
        {"servers", "storage_url_prefix", "TAV_STORAGE_URL_PREFIX", &P::storage_url_prefix,
         kFolder},
        {"servers", "oss_endpoint", "TAV_OSS_ENDPOINT", &P::oss_endpoint, 0},
        {"servers", "st_server_url", "TAV_ST_SERVER_URL", &P::st_server_url, 0},
        {"pages", "promotion_url", "TAV_PROMOTION_URL", &P::promotion_url, 0},
        {"pages", "sample_video_url", "TAV_SAMPLE_VIDEO_URL", &P::sample_video_url, 0},
        {"pages", "sample_audio_name", "TAV_SAMPLE_AUDIO_NAME", &P::sample_audio_name, 0},
        {"security", "des_key", "TAV_DES_KEY", &P::des_key, kSecret},
        {"engines", "evalcot_library", "TAV_EVALCOT_LIBRARY", &P::evalcot_library, 0},
        {"engines", "st_engine_library", "TAV_ST_ENGINE_LIBRARY", &P::st_engine_library, 0},
        {"engines", "ise_client_library", "TAV_ISE_CLIENT_LIBRARY", &P::ise_client_library, 0},
        {"engines", "st_provision_file", "TAV_ST_PROVISION_FILE", &P::st_provision_file, 0},
        {"companion", "exam_api_url", "TAV_EXAM_API_URL", &P::exam_api_url, kFolder},
        {"companion", "exam_message_wait_ms", "TAV_EXAM_MESSAGE_WAIT_MS", &P::exam_message_wait_ms,
         0},
        {"companion", "exam_watch_ms", "TAV_EXAM_WATCH_MS", &P::exam_watch_ms, 0},
        {"companion", "exam_detect_wait_ms", "TAV_EXAM_DETECT_WAIT_MS", &P::exam_detect_wait_ms, 0},
        {"companion", "exam_upload_idle_ms", "TAV_EXAM_UPLOAD_IDLE_MS", &P::exam_upload_idle_ms, 0},
        {"companion", "exam_score_idle_ms", "TAV_EXAM_SCORE_IDLE_MS", &P::exam_score_idle_ms, 0},
        {"companion", "exam_oss_wait_ms", "TAV_EXAM_OSS_WAIT_MS", &P::exam_oss_wait_ms, 0},
        {"companion", "exam_oss_pause_ms", "TAV_EXAM_OSS_PAUSE_MS", &P::exam_oss_pause_ms, 0},
        {"companion", "exam_send_timeout_ms", "TAV_EXAM_SEND_TIMEOUT_MS", &P::exam_send_timeout_ms,
         0},
        {"companion", "exam_backoff_ms", "TAV_EXAM_BACKOFF_MS", &P::exam_backoff_ms, 0},
        {"companion", "exam_backoff_max_ms", "TAV_EXAM_BACKOFF_MAX_MS", &P::exam_backoff_max_ms, 0},
        {"companion", "exam_restart_limit", "TAV_EXAM_RESTART_LIMIT", &P::exam_restart_limit, 0},
        {"companion", "exam_restart_window_ms", "TAV_EXAM_RESTART_WINDOW_MS",
         &P::exam_restart_window_ms, 0},
        {"companion", "exam_worker_grace_ms", "TAV_EXAM_WORKER_GRACE_MS", &P::exam_worker_grace_ms,
         0},
        {"diagnostics", "logging", "TAV_LOGGING", &P::logging, 0},
        {"diagnostics", "debug_output", "TAV_DEBUG_OUTPUT", &P::debug_output, 0},
        {"diagnostics", "debug_trace", "TAV_DEBUG_TRACE", &P::debug_trace, 0},
        {"diagnostics", "devtools_trace", "TAV_DEVTOOLS_TRACE", &P::devtools_trace, 0},
        {"diagnostics", "startup_phases", "TAV_STARTUP_PHASES", &P::startup_phases, 0},
        {"tests", "test_pause_at", "TAV_TEST_PAUSE_AT", &P::test_pause_at, kEnvOnly},
        {"tests", "test_pause_file", "TAV_TEST_PAUSE_FILE", &P::test_pause_file, kEnvOnly},
        {"program", "config_dir", "TAV_CONFIG_DIR", &P::config_dir, kEnvOnly},
    };
    return keys;
}

// Members that no source names keep the value a new ProgramSettings starts with. The result is
// complete even when no file could be read.
LoadedSettings LoadSettings(const SettingsSources& sources) {
    LoadedSettings out;
    for (const std::string& path : sources.files) {
        // The default sources use an empty path for a file that does not apply, such as the system
        // file of a program that is not installed.
        if (path.empty()) continue;
        std::string text;
        struct stat st {};
        if (!ReadFile(path, &text, &st, &out.notices)) continue;
        out.files_read.push_back(path);
        ApplyFile(path, text, st, &out);
    }
    std::vector<std::string> unknown;
    for (const std::string& entry : sources.environment) {
        const size_t eq = entry.find('=');
        // Entries outside the TAV_ names are none of ours and pass without a notice. The name ends
        // at the first "=", so the value may contain more: "TAV_HOME=/a=b" gives "/a=b".
        if (eq == std::string::npos || entry.compare(0, 4, "TAV_") != 0) continue;
        const std::string name = entry.substr(0, eq);
        const SettingKey* key = FindByVariable(name);
        if (!key) {
            unknown.push_back(name);
            continue;
        }
        // A name given twice counts the way getenv reads it: the first one.
        if (std::find(out.variables_used.begin(), out.variables_used.end(), name) !=
            out.variables_used.end())
            continue;
        // A variable set to nothing counts as well: it clears what a file gave.
        out.settings.*(key->field) = entry.substr(eq + 1);
        out.variables_used.push_back(name);
    }
    if (!unknown.empty()) {
        // unique removes only neighbours, so the names must be sorted first. One notice then lists
        // each name once.
        std::sort(unknown.begin(), unknown.end());
        unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
        std::string names;
        for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + name;
        out.notices.push_back("the environment sets " + names +
                              ", which this program does not know; left out");
    }
    // Request paths are appended to these addresses as they stand (one with a query or a
    // fragment is no base address and is left as it is): "http://host:8080" would
    // send the login to "http://host:8080tavGate/...", which no server answers.
    for (const SettingKey& key : SettingKeys()) {
        // Runs after all sources are merged, so the rule covers the final value wherever it came
        // from, and an overridden value causes no notice.
        std::string& value = out.settings.*(key.field);
        if (!(key.flags & kFolder) || value.empty() || value.back() == '/' ||
            value.find_first_of("?#") != std::string::npos)
            continue;
        value += '/';
        out.notices.push_back(std::string(key.key) + " has no closing \"/\"; taken as " +
                              AddressForLog(value));
    }
    return out;
}

std::string SecretFileAdvice(const std::string& path, uid_t owner, uid_t reader) {
    // Mode 600 helps only when the user running the program owns the file. For a file of root's it
    // would lock ordinary users out, so the group advice is given even when root itself is the
    // reader.
    if (owner == reader && owner != 0) return "let only you read it (chmod 600 " + path + ")";
    return "let only the program's users read it: give it a group their accounts belong to and "
           "let that group alone read it (as root: chgrp <group> " +
           path + "; chmod 640 " + path +
           "; for the file of the Debian package: dpkg-statoverride --update --add root <group> "
           "640 " +
           path + ")";
}

std::string SystemSettingsFile() {
    // The mark must lie beside the running program; without it, as in a build folder, no system
    // file is used and the result is empty.
    const std::string folder = InstallFolder();
    if (folder.empty() || ::access((folder + kInstalledMark).c_str(), F_OK) != 0) return "";
    return SystemSettingsFileOf(folder, TAV_INSTALL_PROGRAM_DIR, TAV_INSTALL_SYSCONFDIR);
}

// Finds the prefix by going up from the programs' folder once for each folder in program_dir. With
// programs "/opt/tav/lib/tavclientedu/", program_dir "lib/tavclientedu" and sysconfdir "etc", two
// steps lead to "/opt/tav" and the result is "/opt/tav/etc/tavclientedu/settings.ini".
std::string SystemSettingsFileOf(const std::string& programs, const std::string& program_dir,
                                 const std::string& sysconfdir) {
    const std::string tail = "tavclientedu/settings.ini";
    if (!sysconfdir.empty() && sysconfdir.front() == '/')
        return (std::filesystem::path(sysconfdir) / tail).lexically_normal().string();
    // The prefix: the programs' folder less the folders it lies in below the prefix.
    std::filesystem::path prefix = std::filesystem::path(programs).lexically_normal();
    // A path with a closing "/" has an empty last element, and its parent is the same folder
    // without the slash. Left in place, it would use up one of the steps below and the prefix
    // would end one folder too deep.
    if (!prefix.has_filename()) prefix = prefix.parent_path();
    for (const auto& part : std::filesystem::path(program_dir).lexically_normal()) {
        // Such parts stand for no folder, for example the empty one after a closing "/", and must
        // not cost a step.
        if (part.empty() || part == ".") continue;
        prefix = prefix.parent_path();
    }
    // The system's own installation keeps its configuration in /etc, where the system's
    // configuration lives, as the install step puts it there.
    if (prefix == "/usr") return "/etc/" + tail;
    return (prefix / sysconfdir / tail).lexically_normal().string();
}

// The first usable source wins: TAV_CONFIG_DIR as it stands, XDG_CONFIG_HOME, HOME, then the home
// folder in the user database. An empty result means that there is no user file.
std::string UserConfigDir() {
    // Read straight from the environment: the variable says where the settings are.
    if (const char* over = std::getenv("TAV_CONFIG_DIR"); over && *over) return over;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/tavclientedu";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        // The record belongs to the C library and a later getpwuid call may overwrite it; the path
        // is copied into a string before this function returns.
        if (const passwd* pw = ::getpwuid(::geteuid())) home = pw->pw_dir;
    }
    if (!home || !*home) return "";
    return std::string(home) + "/.config/tavclientedu";
}

std::string UserSettingsFile() {
    const std::string folder = UserConfigDir();
    return folder.empty() ? "" : folder + "/" + kFileName;
}

SettingsSources DefaultSettingsSources() {
    SettingsSources sources;
    // The order decides: the user's file comes second and so overrides the system's.
    sources.files = {SystemSettingsFile(), UserSettingsFile()};
    for (char** entry = environ; entry && *entry; ++entry) sources.environment.emplace_back(*entry);
    return sources;
}

// Once a pointer is set, calls cost one atomic load. The acquire pairs with the release in the
// stores, so a thread that sees the pointer also sees the filled object. A reference kept across a
// reload stays valid but shows the old values; call again for the new ones.
const ProgramSettings& Settings() {
    if (const ProgramSettings* current = g_current.load(std::memory_order_acquire)) return *current;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Another thread may have loaded the settings while this one waited for the mutex; without the
    // second look they would be loaded twice.
    if (const ProgramSettings* current = g_current.load(std::memory_order_acquire)) return *current;
    // Only the settings are kept here; a caller that wants the notices must call LoadSettings
    // itself.
    const ProgramSettings* made =
        &Store().emplace_back(LoadSettings(DefaultSettingsSources()).settings);
    g_current.store(made, std::memory_order_release);
    return *made;
}

// Copies the settings into the store. The mutex is not recursive, so this must not be called with
// g_mutex held.
void InstallSettings(const ProgramSettings& settings) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_current.store(&Store().emplace_back(settings), std::memory_order_release);
}

// The sources are read before InstallSettings takes the mutex, so a slow file does not block other
// threads on it.
void ReloadSettings() { InstallSettings(LoadSettings(DefaultSettingsSources()).settings); }

// Writes variable name, NUL, value, NUL for each setting that is not empty, the form
// ParseSerializedSettings reads. Secret values are included as they are, so the text does not
// belong in a log.
std::string SerializeSettings(const ProgramSettings& settings) {
    std::string text;
    for (const SettingKey& key : SettingKeys()) {
        const std::string& value = settings.*(key.field);
        if (value.empty()) continue;
        text += key.variable;
        text += '\0';
        text += value;
        text += '\0';
    }
    return text;
}

// All or nothing: `settings` is assigned only after the whole text was read, so on false it keeps
// its old content. Members missing from the text get their starting value, not the one `settings`
// had, and an empty text is valid.
bool ParseSerializedSettings(const std::string& text, ProgramSettings* settings) {
    ProgramSettings parsed;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nameEnd = text.find('\0', start);
        if (nameEnd == std::string::npos) return false;
        // For "TAV_HOME", NUL, "/x", NUL the name ends at 8 and the value at 11, so the next pair
        // starts at 12, the end of the text. A text cut short lacks one of the NULs and is
        // refused.
        const size_t valueEnd = text.find('\0', nameEnd + 1);
        if (valueEnd == std::string::npos) return false;
        const SettingKey* key = FindByVariable(text.substr(start, nameEnd - start));
        // Stricter than LoadSettings, which reports an unknown variable and goes on: here it
        // refuses the whole text.
        if (!key) return false;
        parsed.*(key->field) = text.substr(nameEnd + 1, valueEnd - nameEnd - 1);
        start = valueEnd + 1;
    }
    *settings = std::move(parsed);
    return true;
}

// Gives access to the listed system variables only; for another name the answer is null, the same
// as for a variable that is not set. The pointer leads into the environment, so copy the value if
// the environment may change.
const char* SystemVariable(const char* name) {
    static const char* const kAllowed[] = {
        "HOME",          "PATH",           "DISPLAY",         "TMPDIR",
        "LANG",          "LC_ALL",         "XDG_CONFIG_HOME", "XDG_DATA_HOME",
        "XDG_DATA_DIRS", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR",
        "http_proxy",    "HTTP_PROXY",     "https_proxy",     "HTTPS_PROXY",
        "all_proxy",     "ALL_PROXY",      "no_proxy",        "NO_PROXY"};
    if (!name) return nullptr;
    for (const char* allowed : kAllowed)
        if (std::strcmp(name, allowed) == 0) return std::getenv(name);
    return nullptr;
}

std::string AddressForLog(const std::string& address) {
    std::string text = address.substr(0, address.find_first_of("?#"));
    const size_t scheme = text.find("://");
    const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t hostEnd = text.find('/', hostStart);
    // Searches backwards from the end of the host, so a "@" in the path is left alone, and a
    // password that itself contains "@" is removed whole.
    const size_t at = text.rfind('@', hostEnd == std::string::npos ? text.size() : hostEnd);
    if (at != std::string::npos && at >= hostStart) text.erase(hostStart, at + 1 - hostStart);
    return text;
}

}  // namespace tav
