#pragma once
// Decisions of the client handler that do not need a browser: popups, keys, load-error pages.
#include <set>
#include <string>

namespace tavclient {

enum class PopupAction {
    kOpenInApp,              // a window of the program, without controls
    kOpenInAppWithControls,  // debug mode: an ordinary window of the program
    kOpenExternal,           // the system's web browser
    kCancel,                 // nothing opens
};

// Hosts whose pages open inside the program; compared exactly (lower case), never as a
// substring of the URL.
struct PopupPolicy {
    std::set<std::string> in_app_hosts{"open.weixin.qq.com"};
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
// switched on from the keyboard.
struct KeySettings {
    KeyChord debug_switch;
    KeyChord verify;
};

// What a key does. kSwallow: the page must not see it (space and backspace outside editable
// fields: no scrolling, no going back). The other actions also swallow the key except
// kShowDevTools, kDebugOff and kRunVerifyScript.
KeyAction DecideKey(const KeyEvent& event, bool debug_mode, const KeySettings& settings);
bool KeySwallowed(KeyAction action);

// The query of the load-error template: failedUrl and errorText as base64 of their UTF-8.
std::string LoadErrorQuery(const std::string& failed_url, int error_code, const std::string& error_text);
// The page shown when the template is missing; URL and text are HTML-escaped.
std::string LoadErrorFallbackHtml(const std::string& failed_url, int error_code, const std::string& error_text);
// Loads that show no error page: aborted (-3), and unknown schemes handed to the system.
bool LoadErrorIgnored(int error_code, const std::string& current_url);

std::string HtmlEscape(const std::string& text);

}  // namespace tavclient
