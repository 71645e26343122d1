/*
 * Turns facts about a browser event into a decision or a piece of text, and leaves carrying it out
 * to the caller. Key handling runs from KeySettingsFromEnvironment, which parses the configured
 * chords, through DecideKey to KeySwallowed. The load-error and certificate functions build URLs
 * and HTML, sharing the local Base64 helper and escaping foreign text before it enters markup. The
 * functions keep no changing state between calls, so apart from the program settings read for the
 * chords, results depend on the arguments.
 */
#include "browser/client_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/html_escape.h"
#include "common/settings/program_settings.h"
#include "platform/browser/resource.h"

namespace tavclient {

namespace {

constexpr int kKeySpace = 32;
constexpr int kKeyBackspace = 8;
// Function keys are numbered 111 + n, the same rule ParseKeyChord uses: F11 is 122 and F12 is 123.
constexpr int kKeyF11 = 122;
constexpr int kKeyF12 = 123;

// Encodes with the standard alphabet and "=" padding; empty input gives an empty string. Three
// bytes form a 24-bit number that is cut into four 6-bit indexes.
std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size() because size() - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The cast to uint8_t comes before widening; a negative char would otherwise spread sign
        // bits over the neighbouring bytes.
        unsigned n = (unsigned(uint8_t(bytes[i])) << 16) | (unsigned(uint8_t(bytes[i + 1])) << 8) |
                     uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
    }
    // One or two bytes remain. For "M" (0x4D) n is 0x4D0000, the indexes are 19 and 16, and the
    // result is "TQ==". With two bytes the third character carries data and only the last is
    // padding.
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

// The order of the tests is the rule: an unparsable address is cancelled even in debug mode, and
// the marker beats debug mode, so a marked web address opens without controls in either mode.
PopupAction DecidePopup(const std::string& target_url, bool debug_mode, const PopupPolicy& policy) {
    tav::browser::UrlParts parts;
    if (target_url.empty() || !tav::browser::ParseUrl(target_url, parts))
        return PopupAction::kCancel;
    const bool web = parts.scheme == "http" || parts.scheme == "https";
    // Such a window gets no native access whatever site it shows (only the front end's own
    // documents do), so the marker may stand anywhere in the address.
    if (web && !policy.in_app_marker.empty() &&
        target_url.find(policy.in_app_marker) != std::string::npos)
        return PopupAction::kOpenInApp;
    // Reached by other schemes too: in debug mode an address that parses opens in the program even
    // if it is not http or https.
    if (debug_mode) return PopupAction::kOpenInAppWithControls;
    return web ? PopupAction::kOpenExternal : PopupAction::kCancel;
}

KeyAction DecideKey(const KeyEvent& event, bool debug_mode, const KeySettings& settings) {
    const int key = event.chord.key;
    // Tested before the event type, so that the down, char and up events of the key are all
    // swallowed, not just one of them.
    if (!event.focus_on_editable && (key == kKeySpace || key == kKeyBackspace))
        return KeyAction::kSwallow;
    // The remaining actions fire on release, so holding a key down does not repeat them.
    if (event.type != KeyEvent::Type::kUp) return KeyAction::kNone;
    if (debug_mode && key == kKeyF12) return KeyAction::kShowDevTools;
    const KeyChord& sw = settings.debug_switch;
    // The modifier tests reject missing modifiers but allow extra ones: a chord of ctrl+F10 also
    // matches ctrl+shift+F10, but not F10 alone. The test for key 0 keeps an unconfigured chord
    // from matching an event whose key code is 0.
    if (!debug_mode && sw.key != 0 && key == sw.key && (!sw.ctrl || event.chord.ctrl) &&
        (!sw.shift || event.chord.shift) && (!sw.alt || event.chord.alt))
        return KeyAction::kDebugOn;
    // Switching off uses a fixed key, so the configured chord only ever switches on.
    if (debug_mode && key == kKeyF11) return KeyAction::kDebugOff;
    // Works in both modes, but comes last: if both settings hold the same chord, it switches debug
    // mode on first and runs the script only once that mode is on.
    if (settings.verify.key != 0 && event.chord == settings.verify)
        return KeyAction::kRunVerifyScript;
    return KeyAction::kNone;
}

bool KeySwallowed(KeyAction action) {
    return action == KeyAction::kSwallow || action == KeyAction::kDebugOn;
}

// Walks the parts between plus signs; the last must be the function key and the earlier ones
// modifiers. "ctrl+shift+F10" sets two flags, then reads 10 and stores key 121. Empty text fails
// because its single part is too short.
std::optional<KeyChord> ParseKeyChord(const std::string& text) {
    KeyChord chord;
    std::size_t start = 0;
    bool last = false;
    while (!last) {
        std::size_t plus = text.find('+', start);
        last = plus == std::string::npos;
        std::string part = text.substr(start, last ? std::string::npos : plus - start);
        // On the last part plus is npos and this wraps to 0, which does no harm because the loop
        // ends before start is read again.
        start = plus + 1;
        for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!last) {
            bool* flag = part == "ctrl"    ? &chord.ctrl
                         : part == "shift" ? &chord.shift
                         : part == "alt"   ? &chord.alt
                                           : nullptr;
            // Rejects unknown names and repeated modifiers, such as "ctrl+ctrl+F5".
            if (!flag || *flag) return std::nullopt;
            *flag = true;
            continue;
        }
        if (part.size() < 2 || part.size() > 3 || part[0] != 'f') return std::nullopt;
        int number = 0;
        for (std::size_t i = 1; i < part.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(part[i]))) return std::nullopt;
            number = number * 10 + (part[i] - '0');
        }
        // The range excludes "f0" and "f25", and the last test excludes a leading zero such as
        // "f05".
        if (number < 1 || number > 24 || (part.size() == 3 && part[1] == '0')) return std::nullopt;
        chord.key = 111 + number;
    }
    return chord;
}

