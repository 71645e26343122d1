#pragma once
// A top-level window that the program owns itself and in which a browser's own window is
// hosted (the borderless main window). It is a HostWindow, so the window requests of the page
// reach it, plus what only the owner of the window does: size limits, raising, destroying and
// taking the browser's window in. Events go to the delegate on the UI thread, except the
// draggable test, which the window's event thread asks while the pointer waits for the answer.
#include <functional>
#include <memory>
#include <string>

#include "platform/browser/browser.h"

namespace tav::browser {

struct SizeLimits {
    int min_width = 0;
    int min_height = 0;
    int max_width = 0;  // 0: no limit
    int max_height = 0;
    bool operator==(const SizeLimits&) const = default;
};

class NativeWindowDelegate {
  public:
    virtual ~NativeWindowDelegate() = default;
    // The user or the window manager asks the window to close; the delegate decides.
    virtual void OnCloseRequested() = 0;
    // The client area has a new size, or the window was minimized (iconified) or shown again.
    virtual void OnResized(int width, int height, bool minimized) = 0;
    // The native window is gone.
    virtual void OnNativeDestroyed() = 0;
    // Event thread: whether the point (client coordinates) lies on a draggable part of the page.
    virtual bool IsDraggableAt(int x, int y) = 0;
    // Event thread: the size limits that apply now (asked whenever the window manager may use
    // them).
    virtual SizeLimits CurrentSizeLimits() = 0;
    // A key chord of the browser's own (browser_keys.h) pressed or released in the window: the
    // browser never got it; the keyboard filter may act on it.
    virtual void OnBrowserShortcut(const KeyEventInfo& key) { (void)key; }
};

struct NativeWindowParams {
    std::string title;
    std::string wm_class;  // the class name other programs find the window by
    Rect bounds;
    bool framed = false;  // false: no decoration from the window manager
    // A rounded shape of the whole window (corner ellipse width and height); 0: rectangular.
    int corner = 0;
};

class NativeWindow : public HostWindow {
  public:
    // The delegate must outlive the window or be cleared with SetDelegate(nullptr).
    virtual void SetDelegate(NativeWindowDelegate* delegate) = 0;
    virtual bool Exists() const = 0;
    // Applies the delegate's current size limits at once.
    virtual void RefreshSizeLimits() = 0;
    // Brings the window to the front and gives it the input focus (restoring it when minimized).
    virtual void Raise() = 0;
    // Destroys the native window at once (the delegate hears OnNativeDestroyed).
    virtual void Destroy() = 0;
    // Takes the browser's own top-level window in as the client area's content.
    virtual bool EmbedBrowserWindow(unsigned long native_handle) = 0;
    virtual unsigned long GetNativeHandle() const = 0;
    // While concealed the window is there (mapped, focused, its content laid out and drawn as
    // usual) but shows nothing on the screen; false shows it as it is. Windows that cannot do
    // this show all along.
    virtual void SetConcealed(bool concealed) { (void)concealed; }
};

// Makes the program's top-level windows (the X11 one in the program, fakes in tests).
using NativeWindowFactory = std::function<std::unique_ptr<NativeWindow>(
    const NativeWindowParams& params, NativeWindowDelegate* delegate)>;

}  // namespace tav::browser
