#pragma once
// Browsers, frames and host windows of the devtools backend. A browser is one page target of
// Chromium, reached through its protocol session; a frame is one of its frames, known by the
// protocol's frame id. The script side of their documents is kept by ScriptDocuments.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/devtools/page_input.h"
#include "platform/browser/devtools/web_road_access.h"
#include "platform/browser/script_value.h"

namespace tav::browser::devtools {

class DevtoolsPlatform;
class DevtoolsBrowser;
class DevtoolsOffscreen;

class DevtoolsFrame : public Frame, public std::enable_shared_from_this<DevtoolsFrame> {
  public:
    DevtoolsFrame(DevtoolsPlatform* platform, std::weak_ptr<DevtoolsBrowser> browser, int64_t id,
                  std::string cdp_id, bool is_main);

    const std::string& cdp_id() const { return cdp_id_; }
    void SetURL(const std::string& url);
    void SetName(const std::string& name);
    void Invalidate() { valid_ = false; }

  private:
    int64_t GetIdentifierImpl() const override { return id_; }
    bool IsMainImpl() const override { return is_main_; }
    std::string GetURLImpl() const override;
    std::string GetNameImpl() const override;
    BrowserPtr GetBrowserImpl() const override;
    bool IsValidImpl() const override { return valid_; }
    bool SendProcessMessageImpl(ProcessId target, ProcessMessagePtr message) override;

    DevtoolsPlatform* platform_;
    std::weak_ptr<DevtoolsBrowser> browser_;
    int64_t id_;
    std::string cdp_id_;
    bool is_main_;
    std::atomic<bool> valid_{true};
    mutable std::mutex url_mutex_;
    std::string url_;
    std::string name_;
};
using DevtoolsFramePtr = std::shared_ptr<DevtoolsFrame>;

// The browser window, driven through the protocol's Browser domain. UI thread; each call
// waits for its answer (bounded).
class DevtoolsHostWindow : public HostWindow {
  public:
    DevtoolsHostWindow(DevtoolsPlatform* platform, std::string target_id, std::string session_id)
        : platform_(platform),
          target_id_(std::move(target_id)),
          session_id_(std::move(session_id)) {}

  private:
    void ShowImpl(ShowCommand command) override;
    ShowCommand GetShowStateImpl() const override;
    Rect GetBoundsImpl() const override;
    void SetBoundsImpl(const Rect& bounds) override;
    Rect GetScreenImpl() const override;
    Rect GetWorkAreaImpl() const override;
    // The window manager draws Chromium's frame; shapes are not available.
    void SetRoundedShapeImpl(int, int, int, bool) override {}
    void SetSystemFrameImpl(bool) override {}
    void RequestCloseImpl() override;

    int64_t WindowId() const;
    void SetWindowState(const char* state);
    // [left, top, width, height] of screen and available area, from the page.
    std::vector<int> ScreenMetrics() const;

    DevtoolsPlatform* platform_;
    std::string target_id_;
    std::string session_id_;
};

class DevtoolsBrowser : public Browser, public std::enable_shared_from_this<DevtoolsBrowser> {
  public:
    DevtoolsBrowser(DevtoolsPlatform* platform, int id, std::string target_id,
                    std::string session_id, bool with_host);

    const std::string& target_id() const { return target_id_; }
    const std::string& session_id() const { return session_id_; }
    std::shared_ptr<BrowserClient> client() const;
    void set_client(std::shared_ptr<BrowserClient> client);

    DevtoolsFramePtr FindFrame(const std::string& cdp_id) const;
    DevtoolsFramePtr FindFrameById(int64_t id) const;
    // The frame of that protocol id, made when it is new.
    DevtoolsFramePtr GetOrAddFrame(const std::string& cdp_id, bool is_main);
    DevtoolsFramePtr RemoveFrame(const std::string& cdp_id);
    std::vector<DevtoolsFramePtr> Frames() const;
    // The browser is gone: no frames, no client, no window.
    std::vector<DevtoolsFramePtr> Invalidate();