KeySettings KeySettingsFromEnvironment() {
    KeySettings settings;
    if (const std::string& text = tav::Settings().debug_switch_chord; !text.empty()) {
        // A setting that does not parse leaves the default chord, whose key 0 means off.
        if (auto chord = ParseKeyChord(text)) settings.debug_switch = *chord;
    }
    if (const std::string& text = tav::Settings().verify_chord; !text.empty()) {
        if (auto chord = ParseKeyChord(text)) settings.verify = *chord;
    }
    return settings;
}

std::string DebugModeMessage(bool on) { return on ? "调试状态已开启" : "调试状态已关闭"; }

std::vector<MenuItem> DecideContextMenu(bool debug_mode, int type_flags,
                                        std::vector<MenuItem> model) {
    if (!debug_mode) return {};
    if ((type_flags & (kMenuPage | kMenuFrame)) == 0) return model;
    // The separator is added only behind existing entries, so the menu never starts with one.
    if (!model.empty()) model.push_back({});
    model.push_back({kCmdShowDevTools, "&Show DevTools"});
    model.push_back({kCmdCloseDevTools, "Close DevTools"});
    model.push_back({});
    model.push_back({kCmdInspectElement, "Inspect Element"});
    model.push_back({});
    model.push_back({kCmdPluginInfo, "Plugin Info"});
    return model;
}

MenuCommand DecideMenuCommand(int command_id) {
    switch (command_id) {
        case kCmdShowDevTools:
            return MenuCommand::kShowDevTools;
        case kCmdCloseDevTools:
            return MenuCommand::kCloseDevTools;
        case kCmdInspectElement:
            return MenuCommand::kInspectElement;
        case kCmdPluginInfo:
            return MenuCommand::kPluginInfo;
        default:
            return MenuCommand::kNotHandled;
    }
}

std::string PluginInfoEntry(const PluginInfo& p) {
    return "\n<br/><br/>Name: " + tav::HtmlEscape(p.name) +
           "\n<br/>Description: " + tav::HtmlEscape(p.description) +
           "\n<br/>Version: " + tav::HtmlEscape(p.version) +
           "\n<br/>Path: " + tav::HtmlEscape(p.path);
}

