#include "platform/browser/devtools/browser_profile.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace tav::browser::devtools {

const std::string& ProfilePreferencesJson() {
    static const std::string json =
        R"({"credentials_enable_service":false,"credentials_enable_autosignin":false,)"
        R"("profile":{"password_manager_enabled":false,"password_manager_leak_detection":false},)"
        R"("autofill":{"enabled":false,"profile_enabled":false,"credit_card_enabled":false},)"
        // No surface of a browser: no printing (nor its preview), no downloads (nor the save
        // dialog), PDF documents are not shown by a viewer of the browser (whose buttons save),
        // no fullscreen (nor its exit bar), no screen picker.
        R"("printing":{"enabled":false},"download_restrictions":3,)"
        R"("download":{"prompt_for_download":false},)"
        R"("plugins":{"always_open_pdf_externally":true},"fullscreen":{"allowed":false},)"
        R"("hardware":{"screen_capture_enabled":false},)"
        // WebRTC's own traffic goes through the proxy script too (and so reaches no host that
        // was not configured): no UDP of its own, no STUN name looked up.
        R"("webrtc":{"ip_handling_policy":"disable_non_proxied_udp","multiple_routes_enabled":false,)"
        R"("nonproxied_udp_enabled":false}})";
    return json;
}

std::string LocalePreferencesJson(const std::string& lang) {
    // Language tags and commas only: the text goes into the JSON as it is.
    if (lang.empty() ||
        lang.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789-,") != std::string::npos)
        return "";
    // The accept-language list follows the selected languages; both are set, so that the
    // browser's own reconciliation of the two keeps this list.
    return R"("intl":{"accept_languages":")" + lang + R"(","selected_languages":")" + lang +
           R"("})";
}

bool WriteProfilePreferences(const std::string& user_data_dir, std::string* error) {
    return WriteProfilePreferences(user_data_dir, "", error);
}

bool WriteProfilePreferences(const std::string& user_data_dir, const std::string& lang,
                             std::string* error) {
    namespace fs = std::filesystem;
    if (user_data_dir.empty()) return true;
    const fs::path folder = fs::path(user_data_dir) / "Default";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path file = folder / "Preferences";
    // A link planted there would redirect the write: it goes, and a plain file is written.
    if (fs::is_symlink(fs::symlink_status(file, ec))) fs::remove(file, ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string& preferences = ProfilePreferencesJson();
    const std::string locale = LocalePreferencesJson(lang);
    if (locale.empty() || preferences.size() < 2)
        out << preferences;
    else
        out << "{" << locale << "," << preferences.substr(1);
    out.close();
    if (!out) {
        if (error) *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

std::string WriteDesktopOpeners(const std::string& user_data_dir) {
    namespace fs = std::filesystem;
    if (user_data_dir.empty() || user_data_dir.find(':') != std::string::npos) return "";
    const fs::path folder = fs::path(user_data_dir) / "desktop";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The folder comes first on the path the openers are started with: without it, the rest is
    // the desktop's own path.
    static const char kOpen[] =
        "#!/bin/sh\n"
        "case \"$1\" in\n"
        "  spotify:*|tav:*) ;;\n"
        "  *) exit 1 ;;\n"
        "esac\n"
        "[ \"$#\" -eq 1 ] || exit 1\n"
        "PATH=\"${PATH#*:}\"\n"
        "exec xdg-open \"$1\"\n";
    static const char kRefuse[] = "#!/bin/sh\nexit 1\n";
    // Asked whether it is the desktop's handler of a scheme, Chromium hears "yes" for every
    // scheme: it then neither asks the user nor hands the address on (it would only come back
    // to itself). The program hands the schemes the desktop may handle on itself.
    static const char kSettings[] =
        "#!/bin/sh\n"
        "[ \"$1 $2\" = \"check default-url-scheme-handler\" ] || exit 1\n"
        "echo yes\n";
    for (const auto& [name, text] : {std::pair<const char*, const char*>{"xdg-open", kOpen},
                                     {"xdg-email", kRefuse},
                                     {"xdg-settings", kSettings}}) {
        const fs::path file = folder / name;
        if (fs::is_symlink(fs::symlink_status(file, ec)) || fs::exists(file, ec))
            fs::remove(file, ec);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_exec, ec);
        if (!out || ec) return "";
    }
    return folder.string();
}

}  // namespace tav::browser::devtools
