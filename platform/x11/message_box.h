#pragma once
// A short notice to the user in a small window of its own: the caption as its title, the text
// (UTF-8, drawn with fontconfig's fonts, so Chinese shows; each "\n" starts a line) and an "OK"
// button. It comes up
// centred on the screen, above the other windows, and goes with a click on the button, Enter,
// Escape or the window manager's close. It does not hold up the caller: each box runs on a
// thread of its own.
#include <functional>
#include <string>

namespace tav::x11 {

// Opens the box on $DISPLAY; false when no display can be opened (the caller tells the user
// some other way). `answered`, when given, is called on the box's thread once the box has its
// answer (never when the box does not open).
bool ShowMessageBox(const std::string& text, const std::string& caption,
                    std::function<void()> answered = {});

// The X11 class of the box's window ("tavurin-message"), by which tests find it.
inline constexpr char kMessageBoxClass[] = "tavurin-message";

}  // namespace tav::x11
