#pragma once
// Windows that pages open. Chromium opens a page's window as an app window (no tab strip,
// address bar or menu) only when the page asks for a popup; a plain window.open, a link with a
// target or a modified click would open an ordinary tabbed browser window. The script below,
// evaluated in every document before the page's own, asks for the popup form every time. It
// also keeps Chromium's bubble with the address of the link under the mouse from showing.

namespace tav::browser::devtools {

const char* AppWindowsScriptSource();

}  // namespace tav::browser::devtools
