#include "platform/browser/devtools/browser_profile.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/browser/devtools/cdp_json.h"

namespace tav::browser::devtools {

const std::string& ProfilePreferencesJson() {
    static const std::string json =
        R"({"credentials_enable_service":false,"credentials_enable_autosignin":false,)"
        R"("profile":{"password_manager_enabled":false,"password_manager_leak_detection":false,)"
        // Whatever a page may ask for is blocked by default (page_policy.h has the other
        // layers).
        R"("default_content_setting_values":{)"
        R"("notifications":2,"geolocation":2,"media_stream_mic":2,"media_stream_camera":2,)"
        R"("camera_pan_tilt_zoom":2,"midi_sysex":2,"midi":2,"clipboard":2,"sensors":2,)"
        R"("usb_guard":2,"serial_guard":2,"hid_guard":2,"bluetooth_guard":2,)"
        R"("bluetooth_scanning":2,"smart_card_guard":2,"file_system_write_guard":2,)"
        R"("file_system_read_guard":2,"idle_detection":2,"window_placement":2,)"
        R"("local_fonts":2,"payment_handler":2,"storage_access":2,)"
        R"("top_level_storage_access":2,"ar":2,"vr":2,"hand_tracking":2,"nfc":2,)"
        R"("automatic_downloads":2,"pointer_lock":2,"keyboard_lock":2,)"
        R"("web_app_installation":2,"federated_identity_api":2,)"
        R"("captured_surface_control":2,"speaker_selection":2,"web_printing":2,)"
        R"("auto_picture_in_picture":2,"background_sync":2,"protected_media_identifier":2,)"
        R"("direct_sockets":2,"file_handling":2,"protocol_handler":2}},)"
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
        R"("nonproxied_udp_enabled":false},)"
        // No page becomes a handler of a scheme.
        R"("custom_handlers":{"enabled":false}})";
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

bool WriteSecureOrigins(const std::string& user_data_dir, const std::vector<std::string>& origins,
                        std::string* error) {
    namespace fs = std::filesystem;
    if (user_data_dir.empty()) return true;
    const fs::path file = fs::path(user_data_dir) / "Local State";
    std::error_code ec;
    rapidjson::Document state;
    if (fs::is_regular_file(file, ec) && !fs::is_symlink(fs::symlink_status(file, ec))) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ParseJson(state, text);
    }
    if (state.HasParseError() || !state.IsObject()) state.SetObject();
    std::string list;
    for (const std::string& origin : origins) list += (list.empty() ? "" : ",") + origin;
    static const char kKey[] = "unsafely_treat_insecure_origin_as_secure";
    state.RemoveMember(kKey);
    if (!list.empty())
        state.AddMember(rapidjson::Value(kKey, state.GetAllocator()),
                        rapidjson::Value(list.c_str(), state.GetAllocator()), state.GetAllocator());
    fs::create_directories(file.parent_path(), ec);
    // A link planted there would redirect the write: it goes, and a plain file is written.
    if (fs::is_symlink(fs::symlink_status(file, ec))) fs::remove(file, ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << JsonText(state);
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
    // Nothing passes on: the program hands the schemes the desktop may have a program for to
    // the desktop itself, once it has found that program (OpenOnTheDesktop).
    static const char kRefuse[] = "#!/bin/sh\nexit 1\n";
    // Asked whether it is the desktop's handler of a scheme, Chromium hears "yes" for every
    // scheme: it then neither asks the user nor hands the address on (it would only come back
    // to itself). The program hands the schemes the desktop may handle on itself.
    static const char kSettings[] =
        "#!/bin/sh\n"
        "[ \"$1 $2\" = \"check default-url-scheme-handler\" ] || exit 1\n"
        "echo yes\n";
    for (const auto& [name, text] : {std::pair<const char*, const char*>{"xdg-open", kRefuse},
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

std::vector<std::string> ConfinedEnvironment(const std::vector<std::string>& environment,
                                             const std::string& user_data_dir,
                                             const std::string& temporary) {
    if (user_data_dir.empty()) return environment;
    static const char* const kFolders[][2] = {
        {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_DATA_HOME", "data"}};
    const auto is = [](const std::string& entry, const char* name) {
        return entry.rfind(std::string(name) + "=", 0) == 0;
    };
    std::vector<std::string> out;
    for (const std::string& entry : environment) {
        bool folder = !temporary.empty() && is(entry, "TMPDIR");
        for (const auto& f : kFolders) folder = folder || is(entry, f[0]);
        if (!folder) out.push_back(entry);
    }
    const std::string home = BrowserHomeFolder(user_data_dir) + "/";
    for (const auto& f : kFolders) out.push_back(std::string(f[0]) + "=" + home + f[1]);
    if (!temporary.empty()) out.push_back("TMPDIR=" + temporary);
    return out;
}

std::string BrowserHomeFolder(const std::string& user_data_dir) { return user_data_dir + "/home"; }

std::string BrowserTempFolder(const std::string& user_data_dir,
                              const std::function<std::string(int)>& link_folders) {
    namespace fs = std::filesystem;
    const std::string folder = BrowserHomeFolder(user_data_dir) + "/tmp";
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, ec);
    if (!fs::is_directory(folder, ec)) return "";
    if (folder.size() <= kMaxBrowserTempPath) return folder;
    // A link of this profile's own (the folders are the user's alone), made anew.
    static const char kHex[] = "0123456789abcdef";
    std::string name = "t-";
    for (std::size_t h = std::hash<std::string>{}(folder), i = 0; i < 8; ++i, h >>= 4)
        name.push_back(kHex[h & 15]);
    for (int i = 0; link_folders; ++i) {
        const std::string at = link_folders(i);
        if (at.empty()) break;
        const std::string link = at + (at.back() == '/' ? "" : "/") + name;
        if (link.size() > kMaxBrowserTempPath) continue;
        fs::remove(link, ec);
        fs::create_directory_symlink(folder, link, ec);
        if (!ec) return link;
    }
    return "";
}

}  // namespace tav::browser::devtools
