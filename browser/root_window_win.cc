/*
 * Ties a top-level window to the holder of its browser and brings both to an end together. Init or
 * InitAsPopup makes the holder; for a frameless window CreateRootWindow also makes a native window
 * if there is a factory, otherwise the browser keeps its own. A close request goes through
 * OnClose, which may first have to close the browser. The native window and the browser can go in
 * either order, and NotifyDestroyedIfDone tells the delegate once, when both are gone.
 */
#include "browser/root_window_win.h"

#include <chrono>
#include <utility>

#include "browser/browser_window_osr_win.h"
#include "browser/main_message_loop.h"
#include "browser/window_rules.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"

namespace tavclient {

using tav::browser::BrowserPtr;
using tav::browser::Rect;
using tav::browser::ShowCommand;

namespace {
// How long a new main window stays concealed waiting for its page's first paint.
constexpr auto kFirstPaintWait = std::chrono::milliseconds(3000);
}  // namespace

// In an area of 1920 by 1080 at 0,0 a window of 1000 by 600 lands at 460,240. The size is never
// reduced: at a width of 1000 in an area 800 wide, left goes from -100 to -200 and then to 0. The
// left and top limits are applied last, so an oversized window keeps its top left corner in the
// area.
Rect CenterInArea(const Rect& area, int width, int height) {
    int left = area.x + area.width / 2 - width / 2;
    int top = area.y + area.height / 2 - height / 2;
    if (left + width > area.x + area.width) left = area.x + area.width - width;
    if (left < area.x) left = area.x;
    if (top + height > area.y + area.height) top = area.y + area.height - height;
    if (top < area.y) top = area.y;
    return {left, top, width, height};
}

RootWindowWin::RootWindowWin(const RootWindowManager::Environment* environment)
    : environment_(environment) {}

RootWindowWin::~RootWindowWin() {
    // The native window knows this object by a plain pointer, which must not be used once
    // destruction has begun.
    if (native_) native_->SetDelegate(nullptr);
}

void RootWindowWin::Init(RootWindow::Delegate* delegate, bool with_controls, bool with_osr,
                         bool with_frame, const Rect& bounds, const std::string& url) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    delegate_ = delegate;
    with_controls_ = with_controls;
    with_osr_ = with_osr;
    with_frame_ = with_frame;
    start_rect_ = bounds;
    if (with_osr_) {
        browser_window_ = std::make_unique<BrowserWindowOsrWin>(this, url, environment_->backend,
                                                                environment_->osr_settings);
    } else {
        browser_window_ = std::make_unique<BrowserWindowStdWin>(this, url, environment_->backend);
    }
    initialized_ = true;
    // The posted closure owns a reference, so the window is still there when the main loop gets to
    // it.
    auto self = shared_from_this();
    MainMessageLoop* loop = MainMessageLoop::Get();
    if (!loop || loop->RunsTasksOnCurrentThread()) {
        CreateRootWindow();
    } else {
        loop->PostClosure([self] { self->CreateRootWindow(); });
    }
}

void RootWindowWin::InitAsPopup(RootWindow::Delegate* delegate, bool with_controls, bool with_osr,
                                const BrowserPtr& popup, std::shared_ptr<HolderClient> client) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    delegate_ = delegate;
    with_controls_ = with_controls;
    with_osr_ = with_osr;
    is_popup_ = true;
    // The browser already exists, so the holder gets no address but takes over the client that
    // came with the popup. It is the standard holder whatever with_osr says.
    browser_window_ =
        std::make_unique<BrowserWindowStdWin>(this, "", environment_->backend, std::move(client));
    initialized_ = true;
    // The popup keeps the browser's own framed window.
    browser_window_->ShowPopup(nullptr, popup);
}

