#pragma once
// What the user must never hand to Chromium directly, held back by passive grabs on a window
// (the program's own or one of Chromium's): the browser's own key chords (browser_keys.h) on
// every key code of the keyboard, and the wheel with Control held, which zooms the page. The
// lock modifiers (Caps Lock, Num Lock) may be in any state. The grabbing connection gets the
// events instead.
#include "platform/browser/browser.h"

namespace tav::x11 {

// `display` is the grabbing connection (Display*).
void GrabBrowserShortcuts(void* display, unsigned long window);
void GrabZoomWheel(void* display, unsigned long window);
// Whether a button press or release is one of the wheel's (the zoom grab's).
bool IsWheelButton(unsigned int button);
// A grabbed key press or release (XKeyEvent*) as the keyboard filter sees keys.
tav::browser::KeyEventInfo GrabbedKey(const void* key_event);

}  // namespace tav::x11
