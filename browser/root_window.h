#pragma once
// A top-level window of the program that holds one browser: the main window and every
// secondary or popup window. Created only through the root window manager, which keeps it
// alive until it reports both its native window and its browser destroyed. UI thread.
#include <memory>
#include <string>

#include "platform/browser/browser.h"

namespace tavclient {

class RootWindow;

class RootWindowDelegate {
  public:
    virtual ~RootWindowDelegate() = default;
    virtual void OnTest(RootWindow* root_window, int test_id) { (void)root_window, (void)test_id; }
    // Closes every window.
    virtual void OnExit(RootWindow* root_window) = 0;
    virtual void OnRootWindowDestroyed(RootWindow* root_window) = 0;
};

class RootWindow {
  public:
    using Delegate = RootWindowDelegate;
    enum ShowMode { ShowNormal = 0, ShowMinimized = 1, ShowMaximized = 2 };

    virtual ~RootWindow() = default;
    virtual void Show(ShowMode mode) = 0;
    virtual void Hide() = 0;
    virtual void SetBounds(const tav::browser::Rect& bounds) = 0;
    virtual void Close(bool force) = 0;
    virtual void SetDeviceScaleFactor(float factor) = 0;
    virtual float GetDeviceScaleFactor() const = 0;
    virtual tav::browser::BrowserPtr GetBrowser() const = 0;
    virtual unsigned long GetWindowHandle() const = 0;
};

}  // namespace tavclient