// With no plugins the page is just the head followed by the end.
std::string PluginInfoPage(const std::vector<PluginInfo>& plugins) {
    std::string page = kPluginInfoHead;
    for (const PluginInfo& p : plugins) page += PluginInfoEntry(p);
    return page + kPluginInfoEnd;
}

std::vector<std::string> ExternalOpenCommand(const std::string& url) {
    if (url.empty() || url.size() > kMaxExternalUrlLength) return {};
    for (unsigned char c : url) {
        // The first test covers the control bytes and the space. The loop variable is unsigned, so
        // UTF-8 bytes from 0x80 up pass.
        if (c <= 0x20 || c == 0x7f) return {};
    }
    // Only the address is lowered, so prefixes passed in must be lower case.
    auto starts = [&](const char* prefix) {
        const std::size_t n = std::char_traits<char>::length(prefix);
        if (url.size() < n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        }
        return true;
    };
    // Checks the raw text as well as the parsed scheme below, because the raw text is what goes to
    // the command.
    if (!starts("http://") && !starts("https://")) return {};
    tav::browser::UrlParts parts;
    if (!tav::browser::ParseUrl(url, parts) ||
        (parts.scheme != "http" && parts.scheme != "https") || parts.host.empty() ||
        !parts.username.empty() || !parts.password.empty())
        return {};
    return {"xdg-open", url};
}

// The comparison is case-sensitive, and addresses shorter than a prefix simply do not match.
bool ProtocolHandledExternally(const std::string& url) {
    return url.compare(0, 8, "spotify:") == 0 || url.compare(0, 4, "tav:") == 0;
}

bool GeolocationAllowed(const std::string& requesting_url) {
    // The slash after the host is part of the prefix, so a longer host name that merely begins
    // with "webapps" is refused.
    return requesting_url.compare(0, 15, "http://webapps/") == 0 ||
           requesting_url.compare(0, 17, "tavapp://webapps/") == 0;
}

bool QuotaGranted(int64_t requested_bytes) {
    return requested_bytes >= 0 && requested_bytes <= 20971520;
}

bool NewTabOpensWindow(int disposition) { return disposition == 4 || disposition == 5; }

std::string LoadErrorQuery(const std::string& failed_url, int error_code,
                           const std::string& error_text) {
    // Base64 output contains no "&", so a failed address with a query of its own cannot split
    // these parameters.
    return "failedUrl=" + Base64(failed_url) + "&errorCode=" + std::to_string(error_code) +
           "&errorText=" + Base64(error_text);
}

std::string LoadErrorPageUrl(const std::string& html, const std::string& charset) {
    return "data:text/html;" + (charset.empty() ? std::string() : "charset=" + charset + ";") +
           "base64," + Base64(html);
}

std::string LoadErrorFallbackHtml(const std::string& failed_url, int error_code,
                                  const std::string& error_text) {
    return "<html><body><h2>Failed to load URL " + tav::HtmlEscape(failed_url) + " with error " +
           tav::HtmlEscape(error_text) + " (" + std::to_string(error_code) +
           ").</h2></body></html>";
}

bool LoadErrorIgnored(int error_code, const std::string& current_url) {
    if (error_code == -3) return true;
    // Repeats the prefixes of ProtocolHandledExternally; a scheme added there must be added here
    // too, or its load shows an error page. Error -302 for other addresses is not ignored.
    if (error_code == -302)
        return current_url.compare(0, 8, "spotify:") == 0 || current_url.compare(0, 4, "tav:") == 0;
    return false;
}

}  // namespace tavclient

