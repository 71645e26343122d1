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
// it lies inside the program's.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

  private:
    BrowserWindowGuard() = default;
    void Run();
    // A top-level window (or a window manager's frame around one) that was created, changed or
    // taken by the window manager.
    void Look(unsigned long window);
    void LookAt(unsigned long window);
    // Keeps a window of the browser that is not mapped yet from the screen; whether it did. Runs
    // under the caller's grab of the server.
    bool KeepFromScreen(unsigned long window);

    struct Kept {
        long area = 0;
        bool mapped = false;
    };

    Hooks hooks_;
    void* display_ = nullptr;  // Display*
    unsigned long root_ = 0;
    unsigned long holder_ = 0;  // where kept windows wait, never mapped
    std::set<unsigned long> grabbed_, closing_;
    std::mutex kept_mutex_;
    std::condition_variable kept_changed_;
    std::map<unsigned long, Kept> kept_;  // windows kept from the screen (guarded)
    bool app_taken_ = false;              // guarded
    bool app_missed_ = false;             // the app window showed before it was seen (guarded)
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_fds_[2] = {-1, -1};
};

}  // namespace tav::x11
