#pragma once
// Owns every root window of the browser process and ends the main loop once the last one is
// gone. UI thread; CloseAllWindows and OnRootWindowCreated may be called from any thread.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "browser/browser_window.h"
#include "browser/osr_renderer.h"
#include "browser/root_window.h"
#include "platform/browser/native_window.h"

namespace tavclient {

class RootWindowWin;

class RootWindowManager : public RootWindowDelegate {
  public:
    // What the root windows need of the program around them.
    struct Environment {
        BrowserBackend backend;
        // Makes the program's own top-level windows (unset: windows keep the browser's own).
        tav::browser::NativeWindowFactory native_window_factory;
        // Whether a pupil is logged in (any thread).
        std::function<bool()> logged_in;
        // Tells the companion that a root window of the client was destroyed.
        std::function<void()> notify_closed;
        // Pages of this host go back on a close request instead of closing (empty: none).
        std::string operator_login_host;
        // The screen, for the size rules.
        std::function<tav::browser::Rect()> screen;
        std::string main_url;
        std::string title;
        std::string window_class;
        // The off-screen renderer's settings (the root windows made with off-screen rendering).
        OsrRenderer::Settings osr_settings;
    };

    RootWindowManager(bool terminate_when_all_windows_closed, Environment environment);
    ~RootWindowManager() override;

    std::shared_ptr<RootWindowWin> CreateRootWindow(bool with_controls, bool with_osr,
                                                    bool with_frame,
                                                    const tav::browser::Rect& bounds,
                                                    const std::string& url);
    // A browser the page opened: a framed root window takes it over.
    std::shared_ptr<RootWindowWin> CreateRootWindowAsPopup(bool with_controls, bool with_osr,
                                                           const tav::browser::BrowserPtr& popup,
                                                           std::shared_ptr<HolderClient> client);
    void CloseAllWindows(bool force);
    void OnRootWindowCreated(std::shared_ptr<RootWindowWin> root_window);

    void OnExit(RootWindow* root_window) override;
    void OnRootWindowDestroyed(RootWindow* root_window) override;

    std::size_t window_count() const { return root_windows_.size(); }
    // The first root window still registered (the main window), or nullptr.
    std::shared_ptr<RootWindowWin> main_window() const;
    // The root window that shows the browser, or nullptr.
    std::shared_ptr<RootWindowWin> WindowOfBrowser(const tav::browser::BrowserPtr& browser) const;
    const Environment& environment() const { return environment_; }

  private:
    bool terminate_when_all_windows_closed_;
    Environment environment_;
    std::set<std::shared_ptr<RootWindowWin>> root_windows_;
    std::weak_ptr<RootWindowWin> main_window_;
};

}  // namespace tavclient
