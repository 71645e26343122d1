#include "platform/x11/x11_input_method.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace tav::x11 {

namespace {

Display* Dpy(void* d) { return static_cast<Display*>(d); }

// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(const char* bytes, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The session's input method; when the one $XMODIFIERS names does not answer (not running),
// Xlib's built-in one, so that typing still gives every character its keys stand for.
XIM OpenInputMethod(Display* dpy) {
    XSetLocaleModifiers("");
    if (XIM im = XOpenIM(dpy, nullptr, nullptr, nullptr)) return im;
    XSetLocaleModifiers("@im=none");
    return XOpenIM(dpy, nullptr, nullptr, nullptr);
}

}  // namespace

InputMethod::InputMethod(void* display, unsigned long window) {
    Display* dpy = Dpy(display);
    if (!dpy || !window) return;
    XIM im = OpenInputMethod(dpy);
    if (!im) return;
    // The input method draws its own candidate window (root-window style), which every input
    // method offers; the page shows the committed text.
    XIC ic = nullptr;
    for (long style : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone}) {
        ic = XCreateIC(im, XNInputStyle, style, XNClientWindow, static_cast<Window>(window),
                       XNFocusWindow, static_cast<Window>(window), nullptr);
        if (ic) break;
    }
    if (!ic) {
        XCloseIM(im);
        return;
    }
    im_ = im;
    ic_ = ic;
}

InputMethod::~InputMethod() {
    if (ic_) XDestroyIC(static_cast<XIC>(ic_));
    if (im_) XCloseIM(static_cast<XIM>(im_));
}

long InputMethod::EventMask() const {
    unsigned long mask = 0;
    if (ic_ && XGetICValues(static_cast<XIC>(ic_), XNFilterEvents, &mask, nullptr) != nullptr)
        mask = 0;
    return static_cast<long>(mask);
}

bool InputMethod::Filter(void* event) {
    return ic_ && XFilterEvent(static_cast<XEvent*>(event), None) == True;
}

std::string InputMethod::TextOf(void* key_event, unsigned long* keysym) {
    auto* key = static_cast<XKeyEvent*>(key_event);
    KeySym sym = NoSymbol;
    std::vector<char> text(64);
    std::string typed;
    if (ic_) {
        Status status = 0;
        int length = Xutf8LookupString(static_cast<XIC>(ic_), key, text.data(),
                                       static_cast<int>(text.size()), &sym, &status);
        if (status == XBufferOverflow) {
            // A long commit of the input method (a phrase): read it again in full.
            text.resize(static_cast<size_t>(length) + 1);
            length = Xutf8LookupString(static_cast<XIC>(ic_), key, text.data(),
                                       static_cast<int>(text.size()), &sym, &status);
        }
        if ((status == XLookupChars || status == XLookupBoth) && length > 0)
            typed.assign(text.data(), static_cast<size_t>(length));
        if (status != XLookupKeySym && status != XLookupBoth) sym = NoSymbol;
    } else {
        const int length =
            XLookupString(key, text.data(), static_cast<int>(text.size()) - 1, &sym, nullptr);
        if (length > 0) typed = Latin1ToUtf8(text.data(), length);
    }
    if (keysym) *keysym = sym;
    return typed;
}

void InputMethod::Focus(bool focused) {
    if (!ic_) return;
    if (focused) {
        XSetICFocus(static_cast<XIC>(ic_));
    } else {
        XUnsetICFocus(static_cast<XIC>(ic_));
    }
}

}  // namespace tav::x11
