#pragma once
// The program's settings: one object, read once at start and read-only afterwards.
//
// Three layers, each over the one before:
//   1. the installation's settings file (SystemSettingsFile: <prefix>/etc/tavclientedu/
//      settings.ini of the installation that holds the running executable, /etc/tavclientedu/
//      settings.ini for the system's installation, prefix /usr; a build tree has none);
//   2. the user's settings file (UserSettingsFile: $XDG_CONFIG_HOME/tavclientedu/settings.ini,
//      or settings.ini in $TAV_CONFIG_DIR);
//   3. the environment: each setting's variable (TAV_SERVER_BASE_URL for server_base_url).
// A layer that names a setting replaces what the layers below said, an empty value included;
// an empty (or unset) setting means its default, which the code that uses it knows.
//
// Files are read as settings_file.h describes. What the reading finds amiss is collected as
// notices for the log (a file that cannot be read, unknown or misplaced keys, the secret key
// in a file that every user may read); nothing ends the program, and no notice carries the
// value of a secret. The renderer child does not read anything itself: the program hands it
// its own object (SerializeSettings) so that both processes see the same values.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tav {

struct ProgramSettings {
    // [program]
    std::string home;                 // TAV_HOME: the data folder
    std::string codepage;             // TAV_CODEPAGE
    std::string runtime_dir;          // TAV_RUNTIME_DIR
    std::string start_companion;      // TAV_START_COMPANION ("0": not started)
    std::string chromium;             // TAV_CHROMIUM
    std::string company_name;         // TAV_COMPANY_NAME
    std::string debug_switch_chord;   // TAV_DEBUG_SWITCH_CHORD
    std::string verify_chord;         // TAV_VERIFY_CHORD
    std::string browser_hosts;        // TAV_BROWSER_HOSTS
    std::string operator_login_host;  // TAV_OPERATOR_LOGIN_HOST
    // [servers]
    std::string server_base_url;     // TAV_SERVER_BASE_URL
    std::string web_base_url;        // TAV_WEB_BASE_URL
    std::string h5_login_site;       // TAV_H5_LOGIN_SITE
    std::string exam_result_url;     // TAV_EXAM_RESULT_URL
    std::string study_log_url;       // TAV_STUDY_LOG_URL
    std::string activity_url;        // TAV_ACTIVITY_URL
    std::string activity_host;       // TAV_ACTIVITY_HOST
    std::string standard_res_base;   // TAV_STANDARD_RES_BASE
    std::string referer;             // TAV_REFERER
    std::string answer_page_url;     // TAV_ANSWER_PAGE_URL
    std::string storage_url_prefix;  // TAV_STORAGE_URL_PREFIX
    std::string oss_endpoint;        // TAV_OSS_ENDPOINT
    std::string st_server_url;       // TAV_ST_SERVER_URL
    // [pages]
    std::string promotion_url;      // TAV_PROMOTION_URL
    std::string sample_video_url;   // TAV_SAMPLE_VIDEO_URL
    std::string sample_audio_name;  // TAV_SAMPLE_AUDIO_NAME
    // [security]
    std::string des_key;  // TAV_DES_KEY (secret)
    // [engines]
    std::string evalcot_library;     // TAV_EVALCOT_LIBRARY
    std::string st_engine_library;   // TAV_ST_ENGINE_LIBRARY
    std::string ise_client_library;  // TAV_ISE_CLIENT_LIBRARY
    std::string st_provision_file;   // TAV_ST_PROVISION_FILE
    // [companion]
    std::string exam_api_url;            // TAV_EXAM_API_URL
    std::string exam_message_wait_ms;    // TAV_EXAM_MESSAGE_WAIT_MS
    std::string exam_watch_ms;           // TAV_EXAM_WATCH_MS
    std::string exam_detect_wait_ms;     // TAV_EXAM_DETECT_WAIT_MS
    std::string exam_upload_idle_ms;     // TAV_EXAM_UPLOAD_IDLE_MS
    std::string exam_score_idle_ms;      // TAV_EXAM_SCORE_IDLE_MS
    std::string exam_oss_wait_ms;        // TAV_EXAM_OSS_WAIT_MS
    std::string exam_oss_pause_ms;       // TAV_EXAM_OSS_PAUSE_MS
    std::string exam_send_timeout_ms;    // TAV_EXAM_SEND_TIMEOUT_MS
    std::string exam_backoff_ms;         // TAV_EXAM_BACKOFF_MS
    std::string exam_backoff_max_ms;     // TAV_EXAM_BACKOFF_MAX_MS
    std::string exam_restart_limit;      // TAV_EXAM_RESTART_LIMIT
    std::string exam_restart_window_ms;  // TAV_EXAM_RESTART_WINDOW_MS
    std::string exam_worker_grace_ms;    // TAV_EXAM_WORKER_GRACE_MS
    // [diagnostics]
    std::string logging;         // TAV_LOGGING ("1": the logs on for every user)
    std::string debug_output;    // TAV_DEBUG_OUTPUT ("1": log messages to stderr)
    std::string debug_trace;     // TAV_DEBUG_TRACE
    std::string devtools_trace;  // TAV_DEVTOOLS_TRACE
    std::string startup_phases;  // TAV_STARTUP_PHASES
    // Only in the environment (tests and the place of the user's file).
    std::string test_pause_at;    // TAV_TEST_PAUSE_AT
    std::string test_pause_file;  // TAV_TEST_PAUSE_FILE
    std::string config_dir;       // TAV_CONFIG_DIR
};