namespace tavclient {

// A present but empty value gives an empty string, not the "&nbsp;" of an absent one.
std::string Base64OfBytes(const std::optional<std::string>& bytes) {
    return bytes ? Base64(*bytes) : "&nbsp;";
}

std::string DescribeCertStatus(uint32_t status) {
    // The numbers are bit positions, not masks, and the table order is the output order. Status
    // 0x3 yields the names at 0 and 1; set bits without an entry are passed over.
    static const std::pair<int, const char*> kNames[] = {
        {0, "CERT_STATUS_COMMON_NAME_INVALID"},
        {1, "CERT_STATUS_DATE_INVALID"},
        {2, "CERT_STATUS_AUTHORITY_INVALID"},
        {4, "CERT_STATUS_NO_REVOCATION_MECHANISM"},
        {5, "CERT_STATUS_UNABLE_TO_CHECK_REVOCATION"},
        {6, "CERT_STATUS_REVOKED"},
        {7, "CERT_STATUS_INVALID"},
        {8, "CERT_STATUS_WEAK_SIGNATURE_ALGORITHM"},
        {10, "CERT_STATUS_NON_UNIQUE_NAME"},
        {11, "CERT_STATUS_WEAK_KEY"},
        {13, "CERT_STATUS_PINNED_KEY_MISSING"},
        {14, "CERT_STATUS_NAME_CONSTRAINT_VIOLATION"},
        {15, "CERT_STATUS_VALIDITY_TOO_LONG"},
        {16, "CERT_STATUS_IS_EV"},
        {17, "CERT_STATUS_REV_CHECKING_ENABLED"},
        {19, "CERT_STATUS_SHA1_SIGNATURE_PRESENT"},
        {20, "CERT_STATUS_CT_COMPLIANCE_FAILED"},
    };
    std::string text;
    for (const auto& [bit, name] : kNames) {
        if (status & (uint32_t(1) << bit)) text += std::string(name) + "<br/>";
    }
    return text.empty() ? "&nbsp;" : text;
}

std::string FormatCertTime(int64_t seconds) {
    if (seconds == 0) return "Unspecified";
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r returns null when the year does not fit into its int field. Negative times are
    // valid: -1 gives "December 31, 1969 23:59:59".
    if (!gmtime_r(&t, &tm)) return "Unspecified";
    // tm_mon counts from 0 and tm_year from 1900, hence the corrections here and below.
    const int month = tm.tm_mon + 1;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(month >= 1 && month <= 12 ? kMonths[month - 1] : "Invalid") + " " +
           std::to_string(tm.tm_mday) + ", " + std::to_string(tm.tm_year + 1900) + " " + clock;
}

std::string CertificateTable(const tav::browser::CertificateInfo& info) {
    std::string table =
        "X.509 Certificate Information:<table border=1><tr><th>Field</th><th>Value</th></tr>";
    table +=
        "<tr><td>Subject</td><td>" + (info.subject ? tav::HtmlEscape(*info.subject) : "&nbsp;");
    // Each append first closes the cell and row left open by the previous one, so rows can be
    // moved only together with these closing tags.
    table += "</td></tr><tr><td>Issuer</td><td>" +
             (info.issuer ? tav::HtmlEscape(*info.issuer) : "&nbsp;");
    table += "</td></tr><tr><td>Serial #*</td><td>" + Base64OfBytes(info.serial);
    // Goes in unescaped because the text is made of fixed names and its own "<br/>" markup.
    table += "</td></tr><tr><td>Status</td><td>" + DescribeCertStatus(info.cert_status);
    table += "</td></tr><tr><td>Valid Start</td><td>" + FormatCertTime(info.valid_start);
    table += "</td></tr><tr><td>Valid Expiry</td><td>" + FormatCertTime(info.valid_expiry);
    table += "</td></tr>";
    // The shorter chain sets the number of rows, which keeps both indexes in range: three DER and
    // two PEM entries give two pairs.
    const size_t count = std::min(info.der_chain.size(), info.pem_chain.size());
    for (size_t i = 0; i < count; ++i) {
        table +=
            "<tr><td>DER Encoded*</td><td style=\"max-width:800px;overflow:scroll;\">" +
            Base64OfBytes(info.der_chain[i]) +
            "</td></tr><tr><td>PEM Encoded*</td><td style=\"max-width:800px;overflow:scroll;\">" +
            Base64OfBytes(info.pem_chain[i]) + "</td></tr>";
    }
    return table + "</table> * Displayed value is base64 encoded.";
}

}  // namespace tavclient
