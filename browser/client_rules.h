#pragma once
// Decisions of the client handler that do not need a browser: popups, keys, load-error pages.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/browser.h"

namespace tavclient {

enum class PopupAction {
    kOpenInApp,              // a window of the program, without controls
    kOpenInAppWithControls,  // debug mode: an ordinary window of the program
    kOpenExternal,           // the system's web browser
    kCancel,                 // nothing opens
};

// Web addresses that contain the marker (anywhere, letter case as given) open inside the
// program: the WeChat login and its pages. Addresses of other schemes never do.
struct PopupPolicy {
    std::string in_app_marker = "weixin";
};

PopupAction DecidePopup(const std::string& target_url, bool debug_mode, const PopupPolicy& policy);

// A key chord: a key code and its modifiers.
struct KeyChord {
    int key = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool operator==(const KeyChord&) const = default;
};

struct KeyEvent {
    enum class Type { kRawDown, kDown, kUp, kChar } type = Type::kUp;
    KeyChord chord;
    bool focus_on_editable = false;
};

enum class KeyAction { kNone, kSwallow, kShowDevTools, kDebugOn, kDebugOff, kRunVerifyScript };

// The chords are settings; with no switch chord configured (key 0) debug mode cannot be
// switched on from the keyboard. The switch chord matches with at least its modifiers held;
// the verification chord only with exactly its modifiers.
struct KeySettings {
    KeyChord debug_switch;
    KeyChord verify;
};

// A chord setting such as "ctrl+shift+F10": modifiers ("ctrl", "shift", "alt", any letter
// case) joined by "+" and one function key F1…F24 (key codes 112…135). nullopt for anything
// else, so a mistyped setting leaves the chord off.
std::optional<KeyChord> ParseKeyChord(const std::string& text);
// The chords of the environment: $TAV_DEBUG_SWITCH_CHORD and $TAV_VERIFY_CHORD; unset or
// unreadable ones stay off.
KeySettings KeySettingsFromEnvironment();

// What a key does. kSwallow: the page must not see it (space and backspace outside editable
// fields: no scrolling, no going back). The other actions also swallow the key except
// kShowDevTools, kDebugOff and kRunVerifyScript.
KeyAction DecideKey(const KeyEvent& event, bool debug_mode, const KeySettings& settings);
bool KeySwallowed(KeyAction action);
// The message shown when a chord switches debug mode (UTF-8), and its caption.
std::string DebugModeMessage(bool on);
inline constexpr char kDebugMessageCaption[] = "tavurin";
// Shows the front end's hidden verification elements.
inline constexpr char kVerifyScript[] = "(function(){$('.testVerify').show();})()";

// Context menus. Type flags as the browser reports what was clicked.
enum MenuTypeFlags : int {
    kMenuPage = 1 << 0,
    kMenuFrame = 1 << 1,
    kMenuLink = 1 << 2,
    kMenuMedia = 1 << 3,
    kMenuSelection = 1 << 4,
    kMenuEditable = 1 << 5,
};
inline constexpr int kCmdShowDevTools = 26500;
inline constexpr int kCmdCloseDevTools = 26501;
inline constexpr int kCmdInspectElement = 26502;
inline constexpr int kCmdPluginInfo = 26503;

struct MenuItem {
    int command_id = 0;  // 0 for a separator
    std::string label;
    bool operator==(const MenuItem&) const = default;
};

// The menu to show: none without debug mode; with it, the developer entries appended to a page
// or frame menu; other menus as the browser built them.
std::vector<MenuItem> DecideContextMenu(bool debug_mode, int type_flags,
                                        std::vector<MenuItem> model);

enum class MenuCommand { kNotHandled, kShowDevTools, kCloseDevTools, kInspectElement, kPluginInfo };
MenuCommand DecideMenuCommand(int command_id);

struct PluginInfo {
    std::string name, description, version, path;
};
// The plugin information page; every value is HTML-escaped.
std::string PluginInfoPage(const std::vector<PluginInfo>& plugins);
// Its parts: the head, one entry per plugin, the end.
inline constexpr char kPluginInfoHead[] =
    "<html><head><title>Plugin Info Test</title></head><body bgcolor=\"white\">\n<b>Installed "
    "plugins:</b>";
std::string PluginInfoEntry(const PluginInfo& plugin);
inline constexpr char kPluginInfoEnd[] = "\n</body></html>";
inline constexpr char kPluginInfoUrl[] = "http://webapps/plugin_info";

// The command that hands a popup address to the desktop's web browser ("xdg-open" and the
// address as one argument, no shell); empty for an address it must not get: other schemes than
// http and https, a user name or password in front of the host, control bytes or blanks, more
// than kMaxExternalUrlLength bytes. Such an address always starts with its scheme, so the
// opener can never read it as an option.
inline constexpr std::size_t kMaxExternalUrlLength = 8192;
std::vector<std::string> ExternalOpenCommand(const std::string& url);

// Permission and scheme requests of the page.
bool ProtocolHandledExternally(const std::string& url);      // "spotify:" and "tav:" addresses
bool GeolocationAllowed(const std::string& requesting_url);  // the program's own front end only
bool QuotaGranted(int64_t requested_bytes);                  // at most 20 MiB
// New-tab requests (dispositions 4 and 5) open a root window with controls.
bool NewTabOpensWindow(int disposition);

// The operator login site's script: empties and focuses its phone-number field.
inline constexpr char kOperatorLoginScript[] = "(function(){$('#phoneNum').focus().val('');})()";

// The certificate page. Base64OfBytes: "&nbsp;" for an absent value, else its base64.
std::string Base64OfBytes(const std::optional<std::string>& bytes);
// The names of the set certificate-status bits, each followed by "<br/>"; "&nbsp;" when none
// of the named bits is set.
std::string DescribeCertStatus(uint32_t status);
// "March 7, 2016 09:05:00" (UTC) for seconds since the epoch; "Unspecified" for 0.
std::string FormatCertTime(int64_t seconds);
// The table of a certificate shown as the error text of the load-error page. Subject and
// issuer come from the server and are HTML-escaped.
std::string CertificateTable(const tav::browser::CertificateInfo& info);

// The query of the load-error template: failedUrl and errorText as base64 of their UTF-8.
std::string LoadErrorQuery(const std::string& failed_url, int error_code,
                           const std::string& error_text);
// The page shown when the template is missing; URL and text are HTML-escaped.
std::string LoadErrorFallbackHtml(const std::string& failed_url, int error_code,
                                  const std::string& error_text);
// The address under which an error page is shown: a data: document of the HTML (base64, with
// the character set when one is given), so that it has an opaque origin of its own.
std::string LoadErrorPageUrl(const std::string& html, const std::string& charset);
// The error shown in the load-error page when the page's renderer has ended (crashed or was
// killed) and the page is not loaded again: the network layer's general failure.
inline constexpr int kRendererCrashedError = -2;
inline constexpr char kRendererCrashedErrorText[] = "ERR_RENDERER_CRASHED";
// Loads that show no error page: aborted (-3), and unknown schemes handed to the system.
bool LoadErrorIgnored(int error_code, const std::string& current_url);

}  // namespace tavclient