void RootWindowWin::CreateRootWindow() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Framed windows keep the browser's own window, which the window manager frames.
    if (!with_frame_ && environment_->native_window_factory) {
        tav::browser::NativeWindowParams params;
        params.title = environment_->title;
        params.wm_class = environment_->window_class;
        params.framed = false;
        params.corner = kMainWindowCorner;
        // A first position only, on the whole screen if its size is known and otherwise as given;
        // the work area corrects it below.
        const Rect screen = environment_->screen ? environment_->screen() : Rect{};
        params.bounds = screen.width > 0
                            ? CenterInArea(screen, start_rect_.width, start_rect_.height)
                            : start_rect_;
        native_ = environment_->native_window_factory(params, this);
    }
    if (native_) {
        // Centred in the work area once the window manager has told where it is.
        const Rect area = native_->GetWorkArea();
        const Rect centred = CenterInArea(area, start_rect_.width, start_rect_.height);
        native_->SetBounds(centred);
        // Shown at once (the window manager and the browser see a shown window, which takes
        // the focus as it always did), but concealed until the page has drawn its first frame,
        // or for a time at most (a page that paints nothing for long still gets its window):
        // the screen would otherwise show the window's background, then the browser's grey
        // one, before the page.
        native_->SetConcealed(true);
        // Marks that a reveal is owed. RevealOnce does nothing without it.
        conceal_pending_ = true;
        Show(ShowNormal);
        // A weak reference, so that the timer does not keep a window alive that was closed in the
        // meantime.
        std::weak_ptr<RootWindowWin> weak = shared_from_this();
        tav::browser::PostDelayedTask(
            tav::browser::ThreadId::kUI,
            [weak] {
                if (auto self = weak.lock()) self->RevealOnce();
            },
            kFirstPaintWait);
    }
    // The browser fills its parent, so its origin is 0,0. A null parent leaves the browser with a
    // window of its own.
    browser_window_->CreateBrowser(native_.get(), {0, 0, start_rect_.width, start_rect_.height});
}

void RootWindowWin::OnFirstPaint() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    RevealOnce();
}

void RootWindowWin::RevealOnce() {
    // The first paint and the timer both come here, and the first to arrive clears the flag. After
    // a paint at 400 ms the timer's call at 3000 ms changes nothing; without a paint it is the
    // timer that reveals the window.
    if (!std::exchange(conceal_pending_, false) || window_destroyed_ || !native_) return;
    native_->SetConcealed(false);
}

void RootWindowWin::Show(ShowMode mode) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // A window of the browser's own is not controlled from here: Show, Hide and SetBounds leave it
    // as it is.
    if (!native_) return;
    native_->Show(mode == ShowMinimized   ? ShowCommand::kMinimize
                  : mode == ShowMaximized ? ShowCommand::kMaximize
                                          : ShowCommand::kNormal);
}

void RootWindowWin::Hide() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (native_) native_->Show(ShowCommand::kHide);
}

void RootWindowWin::SetBounds(const Rect& bounds) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (native_) native_->SetBounds(bounds);
}

void RootWindowWin::Close(bool force) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (native_) {
        // Force destroys the window without asking OnClose, and OnNativeDestroyed then closes the
        // browser. Otherwise the request takes the same way as one from the window itself and may
        // be held back.
        if (force) {
            native_->Destroy();
        } else {
            OnCloseRequested();
        }
        return;
    }
    // A window of the browser's own: closing it is closing the browser.
    BrowserPtr browser = GetBrowser();
    if (browser && environment_->backend.close_browser)
        environment_->backend.close_browser(browser, force);
}

void RootWindowWin::SetDeviceScaleFactor(float factor) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (browser_window_) browser_window_->SetDeviceScaleFactor(factor);
}

float RootWindowWin::GetDeviceScaleFactor() const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The holder is given up when its browser is destroyed, so a late caller gets the neutral
    // factor.
    return browser_window_ ? browser_window_->GetDeviceScaleFactor() : 1.0f;
}

BrowserPtr RootWindowWin::GetBrowser() const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return browser_window_ ? browser_window_->GetBrowser() : nullptr;
}

unsigned long RootWindowWin::GetWindowHandle() const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (native_) return native_->GetNativeHandle();
    return browser_window_ ? browser_window_->GetWindowHandle() : 0;
}

void RootWindowWin::Detach() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (native_) native_->SetDelegate(nullptr);
    // The popup handler captures the manager, so it has to go along with the delegate. From here
    // on the end of the window is no longer reported to the manager.
    if (auto client = holder_client()) client->on_popup = nullptr;
    delegate_ = nullptr;
}

void RootWindowWin::BringToFront() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (native_) native_->Raise();
}

void RootWindowWin::OnBrowserCreated(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // IsDraggableAt reads this copy without being bound to the UI thread, while browser_window_ is
    // used on that thread only.
    std::lock_guard<std::mutex> lock(drag_mutex_);
    drag_browser_ = browser;
}

