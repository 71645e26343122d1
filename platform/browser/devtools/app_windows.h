#pragma once
// Windows that pages open. Chromium opens a page's window as an app window (no tab strip,
// address bar or menu) only when the page asks for a popup; a plain window.open, a link with a
// target or a modified click would open an ordinary tabbed browser window. The script below,
// evaluated in every document before the page's own, asks for the popup form every time.

#include <string>

namespace tav::browser::devtools {

const char* AppWindowsScriptSource();

// A link opened with a modified click opens under a window name that tells how the click asked
// for it: the marker, the disposition (4 new tab in front, 5 behind, 7 new window) and a
// random part, so that no two such windows share a name. The disposition of such a name, 0 for
// any other name.
inline constexpr char kDispositionNamePrefix[] = "__tav_disposition_";
int DispositionFromWindowName(const std::string& name);

}  // namespace tav::browser::devtools
