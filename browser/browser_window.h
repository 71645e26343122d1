#pragma once
// The browser window holders: a root window never talks to its browser directly; its holder
// creates the browser, hosts the browser's window in the root window's native window, and turns
// the client's browser events into calls on the root window. UI thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/browser/browser.h"
#include "platform/browser/native_window.h"

namespace tavclient {

class ClientHandlerOsr;
class OsrWindowWin;

// What the holders and root windows ask of the browser backend.
struct BrowserBackend {
    // A new browser showing the URL; the client hears OnAfterCreated later.
    std::function<void(std::shared_ptr<tav::browser::BrowserClient> client, const std::string& url)>
        create_browser;
    // force: no page handler can keep it open.
    std::function<void(const tav::browser::BrowserPtr& browser, bool force)> close_browser;
    std::function<void(const tav::browser::BrowserPtr& browser)> go_back;
    // The browser's own top-level window (0 when it has none or it cannot be found).
    std::function<unsigned long(const tav::browser::BrowserPtr& browser)> find_native_window;
    // Any thread: whether the point (client coordinates) lies on a draggable part of the page.
    std::function<bool(const tav::browser::BrowserPtr& browser, int x, int y)> is_draggable_at;
    // The window the page's window requests go to (nullptr: the browser's own).
    std::function<void(const tav::browser::BrowserPtr& browser, tav::browser::HostWindow* host)>
        set_host;
    // The client handler of a new holder's browser.
    std::function<std::shared_ptr<tav::browser::BrowserClient>()> make_client;
    // The client handler of an off-screen holder's browser, passing render callbacks to the
    // off-screen window.
    std::function<std::shared_ptr<ClientHandlerOsr>(OsrWindowWin* osr_window)> make_osr_client;
};

class BrowserWindow;
class HolderClient;

// The browser events a holder hands to its root window.
class BrowserWindowDelegate {
  public:
    virtual ~BrowserWindowDelegate() = default;
    virtual void OnBrowserCreated(const tav::browser::BrowserPtr& browser) = 0;
    // The browser has closed; the root window destroys the holder in this call.
    virtual void OnBrowserWindowDestroyed() = 0;
    virtual void OnSetAddress(const std::string& url) { (void)url; }
    virtual void OnSetTitle(const std::string& title) { (void)title; }
    virtual void OnSetFullscreen(bool fullscreen) { (void)fullscreen; }
    virtual void OnSetLoadingState(bool loading, bool can_go_back, bool can_go_forward) {
        (void)loading, (void)can_go_back, (void)can_go_forward;
    }
    // The browser's page has drawn its first frame.
    virtual void OnFirstPaint() {}
};

class BrowserWindow {
  public:
    using Delegate = BrowserWindowDelegate;
    BrowserWindow(Delegate* delegate, BrowserBackend backend);
    virtual ~BrowserWindow();
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    // The client handler's side.
    virtual void BrowserCreated(const tav::browser::BrowserPtr& browser);
    virtual void BrowserClosing(const tav::browser::BrowserPtr& browser);
    // Last call: the root window destroys this holder in it.
    virtual void BrowserClosed(const tav::browser::BrowserPtr& browser);
    virtual void AddressChanged(const std::string& url) { delegate_->OnSetAddress(url); }
    virtual void TitleChanged(const std::string& title) { delegate_->OnSetTitle(title); }
    virtual void FullscreenChanged(bool fullscreen) { delegate_->OnSetFullscreen(fullscreen); }
    virtual void FirstPainted() { delegate_->OnFirstPaint(); }
    virtual void LoadingStateChanged(bool loading, bool back, bool forward) {
        delegate_->OnSetLoadingState(loading, back, forward);
    }

    // Creates the browser; it is hosted in `parent` once it exists (nullptr: it keeps its own
    // window).
    virtual void CreateBrowser(tav::browser::NativeWindow* parent,
                               const tav::browser::Rect& rect) = 0;
    // Takes an already created popup browser in.
    virtual void ShowPopup(tav::browser::NativeWindow* parent,
                           const tav::browser::BrowserPtr& browser) = 0;
    virtual void Show() {}
    virtual void Hide() {}
    virtual void SetBounds(const tav::browser::Rect& rect) { (void)rect; }
    virtual void SetFocus(bool focus) { (void)focus; }
    virtual void SetDeviceScaleFactor(float factor) { (void)factor; }
    virtual float GetDeviceScaleFactor() const { return 1.0f; }
    // The browser's own window; 0 before the browser exists.
    virtual unsigned long GetWindowHandle() const { return window_handle_; }

