/*
 * Ties each browser to the holder that shows it. CreateBrowser names the holder as the expected
 * one, the backend makes the browser, and HolderClient passes it to that holder on OnAfterCreated,
 * which hosts it and tells the root window. From then on the client finds the holder by browser id
 * for first paint and closing, after the inner handler has had the event. On close the holder cuts
 * its ties and the root window destroys it as the last step.
 */
#include "browser/browser_window.h"

#include <utility>

#include "platform/browser/thread_check.h"

namespace tavclient {

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;

BrowserWindow::BrowserWindow(Delegate* delegate, BrowserBackend backend)
    : delegate_(delegate), backend_(std::move(backend)) {}

// The client may be shared with popups and outlive this holder, so its raw pointers to the holder
// must go first. After BrowserClosed the client is already released and nothing is left to do.
BrowserWindow::~BrowserWindow() {
    if (client_) client_->Forget(this);
}

void BrowserWindow::BrowserCreated(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    browser_ = browser;
    delegate_->OnBrowserCreated(browser);
}

void BrowserWindow::BrowserClosing(const BrowserPtr&) { is_closing_ = true; }

void BrowserWindow::BrowserClosed(const BrowserPtr&) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Done while the browser pointer is still held: the page's window requests must stop going to
    // a native window that may soon be gone.
    if (browser_ && backend_.set_host) backend_.set_host(browser_, nullptr);
    browser_.reset();
    if (client_) client_->Forget(this);
    client_.reset();
    // Destroys this holder.
    delegate_->OnBrowserWindowDestroyed();
}

BrowserWindowStdWin::BrowserWindowStdWin(Delegate* delegate, const std::string& start_url,
                                         BrowserBackend backend,
                                         std::shared_ptr<HolderClient> client)
    : BrowserWindow(delegate, std::move(backend)), start_url_(start_url) {
    // A popup passes its opener's client; otherwise a new one wraps the backend's handler, or no
    // handler at all when the backend cannot make one. The member backend_ is read because the
    // parameter has been moved from.
    client_ = client ? std::move(client)
                     : std::make_shared<HolderClient>(backend_.make_client ? backend_.make_client()
                                                                           : nullptr);
}

// Does nothing until both parent and browser are known. A handle of 0 skips the embedding, yet the
// parent still becomes the host for the page's window requests.
void BrowserWindowStdWin::Host() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!parent_ || !browser_) return;
    if (backend_.find_native_window) window_handle_ = backend_.find_native_window(browser_);
    if (window_handle_) parent_->EmbedBrowserWindow(window_handle_);
    if (backend_.set_host) backend_.set_host(browser_, parent_);
}

void BrowserWindowStdWin::BrowserCreated(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    browser_ = browser;
    // Hosting comes before the delegate call, so the root window can already ask for the window
    // handle when it hears of the browser.
    Host();
    delegate_->OnBrowserCreated(browser);
}

void BrowserWindowStdWin::CreateBrowser(tav::browser::NativeWindow* parent,
                                        const tav::browser::Rect&) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    parent_ = parent;
    // Must precede the creation: a browser that arrives with no expected holder is treated as a
    // popup.
    client_->ExpectBrowser(this);
    if (backend_.create_browser) backend_.create_browser(client_, start_url_);
}

void BrowserWindowStdWin::ShowPopup(tav::browser::NativeWindow* parent, const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    parent_ = parent;
    // The popup browser exists already, so the claim replaces the expectation. Without it, first
    // paint and closing would not find this holder.
    client_->Claim(browser->GetIdentifier(), this);
    BrowserCreated(browser);
}

// ---- HolderClient ----

void HolderClient::ExpectBrowser(BrowserWindow* holder) { expected_ = holder; }

void HolderClient::Claim(int browser_id, BrowserWindow* holder) { holders_[browser_id] = holder; }

void HolderClient::Forget(BrowserWindow* holder) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (expected_ == holder) expected_ = nullptr;
    // The map is keyed by browser id, so the whole of it is searched by value. Erase returns the
    // next entry, which keeps the iterator valid.
    for (auto it = holders_.begin(); it != holders_.end();)
        it = it->second == holder ? holders_.erase(it) : ++it;
}

