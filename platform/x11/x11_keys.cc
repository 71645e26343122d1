#include "platform/x11/x11_keys.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tav::x11 {

int VirtualKeyOf(unsigned long keysym) {
    const KeySym sym = keysym;
    if (sym >= XK_a && sym <= XK_z) return static_cast<int>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return static_cast<int>(sym);
    if (sym >= XK_0 && sym <= XK_9) return static_cast<int>(sym);
    if (sym >= XK_F1 && sym <= XK_F24) return static_cast<int>(0x70 + (sym - XK_F1));
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<int>(0x60 + (sym - XK_KP_0));
    switch (sym) {
        case XK_BackSpace:
            return 0x08;
        case XK_KP_Add:
            return 0x6B;
        case XK_KP_Subtract:
            return 0x6D;
        case XK_Menu:
            return 0x5D;
        case XF86XK_Back:
            return 0xA6;
        case XF86XK_Forward:
            return 0xA7;
        case XF86XK_Refresh:
        case XF86XK_Reload:
            return 0xA8;
        case XF86XK_Stop:
            return 0xA9;
        case XF86XK_Search:
            return 0xAA;
        case XF86XK_Favorites:
            return 0xAB;
        case XF86XK_HomePage:
            return 0xAC;
        case XK_Tab:
        case XK_ISO_Left_Tab:
            return 0x09;
        case XK_Return:
        case XK_KP_Enter:
            return 0x0D;
        case XK_Shift_L:
        case XK_Shift_R:
            return 0x10;
        case XK_Control_L:
        case XK_Control_R:
            return 0x11;
        case XK_Alt_L:
        case XK_Alt_R:
            return 0x12;
        case XK_Pause:
            return 0x13;
        case XK_Caps_Lock:
            return 0x14;
        case XK_Escape:
            return 0x1B;
        case XK_space:
            return 0x20;
        case XK_Prior:
            return 0x21;
        case XK_Next:
            return 0x22;
        case XK_End:
            return 0x23;
        case XK_Home:
            return 0x24;
        case XK_Left:
            return 0x25;
        case XK_Up:
            return 0x26;
        case XK_Right:
            return 0x27;
        case XK_Down:
            return 0x28;
        case XK_Insert:
            return 0x2D;
        case XK_Delete:
            return 0x2E;
        case XK_minus:
            return 0xBD;
        case XK_equal:
            return 0xBB;
        case XK_comma:
            return 0xBC;
        case XK_period:
            return 0xBE;
        case XK_slash:
            return 0xBF;
        case XK_semicolon:
            return 0xBA;
        case XK_apostrophe:
            return 0xDE;
        case XK_bracketleft:
            return 0xDB;
        case XK_bracketright:
            return 0xDD;
        case XK_backslash:
            return 0x5C;
        case XK_grave:
            return 0xC0;
        default:
            return 0;
    }
}

}  // namespace tav::x11
