#pragma once
// The browser profile the program starts Chromium with. Chromium's own password manager and
// form filling stay off: pupils share machines, and the browser must never offer to keep a
// pupil's password or fill in what someone typed before. Nor does it print, download, show
// PDF documents itself, go fullscreen, capture the screen or send WebRTC's UDP.
#include <functional>
#include <string>
#include <vector>

namespace tav::browser::devtools {

// The preferences the profile starts with (JSON of "Default/Preferences").
const std::string& ProfilePreferencesJson();

// Writes them into the profile folder before Chromium starts, replacing what a previous run
// may have left. False (with the reason) when the file cannot be written.
bool WriteProfilePreferences(const std::string& user_data_dir, std::string* error);
// The same with the pages' language `lang` ("zh-CN"; "" leaves Chromium's own): Chromium on
// Linux takes its locale from its environment and ignores --lang, and its locale's resources
// (another package) need not be installed; the language list of the profile is what the pages
// see (navigator.language, navigator.languages) and what every request of every window sends
// as Accept-Language. A `lang` that is not a list of language tags is left out.
bool WriteProfilePreferences(const std::string& user_data_dir, const std::string& lang,
                             std::string* error);
// Writes the browser's local state (the profile folder's "Local State", kept as it is
// otherwise) with the plain http origins it treats as secure documents (its own setting for
// them, which no warning bar goes with). False (with the reason) when it cannot be written.
bool WriteSecureOrigins(const std::string& user_data_dir, const std::vector<std::string>& origins,
                        std::string* error);

// The preferences that give the pages the language list `lang` ("" when it is none).
std::string LocalePreferencesJson(const std::string& lang);

// Chromium hands an address it does not open itself (mailto:, tel:, other schemes) to the
// desktop through "xdg-open" or "xdg-email" on its search path, once "xdg-settings" has told it
// that it is not the scheme's handler itself (else it asks the user first, in a dialog of its
// own). The program's own, in the profile folder, come first there: Chromium is told it handles
// every scheme, so it neither asks nor opens anything; the program hands the addresses the
// desktop may have ("spotify:" and "tav:") to the desktop itself (the browser client's
// OnProtocolExecution), where a program of the desktop takes them. Should Chromium still call
// an opener, nothing passes on. Answers the folder, "" when it could not be written (or its
// path cannot stand in a search path).
std::string WriteDesktopOpeners(const std::string& user_data_dir);

// The browser's environment with its configuration, cache and data folders (XDG_CONFIG_HOME,
// XDG_CACHE_HOME, XDG_DATA_HOME) in "home/" of the profile folder, which the browser makes as it
// needs them, and with `temporary` (BrowserTempFolder) as its folder of temporary files
// (TMPDIR; the environment's stays when it is ""): nothing it keeps (crash reports, its
// certificate store, caches of its toolkit, desktop entries of web apps, the socket that keeps
// it a single instance, which a browser that ends unexpectedly leaves behind) lands in the
// user's home or the system's temporary folder, and all of it goes with the profile.
std::vector<std::string> ConfinedEnvironment(const std::vector<std::string>& environment,
                                             const std::string& user_data_dir,
                                             const std::string& temporary = "");
// "home" of the profile folder, where those folders lie.
std::string BrowserHomeFolder(const std::string& user_data_dir);
// The browser's folder of temporary files, "home/tmp" of the profile folder, made (mode 0700).
// The browser puts the socket that keeps it a single instance two levels down in it, and ends
// at once when that socket's path does not fit a socket address: where the profile folder's
// path is too long for it, the folder is named by a link with a short name in the first of the
// user's private folders `link_folders` gives (one at a time, as asked) where the link's path
// is short enough; the files still lie in the profile. "" when there is none (or the folder
// cannot be made): the browser then keeps the environment's.
std::string BrowserTempFolder(const std::string& user_data_dir,
                              const std::function<std::string(int)>& link_folders);
// The longest path of a folder of temporary files the browser can start with: its socket,
// "<folder>/org.chromium.Chromium.XXXXXX/SingletonSocket", must fit the 107 bytes of a socket
// address.
inline constexpr std::size_t kMaxBrowserTempPath = 62;

}  // namespace tav::browser::devtools
