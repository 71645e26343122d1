#pragma once
// The program of the desktop that opens the addresses of a scheme other than the web's ("tav:",
// "spotify:"), as the desktop's own opener finds it: xdg-mime names the desktop entry that is
// associated with "x-scheme-handler/<scheme>". Debian's xdg-open hands an address whose scheme no
// program is associated with to the web browser instead (which then opens over the program's
// window and keeps a profile in the user's home), where Windows opens only the program registered
// for the scheme: the program hands such an address to the desktop only when a program that is
// no web browser takes it.
#include <string>

namespace tav {

struct SchemeHandler {
    std::string entry;    // the desktop entry ("lesson-player.desktop"); "" when none takes it
    std::string path;     // its file
    std::string refusal;  // why no program takes the scheme's addresses, when `entry` is empty
};

// The scheme's handler (xdg-mime on PATH, bounded in time). The scheme is lower-case: letters,
// digits, '+', '-' and '.', a letter first; any other is refused.
SchemeHandler FindSchemeHandler(const std::string& scheme);

// The file of a desktop entry in the applications/ folders of the data folders, in the
// desktop's order ($XDG_DATA_HOME, else ~/.local/share, then $XDG_DATA_DIRS, else
// /usr/local/share and /usr/share); an entry "vendor-name.desktop" may also lie in a folder
// "vendor/" as "name.desktop". "" when there is none (or the name is no plain entry name).
std::string FindDesktopEntry(const std::string& entry);

// Whether the text of a desktop entry is a web browser's: its categories name WebBrowser, or it
// opens web addresses or HTML documents.
bool IsWebBrowserEntry(const std::string& text);

}  // namespace tav
