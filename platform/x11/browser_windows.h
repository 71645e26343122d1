#pragma once
// Chromium's own top-level windows beside the program's main window: the windows a page opens
// and any window Chromium opens by itself. Each gets the main window's grabs (x11_grabs.h) as
// soon as it carries the browser's process id, before it shows, so that the browser's key
// chords and the zoom by the wheel never reach it: the keys go to `on_key` instead. A tabbed
// browser window (tab strip, address bar, menu) is withdrawn from the window manager and asked
// to close the moment it is seen, unless Chromium's own windows are allowed (debug mode).
// Until the main window has taken Chromium's app window (TakeAppWindow), every window of the
// browser of that size is kept from the screen from its creation on: before it is mapped it
// becomes an override-redirect window (which no window manager frames or maps) inside a window
// of the guard's that is never mapped, so that the pupil never sees Chromium's own window before
// it lies inside the program's. After that, every further window of the browser of that size
// (the windows a page opens, any window Chromium opens by itself) is kept from the screen the
// same way until the program lets it show (AllowWindow): a window the program closes or hands
// to the desktop never shows, not for a moment. Outside debug mode a tabbed window is never let
// show. In debug mode the browser's new windows are left to the window manager.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/browser/browser.h"

namespace tav::x11 {

class BrowserWindowGuard {
  public:
    struct Hooks {
        std::function<pid_t()> browser_pid;  // -1 while no browser runs
        std::function<bool()> browser_windows_allowed;
        std::function<void(const tav::browser::KeyEventInfo&)> on_key;  // its own thread
    };
    // Watches the display of $DISPLAY from now on; nullptr when it cannot be opened.
    static std::unique_ptr<BrowserWindowGuard> Start(Hooks hooks);
    ~BrowserWindowGuard();
    BrowserWindowGuard(const BrowserWindowGuard&) = delete;
    BrowserWindowGuard& operator=(const BrowserWindowGuard&) = delete;

    // Waits (bounded) for Chromium's app window among the windows kept from the screen: the one
    // Chromium mapped, else the largest. From then on the browser's new windows (the page's
    // popups) are left to the window manager. 0 when none was kept (it showed before the watch
    // saw it; the caller then finds it as the window manager shows it). Any thread.
    unsigned long TakeAppWindow(std::chrono::milliseconds limit);

    // The program shows the page `page` (a popup it keeps, a further window of its own), whose
    // window Chromium places at `bounds` (root coordinates, as the browser reports them): its
    // window, once kept, is let go to the window manager. A window is told by its bounds; while
    // more windows of those bounds are kept than the program lets show, none of them is let go
    // (the ones it closes go, and the rest then shows). Any thread.
    void AllowWindow(const std::string& page, const tav::browser::Rect& bounds);
    // The page has gone: what it was allowed and no window has taken yet goes with it. Any
    // thread.
    void ForgetWindow(const std::string& page);

  private:
    BrowserWindowGuard() = default;
    void Run();
    // A top-level window (or a window manager's frame around one) that was created, changed or
    // taken by the window manager.
    void Look(unsigned long window);
    void LookAt(unsigned long window);
    // Keeps a window of the browser that is not mapped yet from the screen; whether it did. Runs
    // under the caller's grab of the server.
    bool KeepFromScreen(unsigned long window, const std::string& role);
    // Lets go the kept windows the program allows (the guard's thread).
    void LetAllowedGo();

    struct Kept {
        long area = 0;
        bool mapped = false;
        bool late = false;    // kept after the app window was taken
        bool tabbed = false;  // a tabbed browser window: never let go
        // Where a late one lies (its holder lies at the root's origin, so these are the root's
        // coordinates, as the browser reports them).
        tav::browser::Rect bounds;
    };

    Hooks hooks_;
    void* display_ = nullptr;  // Display*
    unsigned long root_ = 0;
    unsigned long holder_ = 0;  // where kept windows wait, never mapped
    // Where the windows kept after the app window wait: never mapped, at the root's origin, so
    // that a window keeps the place Chromium gave it.
    unsigned long late_holder_ = 0;
    unsigned long allowed_atom_ = 0;  // the client message that wakes the guard for an allowance
    std::set<unsigned long> grabbed_, closing_;
    std::set<unsigned long> let_go_;  // kept once and let go: never kept again
    std::mutex kept_mutex_;
    std::condition_variable kept_changed_;
    std::map<unsigned long, Kept> kept_;  // windows kept from the screen (guarded)
    bool app_taken_ = false;              // guarded
    bool app_missed_ = false;             // the app window showed before it was seen (guarded)
    std::map<std::string, tav::browser::Rect> allowed_;  // by page, not yet taken (guarded)
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_fds_[2] = {-1, -1};
};

}  // namespace tav::x11
