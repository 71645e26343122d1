#include "browser/client_rules.h"

#include <cctype>

#include "platform/browser/resource.h"

namespace tavclient {

namespace {

constexpr int kKeySpace = 32;
constexpr int kKeyBackspace = 8;
constexpr int kKeyF11 = 122;
constexpr int kKeyF12 = 123;

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (unsigned(uint8_t(bytes[i])) << 16) | (unsigned(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
    }
    if (i < bytes.size()) {
        unsigned n = unsigned(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= unsigned(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace

PopupAction DecidePopup(const std::string& target_url, bool debug_mode, const PopupPolicy& policy) {
    tav::browser::UrlParts parts;
    if (target_url.empty() || !tav::browser::ParseUrl(target_url, parts)) return PopupAction::kCancel;
    const bool web = parts.scheme == "http" || parts.scheme == "https";
    std::string host = parts.host;
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (web && policy.in_app_hosts.count(host)) return PopupAction::kOpenInApp;
    if (debug_mode) return PopupAction::kOpenInAppWithControls;
    return web ? PopupAction::kOpenExternal : PopupAction::kCancel;
}

KeyAction DecideKey(const KeyEvent& event, bool debug_mode, const KeySettings& settings) {
    const int key = event.chord.key;
    if (!event.focus_on_editable && (key == kKeySpace || key == kKeyBackspace)) return KeyAction::kSwallow;
    if (event.type != KeyEvent::Type::kUp) return KeyAction::kNone;
    if (debug_mode && key == kKeyF12) return KeyAction::kShowDevTools;
    if (!debug_mode && settings.debug_switch.key != 0 && event.chord == settings.debug_switch)
        return KeyAction::kDebugOn;
    if (debug_mode && key == kKeyF11) return KeyAction::kDebugOff;
    if (settings.verify.key != 0 && event.chord == settings.verify) return KeyAction::kRunVerifyScript;
    return KeyAction::kNone;
}

bool KeySwallowed(KeyAction action) { return action == KeyAction::kSwallow || action == KeyAction::kDebugOn; }

std::string LoadErrorQuery(const std::string& failed_url, int error_code, const std::string& error_text) {
    return "failedUrl=" + Base64(failed_url) + "&errorCode=" + std::to_string(error_code) +
           "&errorText=" + Base64(error_text);
}

std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string LoadErrorFallbackHtml(const std::string& failed_url, int error_code, const std::string& error_text) {
    return "<html><body><h2>Failed to load URL " + HtmlEscape(failed_url) + " with error " + HtmlEscape(error_text) +
           " (" + std::to_string(error_code) + ").</h2></body></html>";
}

bool LoadErrorIgnored(int error_code, const std::string& current_url) {
    if (error_code == -3) return true;
    if (error_code == -302)
        return current_url.compare(0, 8, "spotify:") == 0 || current_url.compare(0, 4, "tav:") == 0;
    return false;
}

}  // namespace tavclient
