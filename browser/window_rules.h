#pragma once
// Rules of the program's root windows that need no window: the size limits of the main window,
// what a close request does, and the token record of a second start.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/browser/browser.h"
#include "platform/browser/native_window.h"

namespace tavclient {

inline constexpr int kMainWindowWidth = 500;
inline constexpr int kMainWindowHeight = 640;
inline constexpr int kMainWindowCorner = 20;

// The limits the main window has while it is not minimized: exactly 500 by 640 while nobody is
// logged in, exactly the screen once a pupil is. A framed window keeps the system's limits
// (none given).
tav::browser::SizeLimits MainWindowSizeLimits(bool with_frame, bool logged_in,
                                              const tav::browser::Rect& screen);

// What a close request of a root window does.
enum class CloseAction {
    kAllow,         // the native window goes now
    kGoBack,        // operator login page: back one page, the window stays
    kCloseBrowser,  // the browser closes first (its page may veto); the window follows it
};
// `operator_host` empty: no page counts as the operator login page.
CloseAction DecideClose(bool has_holder, bool holder_closing, bool has_browser,
                        const std::string& main_frame_url, const std::string& operator_host);

// The operator login host: $TAV_OPERATOR_LOGIN_HOST, empty when unset.
std::string OperatorLoginHostFromEnvironment();

// A token record of a second start: the text when the code is the token code and the data
// holds UTF-16 text (read up to its terminator, never beyond the data); nullopt otherwise.
std::optional<std::string> TokenFromCopyData(uint64_t code, const std::string& bytes);

}  // namespace tavclient
