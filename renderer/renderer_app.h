#pragma once
// The application object of a renderer process. It owns the process's own TavRunner (so the
// script functions reach the local services directly) and passes every render-process callback
// of the framework on to its delegates, one per unit with renderer-side work. Renderer thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/browser/render_process.h"
#include "platform/browser/script_value.h"
#include "tavurin/bridge/renderer_delegate.h"
#include "tavurin/runner/tav_runner.h"

class RendererApp : public tav::browser::RenderProcessHandler {
  public:
    using Delegate = RendererAppDelegate;
    using DelegateSet = RendererDelegateSet;

    struct Settings {
        // The program folder, with its trailing "/" ("" when it cannot be found).
        std::string appDir;
        // The same two server base addresses the browser process's TavRunner gets.
        std::string serverBaseUrl;
        std::string webBaseUrl;
        // Services of higher layers (recorder, converters, …), set before start-up.
        std::function<void(TavRunner& runner)> configureRunner;
        // The binding units' renderer delegates (package downloads, recording uploads,
        // recording reports), created after the application's own.
        std::function<void(DelegateSet& delegates)> bindingDelegates;
    };
    // The program folder of this machine and the base addresses from the settings
    // $TAV_SERVER_BASE_URL and $TAV_WEB_BASE_URL.
    static Settings DefaultSettings();

    explicit RendererApp(Settings settings = DefaultSettings());
    ~RendererApp() override;
    RendererApp(const RendererApp&) = delete;
    RendererApp& operator=(const RendererApp&) = delete;

    // The application's own delegates first, then the binding units'.
    static void CreateRenderDelegates(DelegateSet& delegates, const Settings& settings,
                                      TavRunner& runner);

    TavRunner& runner() { return runner_; }
    const DelegateSet& delegates() const { return delegates_; }

    void OnRenderThreadCreated(const tav::browser::ListValue& extra_info) override;
    void OnWebKitInitialized() override;
    void OnBrowserCreated(const tav::browser::BrowserPtr& browser) override;
    void OnBrowserDestroyed(const tav::browser::BrowserPtr& browser) override;
    bool OnBeforeNavigation(const tav::browser::BrowserPtr& browser,
                            const tav::browser::FramePtr& frame, const std::string& url,
                            bool is_redirect) override;
    void OnContextCreated(const tav::browser::BrowserPtr& browser,
                          const tav::browser::FramePtr& frame,
                          const tav::browser::ScriptContextPtr& context) override;
    void OnContextReleased(const tav::browser::BrowserPtr& browser,
                           const tav::browser::FramePtr& frame,
                           const tav::browser::ScriptContextPtr& context) override;
    void OnUncaughtException(const tav::browser::BrowserPtr& browser,
                             const tav::browser::FramePtr& frame,
                             const tav::browser::ScriptContextPtr& context,
                             const std::string& message) override;
    void OnFocusedNodeChanged(const tav::browser::BrowserPtr& browser,
                              const tav::browser::FramePtr& frame, bool has_node,
                              bool node_editable) override;
    // Only messages from the browser process reach the delegates; the first that takes one
    // ends the walk.
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;

  private:
    DelegateSet delegates_;
    TavRunner runner_{ProcessRole::kRenderer};
};