bool HolderClient::OnProcessMessageReceived(const BrowserPtr& browser, const FramePtr& frame,
                                            tav::browser::ProcessId source,
                                            const tav::browser::ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return inner_ && inner_->OnProcessMessageReceived(browser, frame, source, message);
}

void HolderClient::OnAfterCreated(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (inner_) inner_->OnAfterCreated(browser);
    if (!browser) return;
    if (holders_.count(browser->GetIdentifier())) return;
    // The exchange empties the slot before the holder is called, so one expectation serves one
    // browser. If holder H is expected and browser 7 arrives, H is stored under 7; an unclaimed
    // browser 8 after it finds the slot empty and goes to on_popup.
    if (BrowserWindow* holder = std::exchange(expected_, nullptr)) {
        holders_[browser->GetIdentifier()] = holder;
        holder->BrowserCreated(browser);
        return;
    }
    // A window the page opened: it gets a root window of its own.
    if (on_popup) on_popup(browser, shared_from_this());
}

bool HolderClient::OnBeforeBrowse(const BrowserPtr& browser, const FramePtr& frame,
                                  const std::string& url) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return inner_ && inner_->OnBeforeBrowse(browser, frame, url);
}

void HolderClient::OnBeforeClose(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (inner_) inner_->OnBeforeClose(browser);
    if (!browser) return;
    auto it = holders_.find(browser->GetIdentifier());
    if (it == holders_.end()) return;
    // The pointer is copied out before the entry is erased. The entry goes first because
    // BrowserClosed ends in the holder's destruction and must not leave it in the map.
    BrowserWindow* holder = it->second;
    holders_.erase(it);
    holder->BrowserClosing(browser);
    // Keeps this client alive while the holder (which may own the last reference) goes.
    auto self = shared_from_this();
    holder->BrowserClosed(browser);
}

bool HolderClient::OnBeforePopup(const BrowserPtr& browser, const std::string& target_url) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return inner_ && inner_->OnBeforePopup(browser, target_url);
}

void HolderClient::OnLoadError(const BrowserPtr& browser, const FramePtr& frame, int error_code,
                               const std::string& error_text, const std::string& failed_url) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (inner_) inner_->OnLoadError(browser, frame, error_code, error_text, failed_url);
}

void HolderClient::OnRenderProcessTerminated(const BrowserPtr& browser, bool page_crashed) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (inner_) inner_->OnRenderProcessTerminated(browser, page_crashed);
}

void HolderClient::OnLoadEnd(const BrowserPtr& browser, const FramePtr& frame) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (inner_) inner_->OnLoadEnd(browser, frame);
}

void HolderClient::OnFirstPaint(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (inner_) inner_->OnFirstPaint(browser);
    if (!browser) return;
    // A browser without a claim is skipped here; only the inner handler hears of its first paint.
    if (auto it = holders_.find(browser->GetIdentifier()); it != holders_.end())
        it->second->FirstPainted();
}

void HolderClient::OnCertificateError(const BrowserPtr& browser, int error_code,
                                      const std::string& request_url,
                                      const tav::browser::CertificateInfo& info) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (inner_) inner_->OnCertificateError(browser, error_code, request_url, info);
}

bool HolderClient::OnPageKeyEvent(const BrowserPtr& browser,
                                  const tav::browser::KeyEventInfo& event) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return inner_ && inner_->OnPageKeyEvent(browser, event);
}

bool HolderClient::OnPageContextMenu(const BrowserPtr& browser, const FramePtr& frame,
                                     const tav::browser::ContextMenuInfo& menu) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Without an inner handler this answers true, where the other yes-or-no events answer false.
    return inner_ ? inner_->OnPageContextMenu(browser, frame, menu) : true;
}

void HolderClient::OnConsoleMessage(const BrowserPtr& browser, const std::string& message,
                                    const std::string& source, int line) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (inner_) inner_->OnConsoleMessage(browser, message, source, line);
}

}  // namespace tavclient
