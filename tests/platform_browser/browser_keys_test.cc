// Which key chords are the browser's own: those that open, close or move anything of
// Chromium's, while the chords of text editing stay with the page.
#include "platform/browser/browser_keys.h"

#include <gtest/gtest.h>

namespace {

using tav::browser::IsBrowserShortcut;

// key is a virtual-key code, where a letter has its uppercase ASCII value whatever the shift
// state. So "k" and "Shift+K" both carry 'K' and differ only in the shift flag.
struct Chord {
    const char* name;
    int key;
    bool ctrl, shift, alt;
};

TEST(BrowserKeysTest, BrowserChordsAreTakenAndEditingChordsStay) {
    // Several of these keys appear in the second table too, with other modifiers: Shift+Escape is
    // taken but Escape stays, Alt+Left is taken but Ctrl+Shift+Left stays. A rule that looks at
    // the key alone fails one table or the other.
    const Chord browser[] = {
        {"F12", 0x7B, false, false, false},
        {"Ctrl+Shift+I", 'I', true, true, false},
        {"Ctrl+Shift+C", 'C', true, true, false},
        {"Ctrl+Shift+J", 'J', true, true, false},
        {"Ctrl+N", 'N', true, false, false},
        {"Ctrl+T", 'T', true, false, false},
        {"Ctrl+Shift+N", 'N', true, true, false},
        {"Ctrl+H", 'H', true, false, false},
        {"Ctrl+S", 'S', true, false, false},
        {"Ctrl+P", 'P', true, false, false},
        {"Ctrl+Shift+Delete", 0x2E, true, true, false},
        {"F11", 0x7A, false, false, false},
        {"Shift+F5", 0x74, false, true, false},
        {"Shift+Escape", 0x1B, false, true, false},
        {"Alt+Left", 0x25, false, false, true},
        {"Alt+F", 'F', false, false, true},
        {"Ctrl+Tab", 0x09, true, false, false},
        {"Ctrl+=", 0xBB, true, false, false},
        {"Ctrl+Shift+A", 'A', true, true, false},
        {"browser back", 0xA6, false, false, false},
    };
    // EXPECT instead of ASSERT keeps the loop going, so one run names each misjudged chord.
    for (const Chord& c : browser)
        EXPECT_TRUE(IsBrowserShortcut(c.key, c.ctrl, c.shift, c.alt)) << c.name;
    // Ctrl+Shift cannot be claimed as a whole: V and Z stay with the page under it, while A is
    // taken although plain Ctrl+A stays. The last two rows are presses of a modifier itself, which
    // arrive with their own flag already set.
    const Chord page[] = {
        {"k", 'K', false, false, false},
        {"Shift+K", 'K', false, true, false},
        {"Ctrl+A", 'A', true, false, false},
        {"Ctrl+C", 'C', true, false, false},
        {"Ctrl+V", 'V', true, false, false},
        {"Ctrl+Shift+V", 'V', true, true, false},
        {"Ctrl+X", 'X', true, false, false},
        {"Ctrl+Z", 'Z', true, false, false},
        {"Ctrl+Shift+Z", 'Z', true, true, false},
        {"Ctrl+Y", 'Y', true, false, false},
        {"Ctrl+Shift+Left", 0x25, true, true, false},
        {"Ctrl+Backspace", 0x08, true, false, false},
        {"Ctrl+Delete", 0x2E, true, false, false},
        {"Backspace", 0x08, false, false, false},
        {"Space", 0x20, false, false, false},
        {"Escape", 0x1B, false, false, false},
        {"Tab", 0x09, false, false, false},
        {"Control alone", 0x11, true, false, false},
        {"Alt alone", 0x12, false, false, true},
    };
    for (const Chord& c : page)
        EXPECT_FALSE(IsBrowserShortcut(c.key, c.ctrl, c.shift, c.alt)) << c.name;
}

}  // namespace
