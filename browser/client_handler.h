#pragma once
// The browser-process client of one browser: routes the page's process messages (query router
// first, then the message router, then the focus notice), decides popups, shows load-error
// pages and tells its owner when the browser has closed. UI thread.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/client_rules.h"
#include "platform/browser/browser.h"
#include "tavurin/bridge/js_query_router_browser_side.h"
#include "tavurin/bridge/tav_message_router.h"

class TavRunner;

namespace tavclient {

// Collects the plugin information page while the browser's plugins are visited; when the last
// owner lets it go, the page is finished and loaded into the browser's main frame.
class PluginInfoVisitor {
  public:
    using Loader =
        std::function<void(const tav::browser::BrowserPtr& browser, const std::string& url)>;
    PluginInfoVisitor(tav::browser::BrowserPtr browser, Loader load);
    ~PluginInfoVisitor();
    PluginInfoVisitor(const PluginInfoVisitor&) = delete;
    PluginInfoVisitor& operator=(const PluginInfoVisitor&) = delete;

    // Adds one plugin; true: the visit goes on.
    bool Visit(const PluginInfo& plugin);

  private:
    tav::browser::BrowserPtr browser_;
    Loader load_;
    std::string html_;
};

class ClientHandler : public tav::browser::BrowserClient {
  public:
    struct Options {
        std::shared_ptr<JsQueryRouterBrowserSide> query_router;
        std::shared_ptr<TavMessageRouter> message_router;
        std::string app_dir;  // program folder with trailing "/"
        // The front end's folder with trailing "/" (its load_error.tpl); "": app_dir's "web/".
        std::string front_end_dir;
        // The process's service object, on which the renderers' `app` calls run; unset: such
        // calls are not carried out.
        TavRunner* runner = nullptr;
        PopupPolicy popup_policy;
        std::function<bool()> debug_mode;
        // Opens a web address in the system's browser.
        std::function<void(const std::string& url)> open_external;
        // Navigates the browser (error pages).
        std::function<void(const tav::browser::BrowserPtr& browser, const std::string& url)>
            load_url;
        // Renders a template page of the front end: (template file path, query text) -> HTML.
        // Error pages are rendered with it; unset: they show the plain fallback text.
        std::function<std::string(const std::string& file, const std::string& query)>
            render_template;
        // Navigates one sub-frame (its error page); unset: the browser is navigated instead.
        std::function<void(const tav::browser::FramePtr& frame, const std::string& url)>
            load_frame_url;
        // A browser has closed (after the routers forgot it); main_window is true for the
        // handler's first browser, the window it was made for (popups share the handler).
        std::function<void(const tav::browser::BrowserPtr& browser, bool main_window)> on_closed;

        // Keys, menus and developer tools. Unset actions are skipped.
        KeySettings key_settings;
        std::function<void(bool on)> set_debug_mode;
        // A short notice to the user (the debug-mode switch), UTF-8 text and caption.
        std::function<void(const std::string& text, const std::string& caption)> show_message;
        // Runs script in the browser's main frame.
        std::function<void(const tav::browser::BrowserPtr& browser, const std::string& script)>
            run_script;
        // Developer tools for the browser, inspecting the element at (x, y) unless both are 0.
        std::function<void(const tav::browser::BrowserPtr& browser, int x, int y)> show_devtools;
        std::function<void(const tav::browser::BrowserPtr& browser)> close_devtools;
        // The plugins the browser has, for the plugin information page; unset: none.
        std::function<std::vector<PluginInfo>()> list_plugins;
        // The host of the operator's login site; empty: no page is taken for it.
        std::string operator_login_host;