    tav::browser::BrowserPtr GetBrowser() const { return browser_; }
    bool IsClosing() const { return is_closing_; }
    const std::shared_ptr<HolderClient>& client() const { return client_; }

  protected:
    Delegate* delegate_;
    BrowserBackend backend_;
    tav::browser::BrowserPtr browser_;
    std::shared_ptr<HolderClient> client_;
    bool is_closing_ = false;
    unsigned long window_handle_ = 0;
    tav::browser::NativeWindow* parent_ = nullptr;
};

class BrowserWindowStdWin : public BrowserWindow {
  public:
    // `client`: share an opener's client (popups); nullptr makes a new one.
    BrowserWindowStdWin(Delegate* delegate, const std::string& start_url, BrowserBackend backend,
                        std::shared_ptr<HolderClient> client = nullptr);

    void BrowserCreated(const tav::browser::BrowserPtr& browser) override;
    void CreateBrowser(tav::browser::NativeWindow* parent, const tav::browser::Rect& rect) override;
    void ShowPopup(tav::browser::NativeWindow* parent,
                   const tav::browser::BrowserPtr& browser) override;

  private:
    void Host();
    std::string start_url_;
};

// The client a holder gives the backend: every event goes to the client handler, and the life
// of each browser goes to the holder that owns it. Browsers the page opens (popups) share their
// opener's client; a browser that no holder has claimed is handed to `on_popup`.
class HolderClient : public tav::browser::BrowserClient,
                     public std::enable_shared_from_this<HolderClient> {
  public:
    explicit HolderClient(std::shared_ptr<tav::browser::BrowserClient> inner)
        : inner_(std::move(inner)) {}

    // The next browser created (without a claim yet) belongs to the holder.
    void ExpectBrowser(BrowserWindow* holder);
    void Claim(int browser_id, BrowserWindow* holder);
    void Forget(BrowserWindow* holder);
    std::function<void(const tav::browser::BrowserPtr& popup, std::shared_ptr<HolderClient> client)>
        on_popup;
    const std::shared_ptr<tav::browser::BrowserClient>& inner() const { return inner_; }

    tav::browser::RenderHandler* GetRenderHandler() override {
        return inner_ ? inner_->GetRenderHandler() : nullptr;
    }

    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;
    tav::browser::ProcessMessagePtr OnSyncProcessMessageReceived(
        const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
        const tav::browser::ProcessMessagePtr& message) override {
        return inner_ ? inner_->OnSyncProcessMessageReceived(browser, frame, message) : nullptr;
    }
    void OnAfterCreated(const tav::browser::BrowserPtr& browser) override;
    bool OnBeforeBrowse(const tav::browser::BrowserPtr& browser,
                        const tav::browser::FramePtr& frame, const std::string& url) override;
    void OnBeforeClose(const tav::browser::BrowserPtr& browser) override;
    bool OnBeforePopup(const tav::browser::BrowserPtr& browser,
                       const std::string& target_url) override;
    bool OnProtocolExecution(const tav::browser::BrowserPtr& browser,
                             const std::string& url) override {
        return inner_ && inner_->OnProtocolExecution(browser, url);
    }
    bool OnOpenURLFromTab(const tav::browser::BrowserPtr& browser,
                          const tav::browser::FramePtr& frame, const std::string& target_url,
                          int disposition, bool user_gesture) override {
        return inner_ &&
               inner_->OnOpenURLFromTab(browser, frame, target_url, disposition, user_gesture);
    }
    void OnLoadError(const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
                     int error_code, const std::string& error_text,
                     const std::string& failed_url) override;
    void OnRenderProcessTerminated(const tav::browser::BrowserPtr& browser,
                                   bool page_crashed) override;
    void OnLoadEnd(const tav::browser::BrowserPtr& browser,
                   const tav::browser::FramePtr& frame) override;
    void OnFirstPaint(const tav::browser::BrowserPtr& browser) override;
    void OnCertificateError(const tav::browser::BrowserPtr& browser, int error_code,
                            const std::string& request_url,
                            const tav::browser::CertificateInfo& info) override;
    bool OnPageKeyEvent(const tav::browser::BrowserPtr& browser,
                        const tav::browser::KeyEventInfo& event) override;
    bool OnPageContextMenu(const tav::browser::BrowserPtr& browser,
                           const tav::browser::FramePtr& frame,
                           const tav::browser::ContextMenuInfo& menu) override;
    void OnConsoleMessage(const tav::browser::BrowserPtr& browser, const std::string& message,
                          const std::string& source, int line) override;

  private:
    std::shared_ptr<tav::browser::BrowserClient> inner_;
    BrowserWindow* expected_ = nullptr;
    std::map<int, BrowserWindow*> holders_;
};

}  // namespace tavclient