void RootWindowWin::OnBrowserWindowDestroyed() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    {
        std::lock_guard<std::mutex> lock(drag_mutex_);
        drag_browser_.reset();
    }
    // The holder goes after this call returns to it; keep it until then.
    std::shared_ptr<BrowserWindow> holder(browser_window_.release());
    MainMessageLoop* loop = MainMessageLoop::Get();
    // Without a loop the holder is freed when this function ends. browser_window_ is empty
    // already, so GetBrowser returns null from here on.
    if (loop) loop->PostClosure([holder] {});
    // Reporting the destruction makes the manager drop its reference; this one keeps the object
    // alive to the end of the call.
    auto self = shared_from_this();
    // Set before Destroy, which may report back at once: OnNativeDestroyed then finds both parts
    // gone and notifies, and notified_ keeps the call at the end from doing so again.
    browser_destroyed_ = true;
    if (native_ && native_->Exists()) {
        native_->Destroy();
    } else if (!window_destroyed_) {
        // No native window of our own: the browser's window went with the browser.
        window_destroyed_ = true;
        if (environment_->notify_closed) environment_->notify_closed();
    }
    NotifyDestroyedIfDone();
}

// Returns true to keep the native window for now, false to let it be destroyed. With kCloseBrowser
// the browser is asked to close and the window stays; once the browser is gone,
// OnBrowserWindowDestroyed destroys the window. A page that refuses to close thus keeps its
// window.
bool RootWindowWin::OnClose() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const BrowserPtr browser = GetBrowser();
    const std::string url =
        browser && browser->GetMainFrame() ? browser->GetMainFrame()->GetURL() : "";
    switch (DecideClose(browser_window_ != nullptr, browser_window_ && browser_window_->IsClosing(),
                        browser != nullptr, url, environment_->operator_login_host)) {
        case CloseAction::kAllow:
            return false;
        case CloseAction::kGoBack:
            // The request is used up by going back, so the window stays open even when no go_back
            // is set.
            if (environment_->backend.go_back) environment_->backend.go_back(browser);
            return true;
        case CloseAction::kCloseBrowser:
            if (environment_->backend.close_browser)
                environment_->backend.close_browser(browser, false);
            return true;
    }
    return true;
}

void RootWindowWin::OnCloseRequested() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!OnClose() && native_) native_->Destroy();
}

void RootWindowWin::OnResized(int width, int height, bool minimized) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!browser_window_) return;
    if (minimized) {
        // The size reported with a minimized window is not passed on, so the browser keeps its
        // last bounds until the window is restored.
        browser_window_->Hide();
        return;
    }
    browser_window_->Show();
    browser_window_->SetBounds({0, 0, width, height});
}

void RootWindowWin::OnNativeDestroyed() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // OnBrowserWindowDestroyed sets the flag too when no native window is left; a report after
    // that must not run the closing steps twice.
    if (window_destroyed_) return;
    window_destroyed_ = true;
    // Closing the browser may lead to the final notification and with it to the release by the
    // manager; the members used below need the object alive.
    auto self = shared_from_this();
    // The browser's window went with ours: the browser closes now, whatever its page says.
    if (BrowserPtr browser = GetBrowser();
        browser && !browser_window_->IsClosing() && environment_->backend.close_browser)
        environment_->backend.close_browser(browser, true);
    // If the browser is still closing this does nothing, and OnBrowserWindowDestroyed makes the
    // report later.
    NotifyDestroyedIfDone();
    if (environment_->notify_closed) environment_->notify_closed();
}

bool RootWindowWin::IsDraggableAt(int x, int y) {
    BrowserPtr browser;
    {
        // The lock covers only the copying of the pointer. The backend is asked without it, so
        // OnBrowserCreated and OnBrowserWindowDestroyed do not wait for its answer.
        std::lock_guard<std::mutex> lock(drag_mutex_);
        browser = drag_browser_;
    }
    return browser && environment_->backend.is_draggable_at &&
           environment_->backend.is_draggable_at(browser, x, y);
}

tav::browser::SizeLimits RootWindowWin::CurrentSizeLimits() {
    // Evaluated anew at each call, so a login or a changed screen counts from the next query. A
    // missing hook means not logged in, or an empty screen rectangle.
    const bool logged_in = environment_->logged_in && environment_->logged_in();
    const Rect screen = environment_->screen ? environment_->screen() : Rect{};
    return MainWindowSizeLimits(with_frame_, logged_in, screen);
}

void RootWindowWin::OnBrowserShortcut(const tav::browser::KeyEventInfo& key) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const BrowserPtr browser = GetBrowser();
    // A key that arrives before the browser exists or after it has gone is dropped.
    if (auto client = holder_client(); client && browser) client->OnPageKeyEvent(browser, key);
}

void RootWindowWin::NotifyDestroyedIfDone() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Both flags are needed, in whichever order they were set, and notified_ limits the report to
    // one. After Detach the delegate is null and the end passes silently.
    if (window_destroyed_ && browser_destroyed_ && !notified_) {
        notified_ = true;
        if (delegate_) delegate_->OnRootWindowDestroyed(this);
    }
}

}  // namespace tavclient
