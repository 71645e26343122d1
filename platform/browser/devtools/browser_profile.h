#pragma once
// The browser profile the program starts Chromium with. Chromium's own password manager and
// form filling stay off: pupils share machines, and the browser must never offer to keep a
// pupil's password or fill in what someone typed before. Nor does it print, download, show
// PDF documents itself, go fullscreen, capture the screen or send WebRTC's UDP.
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
// The preferences that give the pages the language list `lang` ("" when it is none).
std::string LocalePreferencesJson(const std::string& lang);

// Chromium hands an address it does not open itself (mailto:, tel:, other schemes) to the
// desktop through "xdg-open" or "xdg-email" on its search path, once "xdg-settings" has told it
// that it is not the scheme's handler itself (else it asks the user first, in a dialog of its
// own). The program's own, in the profile folder, come first there: Chromium is told it handles
// every scheme, so it neither asks nor opens anything; the program hands the addresses the
// desktop may have ("spotify:" and "tav:") to the desktop itself (the browser client's
// OnProtocolExecution). Should Chromium still call an opener, only those two schemes pass on,
// to the desktop's opener further on the path. Answers the folder, "" when it could not be
// written (or its path cannot stand in a search path).
std::string WriteDesktopOpeners(const std::string& user_data_dir);

// The browser's environment with its configuration, cache and data folders (XDG_CONFIG_HOME,
// XDG_CACHE_HOME, XDG_DATA_HOME) in "home/" of the profile folder: nothing it keeps (crash
// reports, its certificate store, caches of its toolkit, desktop entries of web apps) lands in
// the user's home, and all of it goes with the profile. The desktop's own values stay in
// TAV_DESKTOP_<name>, for the openers that hand addresses to the desktop.
std::vector<std::string> ConfinedEnvironment(const std::vector<std::string>& environment,
                                             const std::string& user_data_dir);

}  // namespace tav::browser::devtools
