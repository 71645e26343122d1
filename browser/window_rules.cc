/*
 * Settles window sizes, close requests and token records from the arguments alone; just the
 * operator host is read from the program settings.
 */
#include "browser/window_rules.h"

#include <cstdlib>

#include "browser/startup.h"
#include "common/settings/program_settings.h"

namespace tavclient {

tav::browser::SizeLimits MainWindowSizeLimits(bool with_frame, bool logged_in,
                                              const tav::browser::Rect& screen) {
    // Tested before the login state, so a framed window stays unlimited after login too.
    if (with_frame) return {};
    if (logged_in) return {screen.width, screen.height, screen.width, screen.height};
    return {kMainWindowWidth, kMainWindowHeight, kMainWindowWidth, kMainWindowHeight};
}

CloseAction DecideClose(bool has_holder, bool holder_closing, bool has_browser,
                        const std::string& main_frame_url, const std::string& operator_host) {
    // Must come first: once the holder is closing, a further close request has to pass instead of
    // asking the browser again.
    if (!has_holder || holder_closing || !has_browser) return CloseAction::kAllow;
    // Searching for an empty text succeeds at position 0, so without the first test every page
    // would go back. The host matches anywhere in the URL.
    if (!operator_host.empty() && main_frame_url.find(operator_host) != std::string::npos)
        return CloseAction::kGoBack;
    return CloseAction::kCloseBrowser;
}

std::string OperatorLoginHostFromEnvironment() { return tav::Settings().operator_login_host; }

std::optional<std::string> TokenFromCopyData(uint64_t code, const std::string& bytes) {
    // No bytes at all gives nullopt, which differs from a decoded but empty text.
    if (code != kTokenCopyDataCode || bytes.empty()) return std::nullopt;
    return DecodeTokenRecord(bytes);
}

}  // namespace tavclient
