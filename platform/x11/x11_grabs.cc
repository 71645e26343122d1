#include "platform/x11/x11_grabs.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/browser/browser_keys.h"
#include "platform/x11/x11_keys.h"

namespace tav::x11 {

namespace {

const unsigned int kLocks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

void GrabBrowserShortcuts(void* display, unsigned long window) {
    Display* d = static_cast<Display*>(display);
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(d, &min_code, &max_code);
    for (int code = min_code; code <= max_code; ++code) {
        int per_code = 0;
        KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(code), 1, &per_code);
        const KeySym sym = syms && per_code > 0 ? syms[0] : NoSymbol;
        if (syms) XFree(syms);
        const int key = VirtualKeyOf(sym);
        if (key == 0) continue;
        for (unsigned int mods = 0; mods < 8; ++mods) {
            const bool ctrl = mods & 1, shift = mods & 2, alt = mods & 4;
            if (!tav::browser::IsBrowserShortcut(key, ctrl, shift, alt)) continue;
            const unsigned int state =
                (ctrl ? ControlMask : 0) | (shift ? ShiftMask : 0) | (alt ? Mod1Mask : 0);
            for (unsigned int lock : kLocks)
                XGrabKey(d, code, state | lock, window, False, GrabModeAsync, GrabModeAsync);
        }
    }
}

void GrabZoomWheel(void* display, unsigned long window) {
    Display* d = static_cast<Display*>(display);
    // Up, down, left and right; with Control and any of Shift and Alt besides.
    const unsigned int others_held[] = {0, ShiftMask, Mod1Mask, ShiftMask | Mod1Mask};
    for (unsigned int button = Button4; button <= Button5 + 2; ++button)
        for (unsigned int others : others_held)
            for (unsigned int lock : kLocks)
                XGrabButton(d, button, ControlMask | others | lock, window, False,
                            ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None,
                            None);
}

bool IsWheelButton(unsigned int button) { return button >= Button4 && button <= Button5 + 2; }

tav::browser::KeyEventInfo GrabbedKey(const void* key_event) {
    XKeyEvent event = *static_cast<const XKeyEvent*>(key_event);
    tav::browser::KeyEventInfo key;
    key.type = event.type == KeyPress ? tav::browser::KeyEventInfo::Type::kRawDown
                                      : tav::browser::KeyEventInfo::Type::kUp;
    key.key_code = VirtualKeyOf(XLookupKeysym(&event, 0));
    key.ctrl = event.state & ControlMask;
    key.shift = event.state & ShiftMask;
    key.alt = event.state & Mod1Mask;
    return key;
}

}  // namespace tav::x11