        // The page a crashed renderer's browser goes back to; empty or "chrome://crash": none.
        std::string startup_url;
        // How long the error page shows before a start page that crashed again and again
        // (kCrashReloads times within kCrashWindow) is loaded once more.
        std::chrono::milliseconds crash_pause{20000};
        // The file that console messages of pages are appended to; empty: none kept.
        std::string console_log_path;
    };
    explicit ClientHandler(Options options);

    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;
    // The renderer child's `app` calls whose work belongs to this process.
    tav::browser::ProcessMessagePtr OnSyncProcessMessageReceived(
        const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
        const tav::browser::ProcessMessagePtr& message) override;
    bool OnBeforeBrowse(const tav::browser::BrowserPtr& browser,
                        const tav::browser::FramePtr& frame, const std::string& url) override;
    bool OnBeforePopup(const tav::browser::BrowserPtr& browser,
                       const std::string& target_url) override;
    // "spotify:" and "tav:" addresses go to the desktop; every other scheme goes nowhere.
    bool OnProtocolExecution(const tav::browser::BrowserPtr& browser,
                             const std::string& url) override;
    // A new tab (Ctrl or middle click on a link) opens in a framed window of the program, in
    // debug mode or not; other dispositions go on as popups.
    bool OnOpenURLFromTab(const tav::browser::BrowserPtr& browser,
                          const tav::browser::FramePtr& frame, const std::string& target_url,
                          int disposition, bool user_gesture) override;
    void OnLoadError(const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
                     int error_code, const std::string& error_text,
                     const std::string& failed_url) override;
    void OnAfterCreated(const tav::browser::BrowserPtr& browser) override;
    void OnBeforeClose(const tav::browser::BrowserPtr& browser) override;
    void OnRenderProcessTerminated(const tav::browser::BrowserPtr& browser,
                                   bool page_crashed) override;
    void OnLoadEnd(const tav::browser::BrowserPtr& browser,
                   const tav::browser::FramePtr& frame) override;
    void OnCertificateError(const tav::browser::BrowserPtr& browser, int error_code,
                            const std::string& request_url,
                            const tav::browser::CertificateInfo& info) override;

    // Shows the front end's load-error page (or the plain fallback) in the frame, in the
    // browser's main frame when `frame` is null.
    void ShowLoadErrorPage(const tav::browser::BrowserPtr& browser,
                           const tav::browser::FramePtr& frame, const std::string& failed_url,
                           int error_code, const std::string& error_text);
    // Shows the plugin information page in the browser's main frame.
    void ShowPluginInfoPage(const tav::browser::BrowserPtr& browser);

    bool OnPageKeyEvent(const tav::browser::BrowserPtr& browser,
                        const tav::browser::KeyEventInfo& event) override;
    bool OnPageContextMenu(const tav::browser::BrowserPtr& browser,
                           const tav::browser::FramePtr& frame,
                           const tav::browser::ContextMenuInfo& menu) override;
    void OnConsoleMessage(const tav::browser::BrowserPtr& browser, const std::string& message,
                          const std::string& source, int line) override;

    // The keyboard filter; true consumes the key.
    bool OnPreKeyEvent(const tav::browser::BrowserPtr& browser, const KeyEvent& event);
    // The menu to show for what was clicked (empty: no menu).
    std::vector<MenuItem> OnBeforeContextMenu(int type_flags, std::vector<MenuItem> model) const;
    // True when the command was one of the handler's own.
    bool OnContextMenuCommand(const tav::browser::BrowserPtr& browser, int command_id, int x,
                              int y);

    // The last focus notice of the page: whether an editable node has the focus.
    bool focus_on_editable() const { return focus_on_editable_; }

    static constexpr char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";
    static constexpr char kSsoFrameName[] = "popup_boxsso_ifm";

    // A front end whose start page crashed this often within the window is not loaded again
    // at once: its error page shows for the pause (Options::crash_pause) first.
    static constexpr std::size_t kCrashReloads = 3;
    static constexpr std::chrono::seconds kCrashWindow{60};

  private:
    Options options_;
    bool focus_on_editable_ = false;
    int main_browser_id_ = 0;
    // When the start page's renderer crashed lately (UI thread).
    std::deque<std::chrono::steady_clock::time_point> start_page_crashes_;
};

}  // namespace tavclient
