#pragma once
// The root window: a top-level window of the program with one browser. The main window is the
// program's own borderless native window (500 by 640, rounded, centred) in which the browser's
// window is hosted; its size rules follow the login, a close on the operator login page goes
// back instead, and a press on a draggable part of the page moves it. Secondary and popup
// windows keep the browser's own framed window. Every root window tells the companion when its
// window is destroyed. UI thread, except the two window-thread questions of the native window.
#include <memory>
#include <mutex>
#include <string>

#include "browser/browser_window.h"
#include "browser/root_window.h"
#include "browser/root_window_manager.h"
#include "platform/browser/native_window.h"

namespace tavclient {

class RootWindowWin : public RootWindow,
                      public BrowserWindowDelegate,
                      public tav::browser::NativeWindowDelegate,
                      public std::enable_shared_from_this<RootWindowWin> {
  public:
    explicit RootWindowWin(const RootWindowManager::Environment* environment);
    ~RootWindowWin() override;

    void Init(RootWindow::Delegate* delegate, bool with_controls, bool with_osr, bool with_frame,
              const tav::browser::Rect& bounds, const std::string& url);
    void InitAsPopup(RootWindow::Delegate* delegate, bool with_controls, bool with_osr,
                     const tav::browser::BrowserPtr& popup, std::shared_ptr<HolderClient> client);

    void Show(ShowMode mode) override;
    void Hide() override;
    void SetBounds(const tav::browser::Rect& bounds) override;
    void Close(bool force) override;
    void SetDeviceScaleFactor(float factor) override;
    float GetDeviceScaleFactor() const override;
    tav::browser::BrowserPtr GetBrowser() const override;
    unsigned long GetWindowHandle() const override;
    // A second start: the window comes forward.
    void BringToFront();
    // The manager lets the window go: no event of the native window reaches it any more (the
    // object may outlive the manager for a moment).
    void Detach();
    tav::browser::NativeWindow* native_window() const { return native_.get(); }
    bool with_frame() const { return with_frame_; }
    // The client of the window's browser (and of the popups its page opens); nullptr once closed.
    std::shared_ptr<HolderClient> holder_client() const {
        return browser_window_ ? browser_window_->client() : nullptr;
    }

    // The holder's events.
    void OnBrowserCreated(const tav::browser::BrowserPtr& browser) override;
    void OnBrowserWindowDestroyed() override;
    void OnFirstPaint() override;

    // The native window's events.
    void OnCloseRequested() override;
    void OnResized(int width, int height, bool minimized) override;
    void OnNativeDestroyed() override;
    bool IsDraggableAt(int x, int y) override;
    tav::browser::SizeLimits CurrentSizeLimits() override;
    // The browser's own chords go to the keyboard filter of the window's client.
    void OnBrowserShortcut(const tav::browser::KeyEventInfo& key) override;

    // Decides a close request: true when it is cancelled (the window stays for now).
    bool OnClose();

  private:
    void CreateRootWindow();
    void NotifyDestroyedIfDone();
    // Ends the main window's concealment the first time it is asked to (its page's first
    // paint, or the time limit for it).
    void RevealOnce();

    const RootWindowManager::Environment* environment_;
    RootWindow::Delegate* delegate_ = nullptr;
    bool with_controls_ = false;
    bool with_osr_ = false;
    bool with_frame_ = true;
    bool is_popup_ = false;
    tav::browser::Rect start_rect_;
    std::unique_ptr<BrowserWindow> browser_window_;
    std::unique_ptr<tav::browser::NativeWindow> native_;
    bool initialized_ = false;
    bool window_destroyed_ = false;
    bool browser_destroyed_ = false;
    bool notified_ = false;
    // The main window shows nothing until its page has drawn (until then the screen would
    // show the window's background, then the browser's grey one, before the page).
    bool conceal_pending_ = false;
    // The browser the window thread asks about (draggable points).
    mutable std::mutex drag_mutex_;
    tav::browser::BrowserPtr drag_browser_;
};

// The position that centres a window of that size in the area, kept inside it (left and top
// limits win).
tav::browser::Rect CenterInArea(const tav::browser::Rect& area, int width, int height);

}  // namespace tavclient
