#pragma once
// The program's own top-level window on X11. The window manager sees only this window: its
// decoration is switched off with the Motif hints, its corners are cut with the shape
// extension (always over the whole window, whatever size it has), its size rules are the WM
// normal hints (asked from the delegate when the window's size or state is asked to change, so
// that new rules never resize it by themselves), a close from the window manager arrives as
// WM_DELETE_WINDOW, and a press on a draggable part of the page starts a window-manager move
// (_NET_WM_MOVERESIZE); a maximize of a window whose rules allow one size only (which the window
// manager refuses) places it where a maximized window goes. Chromium's own
// top-level window is withdrawn from the window manager and reparented into this one, where it
// is kept at (0, 0) with the size of the client area.
//
// Buttons pressed in the window are first seen here (a passive grab on the top-level, which
// holds the keyboard too until the press is decided): the press gives the hosted window the
// keyboard; on a draggable point it becomes a move while the button is still down, every
// other press is replayed to Chromium unchanged, followed by the keys typed meanwhile.
// The browser's own key chords (browser_keys.h) are grabbed on the top-level as well and never
// reach Chromium, whatever its page does: the delegate hears them instead. So is the wheel with
// Control held, which would zoom the page: it goes nowhere (x11_grabs.h).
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
    // An empty bounding shape while concealed: the window and what it hosts stay viewable (the
    // window manager and the browser see a shown window), but no pixel of it is on the screen.
    void SetConcealed(bool concealed) override;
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
    bool GetPointerImpl(int* x, int* y, bool* button_down) const override;

    void EventLoop();
    void ApplySizeLimits(const tav::browser::SizeLimits& limits);
    // Applies the delegate's limits (the last ones without a delegate) and answers them.
    tav::browser::SizeLimits ApplyDelegateLimits();
    // The rounded shape over a window of that size (none while no corner is set).
    void CutShape(int width, int height);
    void CutShapeLocked(int width, int height);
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
    // whoever changes it. The mutex orders the cuts of both threads.
    std::mutex shape_mutex_;
    std::atomic<int> shape_corner_{0};
    bool concealed_ = false;  // under shape_mutex_
    std::mutex limits_mutex_;
    tav::browser::SizeLimits applied_limits_;
    bool limits_applied_ = false;
};

// A top-level window of the process `pid` whose WM_CLASS names the class (either part, any
// letter case), not one of `exclude`, and mapped by the window manager; waits at most `limit`.
// 0 when none appeared.
// The size of the default screen; empty when no display can be opened.
tav::browser::Rect ScreenSize();

// Whether the X display of $DISPLAY can be opened; else false with *error saying why and what
// to do about it.
bool DisplayOpens(std::string* error);

unsigned long FindTopLevelWindow(const std::string& wm_class, pid_t pid,
                                 const std::set<unsigned long>& exclude,
                                 std::chrono::milliseconds limit);

}  // namespace tav::x11
