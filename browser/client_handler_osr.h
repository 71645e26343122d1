/*
 * Declares a client handler that is also the browser's render handler: GetRenderHandler hands out
 * the object itself, and the overrides relay to the nested OsrDelegate interface, which the
 * off-screen window implements. The constructor attaches the delegate, and afterwards it can only
 * be dropped, not replaced. The id of the first browser created decides which callbacks get
 * through.
 */
#pragma once
// The client handler of an off-screen browser: the client handler's routing and rules, plus the
// browser's render callbacks, which it passes to the off-screen window as long as one is
// attached. UI thread.
#include <memory>

#include "browser/client_handler.h"
#include "platform/browser/offscreen.h"

namespace tavclient {

// Objects have to be held by a std::shared_ptr: DetachOsrDelegate uses weak_from_this(), which is
// empty otherwise, and its posted task would then detach nothing.
class ClientHandlerOsr : public ClientHandler,
                         public tav::browser::RenderHandler,
                         public std::enable_shared_from_this<ClientHandlerOsr> {
  public:
    // The off-screen window's side of the render callbacks.
    class OsrDelegate {
      public:
        virtual ~OsrDelegate() = default;
        virtual void OnAfterCreated(const tav::browser::BrowserPtr& browser) = 0;
        // The last call the delegate gets from the handler, which clears its pointer as soon as
        // this returns. An implementation may call DetachOsrDelegate from here.
        virtual void OnBeforeClose(const tav::browser::BrowserPtr& browser) = 0;
        // The bool answers of this interface go back to the browser unchanged.
        virtual bool GetRootScreenRect(const tav::browser::BrowserPtr& browser,
                                       tav::browser::Rect* rect) = 0;
        virtual bool GetViewRect(const tav::browser::BrowserPtr& browser,
                                 tav::browser::Rect* rect) = 0;
        virtual bool GetScreenPoint(const tav::browser::BrowserPtr& browser, int view_x, int view_y,
                                    int* screen_x, int* screen_y) = 0;
        virtual bool GetScreenInfo(const tav::browser::BrowserPtr& browser,
                                   tav::browser::ScreenInfo* info) = 0;
        virtual void OnPopupShow(const tav::browser::BrowserPtr& browser, bool show) = 0;
        virtual void OnPopupSize(const tav::browser::BrowserPtr& browser,
                                 const tav::browser::Rect& rect) = 0;
        virtual void OnPaint(const tav::browser::BrowserPtr& browser,
                             tav::browser::PaintElementType type,
                             const std::vector<tav::browser::Rect>& dirty_rects, const void* buffer,
                             int width, int height) = 0;
        virtual void OnCursorChange(const tav::browser::BrowserPtr& browser,
                                    tav::browser::CursorType type) = 0;
        virtual bool StartDragging(const tav::browser::BrowserPtr& browser,
                                   const tav::browser::DragData& drag_data, uint32_t allowed_ops,
                                   int x, int y) = 0;
        virtual void UpdateDragCursor(const tav::browser::BrowserPtr& browser,
                                      uint32_t operation) = 0;
    };

    // osr_delegate is not owned and may be null; render queries then answer false and the other
    // render callbacks do nothing.
    ClientHandlerOsr(Options options, OsrDelegate* osr_delegate);

    tav::browser::RenderHandler* GetRenderHandler() override { return this; }
    void OnAfterCreated(const tav::browser::BrowserPtr& browser) override;
    void OnBeforeClose(const tav::browser::BrowserPtr& browser) override;

    bool GetRootScreenRect(const tav::browser::BrowserPtr& browser,
                           tav::browser::Rect* rect) override;
    bool GetViewRect(const tav::browser::BrowserPtr& browser, tav::browser::Rect* rect) override;
    bool GetScreenPoint(const tav::browser::BrowserPtr& browser, int view_x, int view_y,
                        int* screen_x, int* screen_y) override;
    bool GetScreenInfo(const tav::browser::BrowserPtr& browser,
                       tav::browser::ScreenInfo* info) override;
    void OnPopupShow(const tav::browser::BrowserPtr& browser, bool show) override;
    void OnPopupSize(const tav::browser::BrowserPtr& browser,
                     const tav::browser::Rect& rect) override;
    void OnPaint(const tav::browser::BrowserPtr& browser, tav::browser::PaintElementType type,
                 const std::vector<tav::browser::Rect>& dirty_rects, const void* buffer, int width,
                 int height) override;
    void OnCursorChange(const tav::browser::BrowserPtr& browser,
                        tav::browser::CursorType type) override;
    bool StartDragging(const tav::browser::BrowserPtr& browser,
                       const tav::browser::DragData& drag_data, uint32_t allowed_ops, int x,
                       int y) override;
    void UpdateDragCursor(const tav::browser::BrowserPtr& browser, uint32_t operation) override;
    // Scroll offsets stop here; OsrDelegate has no matching method.
    void OnScrollOffsetChanged(const tav::browser::BrowserPtr&, double, double) override {}

    // The window goes: no callback reaches it afterwards. Called off the UI thread it posts
    // itself there.
    void DetachOsrDelegate();
    // Null once the window has detached or its browser has closed. The field is cleared on the UI
    // thread and this getter does not check the thread, so call it there.
    OsrDelegate* osr_delegate() const { return osr_delegate_; }

  private:
    // The delegate, for the window's own browser only.
    OsrDelegate* DelegateFor(const tav::browser::BrowserPtr& browser) const;

    // Not owned. Once null it stays null, so a handler serves one window at most.
    OsrDelegate* osr_delegate_;
    // 0 means that no browser has been adopted yet. Closing does not reset the id; the cleared
    // delegate is what stops the callbacks then.
    int osr_browser_id_ = 0;
};

}  // namespace tavclient
