#include "platform/browser/browser_keys.h"

namespace tav::browser {

namespace {

constexpr int kShift = 0x10, kControl = 0x11, kAlt = 0x12;
constexpr int kF1 = 0x70, kF24 = 0x87;
constexpr int kBrowserBack = 0xA6, kBrowserHome = 0xAC;
constexpr int kEscape = 0x1B, kDelete = 0x2E;

// Control chords of text editing: the page and its fields keep them.
bool EditsText(int key, bool shift) {
    switch (key) {
        case 'A':
        case 'C':
        case 'X':
        case 'Y':
            return !shift;  // with Shift: tab search, developer tools
        case 'V':
        case 'Z':   // with Shift: paste as plain text, redo
        case 0x08:  // Backspace: deletes a word
        case 0x0D:
        case 0x20:  // Enter, Space
        case 0x23:
        case 0x24:  // End, Home
        case 0x25:
        case 0x26:
        case 0x27:
        case 0x28:  // arrows
        case 0x2D:  // Insert: copy
            return true;
        case kDelete:
            return !shift;  // Control+Shift+Delete clears the browser's data
        default:
            return false;
    }
}

}  // namespace

bool IsBrowserShortcut(int key, bool ctrl, bool shift, bool alt) {
    if (key == kShift || key == kControl || key == kAlt || key <= 0) return false;
    if (key >= kF1 && key <= kF24) return true;
    if (key >= kBrowserBack && key <= kBrowserHome) return true;
    if (key == kEscape && shift) return true;  // the task manager
    if (alt) return true;
    return ctrl && !EditsText(key, shift);
}

}  // namespace tav::browser
