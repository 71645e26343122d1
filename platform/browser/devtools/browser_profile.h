#pragma once
// The browser profile the program starts Chromium with. Chromium's own password manager and
// form filling stay off: pupils share machines, and the browser must never offer to keep a
// pupil's password or fill in what someone typed before.
#include <string>

namespace tav::browser::devtools {

// The preferences the profile starts with (JSON of "Default/Preferences").
const std::string& ProfilePreferencesJson();

// Writes them into the profile folder before Chromium starts, replacing what a previous run
// may have left. False (with the reason) when the file cannot be written.
bool WriteProfilePreferences(const std::string& user_data_dir, std::string* error);

}  // namespace tav::browser::devtools
