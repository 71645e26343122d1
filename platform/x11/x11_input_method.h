#pragma once
// Text typed into one of the program's own X11 windows as the X input method composes it: the
// session's input method server ($XMODIFIERS, e.g. fcitx or ibus) when one answers, else
// Xlib's built-in one (compose sequences, and every character a key stands for, Chinese
// included). Key presses give UTF-8 text, never the keyboard's Latin-1 bytes alone.
// One thread: the one that reads the window's events.
#include <string>

namespace tav::x11 {

class InputMethod {
  public:
    // Opens an input context for `window` on `display` (a Display*). Without any input method
    // TextOf falls back to the keyboard's own text (Latin-1 turned into UTF-8).
    InputMethod(void* display, unsigned long window);
    ~InputMethod();
    InputMethod(const InputMethod&) = delete;
    InputMethod& operator=(const InputMethod&) = delete;

    bool active() const { return ic_ != nullptr; }
    // The events the input method needs the window to select besides the window's own.
    long EventMask() const;
    // Call for every event read (an XEvent*): true when the input method took it, and the
    // caller then ignores it.
    bool Filter(void* event);
    // A key press (an XKeyEvent*): the text it typed (UTF-8, "" for none) and its key symbol.
    std::string TextOf(void* key_event, unsigned long* keysym);
    // The window gained or lost the keyboard focus.
    void Focus(bool focused);

  private:
    void* im_ = nullptr;  // XIM
    void* ic_ = nullptr;  // XIC
};

}  // namespace tav::x11
