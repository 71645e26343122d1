#pragma once
// Chromium's own top-level windows beside the program's main window: the windows a page opens
// and any window Chromium opens by itself. Each gets the main window's grabs (x11_grabs.h) as
// soon as it carries the browser's process id, before it shows, so that the browser's key
// chords and the zoom by the wheel never reach it: the keys go to `on_key` instead. A tabbed
// browser window (tab strip, address bar, menu) is withdrawn from the window manager and asked
// to close the moment it is seen, unless Chromium's own windows are allowed (debug mode).
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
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

  private:
    BrowserWindowGuard() = default;
    void Run();
    // A top-level window (or a window manager's frame around one) that was created, changed or
    // taken by the window manager.
    void Look(unsigned long window);
    void LookAt(unsigned long window);

    Hooks hooks_;
    void* display_ = nullptr;  // Display*
    unsigned long root_ = 0;
    std::set<unsigned long> grabbed_, closing_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_fds_[2] = {-1, -1};
};

}  // namespace tav::x11
