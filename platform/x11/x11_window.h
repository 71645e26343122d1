#pragma once
// The program's own top-level window on X11. The window manager sees only this window: its
// decoration is switched off with the Motif hints, its corners are cut with the shape
// extension, its size rules are the WM normal hints (asked again from the delegate while it
// lives), a close from the window manager arrives as WM_DELETE_WINDOW, and a press on a
// draggable part of the page starts a window-manager move (_NET_WM_MOVERESIZE). Chromium's own
// top-level window is withdrawn from the window manager and reparented into this one, where it
// is kept at (0, 0) with the size of the client area.
//
// Buttons pressed in the window are first seen here (a passive grab on the top-level): a press
// on a draggable point becomes a move, every other press is replayed to Chromium unchanged.
// The browser's own key chords (browser_keys.h) are grabbed the same way and never reach
// Chromium, whatever its page does: the delegate hears them instead.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/browser/native_window.h"

namespace tav::x11 {

class X11Window : public tav::browser::NativeWindow {
public:
    // nullptr when no X display can be opened ($DISPLAY).
    static std::unique_ptr<X11Window> Create(const tav::browser::NativeWindowParams& params,
                                             tav::browser::NativeWindowDelegate* delegate);
    ~X11Window() override;

    void SetDelegate(tav::browser::NativeWindowDelegate* delegate) override;
    bool Exists() const override;
    void RefreshSizeLimits() override;
    void Raise() override;
    void Destroy() override;
    bool EmbedBrowserWindow(unsigned long native_handle) override;
    unsigned long GetNativeHandle() const override { return window_; }

    // The embedded window, 0 before EmbedBrowserWindow.
    unsigned long embedded() const { return child_; }

    struct State;

private:
    X11Window() = default;

    void ShowImpl(tav::browser::ShowCommand command) override;
    tav::browser::ShowCommand GetShowStateImpl() const override;
    tav::browser::Rect GetBoundsImpl() const override;
    void SetBoundsImpl(const tav::browser::Rect& bounds) override;
    tav::browser::Rect GetScreenImpl() const override;
    tav::browser::Rect GetWorkAreaImpl() const override;
    void SetRoundedShapeImpl(int width, int height, int corner, bool redraw) override;
    void SetSystemFrameImpl(bool with_system_menu) override;
    void RequestCloseImpl() override;

    void EventLoop();
    void ApplySizeLimits(const tav::browser::SizeLimits& limits);
    void SetMaximized(bool on);

    void* display_ = nullptr;  // Display*
    unsigned long window_ = 0;
    unsigned long root_ = 0;
    std::atomic<unsigned long> child_{0};
    std::shared_ptr<State> state_;
    std::thread events_;
    std::atomic<bool> stop_{false};
    int wake_fds_[2] = {-1, -1};
    // Corner of the rounded shape now cut, 0 for none: the shape follows the window's size,
    // whoever changes it (the window manager applies new size rules at once).
    std::atomic<int> shape_corner_{0};
    std::mutex limits_mutex_;
    tav::browser::SizeLimits applied_limits_;
    bool limits_applied_ = false;
};

// A top-level window of the process `pid` whose WM_CLASS names the class (either part, any
// letter case), not one of `exclude`, and mapped by the window manager; waits at most `limit`.
// 0 when none appeared.
// The size of the default screen; empty when no display can be opened.
tav::browser::Rect ScreenSize();

unsigned long FindTopLevelWindow(const std::string& wm_class, pid_t pid, const std::set<unsigned long>& exclude,
                                 std::chrono::milliseconds limit);

}  // namespace tav::x11
