/*
 * The holder for browsers drawn off screen. It owns an OsrWindowWin and passes visibility, bounds,
 * focus and scale on to it, while browser events arrive through a HolderClient around the
 * off-screen handler. The window is released when the browser closes, so the forwarding methods
 * check for it first.
 */
#include "browser/browser_window_osr_x11.h"

#include "browser/osr_geometry.h"
#include "platform/browser/thread_check.h"

namespace tavclient {

using tav::browser::BrowserPtr;
using tav::browser::Rect;

BrowserWindowOsrWin::BrowserWindowOsrWin(BrowserWindowDelegate* delegate,
                                         const std::string& start_url, BrowserBackend backend,
                                         const OsrRenderer::Settings& settings)
    : BrowserWindow(delegate, std::move(backend)),
      transparent_(settings.transparent),
      start_url_(start_url) {
    // The order matters: the handler is made with a raw pointer to the window, and the client
    // wraps the handler.
    osr_window_ = std::make_shared<OsrWindowWin>(this, settings);
    device_scale_factor_ = osr_window_->device_scale_factor();
    if (backend_.make_osr_client) osr_handler_ = backend_.make_osr_client(osr_window_.get());
    client_ = std::make_shared<HolderClient>(osr_handler_);
}

// The handler is shared and can outlive this holder, so it is detached before the window member is
// destroyed.
BrowserWindowOsrWin::~BrowserWindowOsrWin() {
    // A holder that goes before its browser closed leaves no window behind.
    if (osr_handler_) osr_handler_->DetachOsrDelegate();
}

void BrowserWindowOsrWin::BrowserCreated(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    browser_ = browser;
    // The page's window requests go to the root window's native window.
    if (parent_ && backend_.set_host) backend_.set_host(browser_, parent_);
    delegate_->OnBrowserCreated(browser);
}

void BrowserWindowOsrWin::BrowserClosed(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Released before the base call, since that call ends with the root window destroying this
    // holder.
    osr_window_.reset();
    BrowserWindow::BrowserClosed(browser);
}

void BrowserWindowOsrWin::CreateBrowser(tav::browser::NativeWindow* parent, const Rect& rect) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    parent_ = parent;
    client_->ExpectBrowser(this);
    // The callback captures copies and not this holder, so it can run at any later time and keeps
    // the client alive until then.
    auto client = client_;
    auto create = backend_.create_browser;
    const std::string url = start_url_;
    osr_window_->CreateBrowser(parent ? parent->GetNativeHandle() : 0, rect, osr_handler_,
                               [create, client, url] {
                                   if (create) create(client, url);
                               });
}

void BrowserWindowOsrWin::ShowPopup(tav::browser::NativeWindow* parent, const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    parent_ = parent;
    client_->Claim(browser->GetIdentifier(), this);
    BrowserCreated(browser);
    if (osr_window_) {
        // Only the parent's size is used; the origin is 0, 0. A parent at 100, 50 sized 800 by 600
        // gives a popup at 0, 0 of 800 by 600, and no parent gives size 0.
        const Rect bounds = parent ? parent->GetBounds() : Rect{0, 0, 0, 0};
        osr_window_->ShowPopup(parent ? parent->GetNativeHandle() : 0, 0, 0, bounds.width,
                               bounds.height);
    }
}

void BrowserWindowOsrWin::Show() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (osr_window_) osr_window_->Show();
}

void BrowserWindowOsrWin::Hide() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (osr_window_) osr_window_->Hide();
}

void BrowserWindowOsrWin::SetBounds(const Rect& rect) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (osr_window_) osr_window_->SetBounds(rect.x, rect.y, rect.width, rect.height);
}

void BrowserWindowOsrWin::SetFocus(bool focus) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Only gaining focus is passed on; a call with false has no effect.
    if (osr_window_ && focus) osr_window_->SetFocus();
}

void BrowserWindowOsrWin::SetDeviceScaleFactor(float factor) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // A refused factor leaves both the stored value and the window as they were.
    if (!AcceptsDeviceScaleFactor(device_scale_factor_, factor)) return;
    device_scale_factor_ = factor;
    if (osr_window_) osr_window_->SetDeviceScaleFactor(factor);
}

}  // namespace tavclient
