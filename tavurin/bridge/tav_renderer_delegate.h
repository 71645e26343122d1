#pragma once
// The renderer delegate of the script extension: it registers "v8/app", keeps the page's
// message callbacks and delivers the browser process's messages to them, and applies the login
// information that the browser process sends after a login, and forgets it after a log-out.
// Renderer thread; the callback map has no lock and is only touched there.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tavurin/bridge/message_callback_registry.h"
#include "tavurin/bridge/renderer_delegate.h"

class TavRunner;

class TavRendererDelegate : public RendererAppDelegate,
                            public MessageCallbackRegistry,
                            public std::enable_shared_from_this<TavRendererDelegate> {
  public:
    static constexpr char kLoginInfoMessage[] = "Process.LoginInfo";
    // The browser process has ended the pupil's session (no arguments): this process forgets
    // it too, so that its own functions answer as logged out.
    static constexpr char kSessionEndedMessage[] = "Process.SessionEnded";
    // Browser -> renderer: a second start handed the program this argument token (UTF-8).
    static constexpr char kArgTokenMessage[] = "Process.ArgToken";

    // Adds one delegate to the renderer application's set and answers it. The delegate stores
    // what the browser process sends into `runner` (which outlives the delegate), and the `app`
    // functions of its pages act on it.
    static std::shared_ptr<TavRendererDelegate> CreateRenderDelegates(
        RendererDelegateSet& delegates, TavRunner& runner);

    explicit TavRendererDelegate(TavRunner& runner) : runner_(runner) {}

    void OnWebKitInitialized(RendererApp* app) override;
    void OnContextReleased(RendererApp* app, const tav::browser::BrowserPtr& browser,
                           const tav::browser::FramePtr& frame,
                           const tav::browser::ScriptContextPtr& context) override;
    bool OnProcessMessageReceived(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;

    std::string SetMessageCallback(const std::string& name, int32_t browser_id,
                                   const tav::browser::ScriptContextPtr& context,
                                   const tav::browser::ScriptValuePtr& function) override;
    bool RemoveMessageCallback(const std::string& callback_id, int32_t browser_id) override;
    bool CallMessageCallback(const std::string& callback_id, int32_t browser_id,
                             const tav::browser::ProcessMessagePtr& message, bool* answer) override;

    // Stores the members of the login information (JSON text, UTF-8) into the renderer's
    // TavRunner. Text that is not a JSON object, or one without an integer userId, is ignored;
    // a member that is missing or of another type leaves its value as it was.
    static void ApplyLoginInfo(TavRunner& runner, const std::string& json);

    std::size_t callback_count() const { return callbacks_.size(); }

  private:
    TavRunner& runner_;
    struct Entry {
        tav::browser::ScriptContextPtr context;
        tav::browser::ScriptValuePtr function;
    };
    // (callback id, browser id) -> the page's function and its context.
    std::map<std::pair<std::string, int32_t>, Entry> callbacks_;
};
