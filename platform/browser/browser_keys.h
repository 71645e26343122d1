#pragma once
// The key chords that are Chromium's own and never the page's: outside the page they open
// windows, tabs, developer tools, history, downloads, dialogs (save, print, open), the task
// manager, full screen, menus, zoom, find and navigation. Every chord with Alt or Control
// counts, except those that edit text (select all, copy, cut, paste, undo, redo, paste as
// plain text, and the cursor and deletion keys with Control, with or without Shift), and so does
// every function key with any modifiers, the browser keys and Shift+Escape. Chromium never gets
// these keys; the program's keyboard filter sees them instead (its own chords are function keys).
namespace tav::browser {

// Windows virtual-key code (as the page's key events number them) and modifiers.
bool IsBrowserShortcut(int windows_key_code, bool ctrl, bool shift, bool alt);

}  // namespace tav::browser