    // Guarded by the platform's mutex: the page has been set up (script, interception), and
    // the first URL waiting for that.
    bool ready = false;
    std::string pending_url;
    // Guarded by the platform's mutex too: the first address the program gave the page, and
    // whether its main frame has shown a document since other than the empty one the page
    // target started with (the app window's own, or about:blank). The empty document is no
    // document of the program's for the pupil: history never leads back to it.
    std::string first_url;
    bool left_start = false;
    // The window of the program that hosts this browser's window (nullptr: the browser's own
    // window, driven through the protocol). Not owned.
    void SetHostOverride(HostWindow* host) { host_override_ = host; }

    // The page's synchronous native calls that the protocol reported and this process has not
    // answered yet (the page waits in each).
    std::atomic<int> native_calls_waiting{0};

    // Set while a popup waits for its opener's decision on its first document.
    std::weak_ptr<DevtoolsBrowser> opener;
    bool popup_undecided = false;
    // A window of the page that waits, paused, for the popup rule's decision on the address it
    // was opened for: nobody has heard of it yet, and nobody hears of it when it is closed.
    std::atomic<bool> held{false};
    // UI thread: the link the client took into a window of its own (a new tab), which this
    // browser's page opens next.
    NewTabGrant new_tab;
    // The front end's documents this browser may load without a referrer of the front end.
    WebAppsDocumentLoads web_documents;
    // The document each frame asked for last (protocol frame id -> URL), so that a
    // certificate error can be told to the frame it stopped. Reader thread only.
    std::map<std::string, std::string> document_requests;

    // Off-screen rendering of this browser (set once, when its client has a render handler).
    void SetOffscreen(std::shared_ptr<DevtoolsOffscreen> offscreen);
    std::shared_ptr<DevtoolsOffscreen> offscreen() const;

    // The main worlds of the front end's documents (protocol context id -> the frame's protocol
    // id), as the protocol announced them: only calls made there reach native code.
    void AddWebAppsContext(int64_t context_id, const std::string& frame_cdp_id) {
        std::lock_guard<std::mutex> lock(mutex_);
        web_contexts_[context_id] = frame_cdp_id;
    }
    void RemoveContext(int64_t context_id) {
        std::lock_guard<std::mutex> lock(mutex_);
        web_contexts_.erase(context_id);
        deliverers_.erase(context_id);
    }
    void ClearContexts() {
        std::lock_guard<std::mutex> lock(mutex_);
        web_contexts_.clear();
        deliverers_.clear();
    }
    // The page script's delivering function in a front-end document's main world (the
    // protocol's remote object id). Only the first one named in a document is kept, and only in
    // a front-end document; false when it was not kept.
    bool SetDeliverer(int64_t context_id, const std::string& object_id) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (object_id.empty() || !web_contexts_.count(context_id)) return false;
        return deliverers_.emplace(context_id, object_id).second;
    }
    // "" when the document named none (yet).
    std::string Deliverer(int64_t context_id) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = deliverers_.find(context_id);
        return it == deliverers_.end() ? std::string() : it->second;
    }
    // The frame's protocol id; "" when the context is not a front-end document's main world.
    std::string WebAppsContextFrame(int64_t context_id) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = web_contexts_.find(context_id);
        return it == web_contexts_.end() ? std::string() : it->second;
    }

  private:
    int GetIdentifierImpl() const override { return id_; }
    FramePtr GetMainFrameImpl() const override;
    FramePtr GetFrameImpl(int64_t identifier) const override { return FindFrameById(identifier); }
    std::vector<int64_t> GetFrameIdentifiersImpl() const override;
    HostWindow* GetHostImpl() const override;
    bool IsValidImpl() const override { return valid_; }
    BrowserHost* GetOffscreenHostImpl() const override;

    DevtoolsPlatform* platform_;
    int id_;
    std::string target_id_;
    std::string session_id_;
    std::unique_ptr<DevtoolsHostWindow> host_;
    std::atomic<HostWindow*> host_override_{nullptr};
    std::atomic<bool> valid_{true};
    mutable std::mutex mutex_;
    std::shared_ptr<BrowserClient> client_;
    std::map<std::string, DevtoolsFramePtr> frames_;  // by protocol id
    DevtoolsFramePtr main_frame_;
    std::shared_ptr<DevtoolsOffscreen> offscreen_;
    std::map<int64_t, std::string> web_contexts_;
    std::map<int64_t, std::string> deliverers_;  // context id -> remote object id
};
using DevtoolsBrowserPtr = std::shared_ptr<DevtoolsBrowser>;

}  // namespace tav::browser::devtools
