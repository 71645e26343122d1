#pragma once
// Windows that pages open. Chromium opens a page's window as an app window (no tab strip,
// address bar or menu) only when the page asks for a popup and no Ctrl, Shift or middle button
// takes part in the user's action at that moment; a plain window.open, a link or form with a
// target or a modified click would open an ordinary tabbed browser window. The first script
// below, evaluated in every document before the page's own, asks for the popup form in every
// window.open of the page, opens no window at all for an address that is not the web's (Chromium
// shows such a window before anyone can be asked about it), keeps the page from resizing or
// moving its window, and keeps Chromium's bubble with the address of the link under the mouse
// from showing. The second runs in a world of its own (out of reach of the page's script) in
// every frame: it takes over the clicks and forms that would open a window, keeps the page
// from being zoomed and keeps the frame from being navigated to the browser's own pages.

#include <string>
#include <string_view>

namespace tav::browser::devtools {

std::string_view AppWindowsScriptSource();

// The isolated world of the second script, and its source. It also keeps every frame to the
// addresses a document may be loaded from (the web's, and what the browser makes itself); what
// the program must decide on it tells through the binding of that name, which only its world
// has: {"navigate": url} for an address it did not load (another program's scheme, say), and
// {"formWindow": true} just before it opens the empty window a form is then sent into.
inline constexpr char kWindowRulesWorld[] = "tav-window-rules";
std::string WindowRulesScriptSource(const std::string& tell_binding);

// A third script, in the page's own world of every document before its scripts run: the
// program's pages need no WebRTC, and a peer connection would reach addresses nobody
// configured (its TCP relays connect without asking the proxy script), so its constructors are
// taken away.
std::string_view NoPeerConnectionScriptSource();

// Whether the address is one of the browser's own pages rather than a page of the web or of
// the front end: its settings and other chrome: pages, the developer tools, page source and
// local files. Outside debug mode no window may show one.
bool IsBrowserPageUrl(const std::string& url);
// Whether the address is the empty page Chromium shows instead of an address a page may not
// be led to ("about:blank#blocked").
bool IsBlockedPageUrl(const std::string& url);

}  // namespace tav::browser::devtools
