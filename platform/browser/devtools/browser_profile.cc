#include "platform/browser/devtools/browser_profile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace tav::browser::devtools {

const std::string& ProfilePreferencesJson() {
    static const std::string json =
        R"({"credentials_enable_service":false,"credentials_enable_autosignin":false,)"
        R"("profile":{"password_manager_enabled":false,"password_manager_leak_detection":false},)"
        R"("autofill":{"enabled":false,"profile_enabled":false,"credit_card_enabled":false},)"
        // WebRTC's own traffic goes through the proxy script too (and so reaches no host that
        // was not configured): no UDP of its own, no STUN name looked up.
        R"("webrtc":{"ip_handling_policy":"disable_non_proxied_udp"}})";
    return json;
}

bool WriteProfilePreferences(const std::string& user_data_dir, std::string* error) {
    namespace fs = std::filesystem;
    if (user_data_dir.empty()) return true;
    const fs::path folder = fs::path(user_data_dir) / "Default";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path file = folder / "Preferences";
    // A link planted there would redirect the write: it goes, and a plain file is written.
    if (fs::is_symlink(fs::symlink_status(file, ec))) fs::remove(file, ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << ProfilePreferencesJson();
    out.close();
    if (!out) {
        if (error) *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

}  // namespace tav::browser::devtools