// One setting: where it stands in a file and in the environment.
struct SettingKey {
    // kFolderAddress: a base address that request paths are appended to; one given without
    // its closing "/" is taken with it ("http://host:port" is "http://host:port/").
    enum Flags : unsigned { kPlain = 0, kSecret = 1, kEnvironmentOnly = 2, kFolderAddress = 4 };
    const char* section;
    const char* key;
    const char* variable;
    std::string ProgramSettings::*field;
    unsigned flags;
};
// Every setting, in the order of the settings file's template.
const std::vector<SettingKey>& SettingKeys();

struct SettingsSources {
    std::vector<std::string> files;        // the lowest layer first
    std::vector<std::string> environment;  // "NAME=value" entries
};

struct LoadedSettings {
    ProgramSettings settings;
    std::vector<std::string> files_read;      // the files that were found and read
    std::vector<std::string> variables_used;  // the settings' variables the environment set
    std::vector<std::string> notices;         // for the log, once
};

// Reads the layers; a missing file is skipped without a notice.
LoadedSettings LoadSettings(const SettingsSources& sources);

// What the notice on a file that holds the secret while every user may read it says to do,
// for the file's owner and the user the program runs as. A user's own file: take the others'
// reading away. Any other (the installation's, root's) is read by every pupil's account: a
// group those accounts belong to, which alone may read it; taking the others' reading away
// alone would lock the pupils out. For the Debian package's file dpkg keeps that through
// upgrades once it is its override.
std::string SecretFileAdvice(const std::string& path, uid_t owner, uid_t reader);

// The installation's file ("" for a build tree: no install mark beside the executable), the
// user's file ("" without a home), and both with the process's environment.
std::string SystemSettingsFile();
// The installation's file of the installation whose programs lie in `programs`, an absolute
// folder that is `program_dir` (relative) below its prefix: `sysconfdir`/tavclientedu/
// settings.ini, below the prefix when `sysconfdir` is relative, and in /etc for the system's
// own installation (prefix /usr). The install step puts the file by the same rule, from the
// prefix it installs into.
std::string SystemSettingsFileOf(const std::string& programs, const std::string& program_dir,
                                 const std::string& sysconfdir);
std::string UserSettingsFile();
SettingsSources DefaultSettingsSources();

// The settings of this process: those installed, else read from the default sources on first
// use (without reporting anything). The object stays valid for the life of the process. Any
// thread.
const ProgramSettings& Settings();
void InstallSettings(const ProgramSettings& settings);
// Reads the default sources again and installs them: for tests that change the environment.
void ReloadSettings();

// The settings as one text for a child process of the program (no line or file syntax: any
// value survives), and back; false for a text that is no such list.
std::string SerializeSettings(const ProgramSettings& settings);
bool ParseSerializedSettings(const std::string& text, ProgramSettings* settings);

// The folder of the user's own configuration: $TAV_CONFIG_DIR, else $XDG_CONFIG_HOME/
// tavclientedu, else ~/.config/tavclientedu (the home from the password database when HOME is
// unset). No trailing "/".
std::string UserConfigDir();

// The operating system's variables the program reads, never a setting of its own: HOME,
// PATH, DISPLAY, TMPDIR, LANG, LC_ALL, the XDG folders (and XDG_DATA_DIRS) and the proxy
// variables. Read here and nowhere else; any other name gives nullptr, as an unset variable
// does.
const char* SystemVariable(const char* name);

// An address as the log may show it: without user information, query and fragment.
std::string AddressForLog(const std::string& address);

}  // namespace tav
