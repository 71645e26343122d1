/*
 * Passes a browser's render callbacks on to one off-screen window, reached through a raw delegate
 * pointer. OnAfterCreated binds the handler to a browser id, DelegateFor compares later callbacks
 * with that id, and OnBeforeClose or DetachOsrDelegate ends the forwarding by clearing the
 * pointer. Creation and close also go to the base ClientHandler, whichever browser they concern.
 * The pointer and the id carry no lock, so the callbacks have to arrive on the UI thread.
 */
#include "browser/client_handler_osr.h"

#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"

namespace tavclient {

using tav::browser::BrowserPtr;
using tav::browser::Rect;

ClientHandlerOsr::ClientHandlerOsr(Options options, OsrDelegate* osr_delegate)
    : ClientHandler(std::move(options)), osr_delegate_(osr_delegate) {}

// Null means the callback is dropped: no window is attached, the browser is null, or its id is not
// the one stored by OnAfterCreated.
ClientHandlerOsr::OsrDelegate* ClientHandlerOsr::DelegateFor(const BrowserPtr& browser) const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return osr_delegate_ && browser && browser->GetIdentifier() == osr_browser_id_ ? osr_delegate_
                                                                                   : nullptr;
}

void ClientHandlerOsr::OnAfterCreated(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The window shows the handler's first browser; windows its page opens are not its own.
    if (osr_delegate_ && browser && osr_browser_id_ == 0) {
        // The id is stored before the delegate is called, so render callbacks that arise while its
        // OnAfterCreated runs already pass DelegateFor.
        osr_browser_id_ = browser->GetIdentifier();
        osr_delegate_->OnAfterCreated(browser);
    }
    ClientHandler::OnAfterCreated(browser);
}

void ClientHandlerOsr::OnBeforeClose(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // For the window's own browser the delegate hears of the close first and the base class last.
    // Other browsers skip this block and leave the window attached.
    if (auto* d = DelegateFor(browser)) {
        d->OnBeforeClose(browser);
        // The window is going: no late callback may reach it, whether or not it detached.
        osr_delegate_ = nullptr;
    }
    ClientHandler::OnBeforeClose(browser);
}

bool ClientHandlerOsr::GetRootScreenRect(const BrowserPtr& browser, Rect* rect) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto* d = DelegateFor(browser);
    // Without a delegate the answer is false and rect stays untouched; the other bool queries work
    // the same way.
    return d && d->GetRootScreenRect(browser, rect);
}

bool ClientHandlerOsr::GetViewRect(const BrowserPtr& browser, Rect* rect) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto* d = DelegateFor(browser);
    return d && d->GetViewRect(browser, rect);
}

bool ClientHandlerOsr::GetScreenPoint(const BrowserPtr& browser, int view_x, int view_y,
                                      int* screen_x, int* screen_y) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto* d = DelegateFor(browser);
    return d && d->GetScreenPoint(browser, view_x, view_y, screen_x, screen_y);
}

bool ClientHandlerOsr::GetScreenInfo(const BrowserPtr& browser, tav::browser::ScreenInfo* info) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto* d = DelegateFor(browser);
    return d && d->GetScreenInfo(browser, info);
}

void ClientHandlerOsr::OnPopupShow(const BrowserPtr& browser, bool show) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (auto* d = DelegateFor(browser)) d->OnPopupShow(browser, show);
}

void ClientHandlerOsr::OnPopupSize(const BrowserPtr& browser, const Rect& rect) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (auto* d = DelegateFor(browser)) d->OnPopupSize(browser, rect);
}

void ClientHandlerOsr::OnPaint(const BrowserPtr& browser, tav::browser::PaintElementType type,
                               const std::vector<Rect>& dirty_rects, const void* buffer, int width,
                               int height) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The buffer pointer is handed through without a copy.
    if (auto* d = DelegateFor(browser))
        d->OnPaint(browser, type, dirty_rects, buffer, width, height);
}

void ClientHandlerOsr::OnCursorChange(const BrowserPtr& browser, tav::browser::CursorType type) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (auto* d = DelegateFor(browser)) d->OnCursorChange(browser, type);
}

bool ClientHandlerOsr::StartDragging(const BrowserPtr& browser,
                                     const tav::browser::DragData& drag_data, uint32_t allowed_ops,
                                     int x, int y) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto* d = DelegateFor(browser);
    return d && d->StartDragging(browser, drag_data, allowed_ops, x, y);
}

void ClientHandlerOsr::UpdateDragCursor(const BrowserPtr& browser, uint32_t operation) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (auto* d = DelegateFor(browser)) d->UpdateDragCursor(browser, operation);
}

void ClientHandlerOsr::DetachOsrDelegate() {
    if (!tav::browser::CurrentlyOn(tav::browser::ThreadId::kUI)) {
        // A handler that is gone by the time the task runs has nothing left to detach.
        tav::browser::PostTask(tav::browser::ThreadId::kUI, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->osr_delegate_ = nullptr;
        });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    osr_delegate_ = nullptr;
}

}  // namespace tavclient
