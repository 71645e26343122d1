#pragma once
// The window that shows an off-screen browser: an X11 child window with an OpenGL (GLX) context
// in which an OsrRenderer draws the browser's frames. It turns the window's pointer, wheel,
// key and focus events into browser input, answers the browser's questions about the view, and
// runs drags in and out of the page. Reference-counted; every operation runs on the UI thread
// (called elsewhere it posts itself there). The window's events are read on the UI thread: a
// watcher thread only tells the UI thread that the connection has something to read.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "browser/client_handler_osr.h"
#include "browser/osr_dragdrop.h"
#include "browser/osr_geometry.h"
#include "browser/osr_renderer.h"

namespace tav::x11 {
class InputMethod;
}

namespace tavclient {

class OsrWindowWin : public ClientHandlerOsr::OsrDelegate,
                     public OsrDragEvents,
                     public std::enable_shared_from_this<OsrWindowWin> {
  public:
    class Delegate {
      public:
        virtual ~Delegate() = default;
        // Main thread: the native window exists.
        virtual void OsrNativeWindowCreated(unsigned long handle) = 0;
    };

    OsrWindowWin(Delegate* delegate, const OsrRenderer::Settings& settings);
    ~OsrWindowWin() override;

    // Makes the child window of `parent` at the rectangle (device pixels), then lets
    // `create_browser` start the browser for `handler`.
    void CreateBrowser(unsigned long parent, const tav::browser::Rect& rect,
                       std::shared_ptr<ClientHandlerOsr> handler,
                       std::function<void()> create_browser);
    void ShowPopup(unsigned long parent, int x, int y, int width, int height);
    void Show();
    void Hide();
    void SetBounds(int x, int y, int width, int height);
    void SetFocus();
    void SetDeviceScaleFactor(float factor);

    unsigned long hwnd() const { return hwnd_; }
    float device_scale_factor() const { return device_scale_factor_; }
    const OsrRenderer& renderer() const { return renderer_; }
    uint32_t current_drag_op() const { return current_drag_op_; }
    const tav::browser::BrowserPtr& browser() const { return browser_; }

    // ClientHandlerOsr::OsrDelegate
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

    // OsrDragEvents
    uint32_t OnDragEnter(const tav::browser::DragData& drag_data,
                         const tav::browser::MouseEvent& event, uint32_t allowed_ops) override;
    uint32_t OnDragOver(const tav::browser::MouseEvent& event, uint32_t allowed_ops) override;
    void OnDragLeave() override;
    uint32_t OnDrop(const tav::browser::MouseEvent& event, uint32_t allowed_ops) override;

    // The window's input, as the X events give it (client coordinates in device pixels, event
    // time in milliseconds, X modifier state). Public so that the rules can be tested without
    // a display.
    void OnMouseButton(int button, bool press, int x, int y, unsigned int state, double time);
    void OnMouseMove(int x, int y, unsigned int state, double time);
    void OnMouseLeave(int x, int y, unsigned int state, double time);
    void OnKey(bool press, int windows_key_code, int native_key_code, unsigned int state,
               const std::string& text);
    void OnFocus(bool focus);
    void OnSize(int width, int height);
    void OnExpose();
    // The program's window moved or changed its size on the screen.
    void OnMoved();

    // Over the popup widget, and the popup's offset (reported minus placed position).
    bool IsOverPopupWidget(int x, int y) const;
    int GetPopupXOffset() const;
    int GetPopupYOffset() const;
    void ApplyPopupOffset(int* x, int* y) const;

  private:
    bool Create(unsigned long parent, const tav::browser::Rect& rect);
    void Destroy();
    bool EnableGL();
    void DisableGL();
    bool MakeCurrent();
    void ReleaseCurrent(bool swap);
    void Invalidate();
    void Render();
    void WatchEvents();
    void DrainEvents();
    uint32_t RunDragLoop(const DataObject& data, uint32_t allowed_effect, bool* dropped);
    tav::browser::BrowserHost* host() const {
        return browser_ ? browser_->GetOffscreenHost() : nullptr;
    }

    Delegate* delegate_;
    OsrRenderer renderer_;
    unsigned long renderer_bg_pixel_;  // the background colour as a 24-bit true-colour pixel
    unsigned long hwnd_ = 0;
    unsigned long top_ = 0;        // the program's top-level window holding this one (0: none)
    void* display_ = nullptr;      // Display*
    void* visual_info_ = nullptr;  // XVisualInfo*
    void* hrc_ = nullptr;          // GLXContext
    unsigned long colormap_ = 0;
    tav::browser::Rect client_rect_;
    // Composes typed text (Chinese included) for the page.
    std::unique_ptr<tav::x11::InputMethod> input_method_;
    float device_scale_factor_ = 1.0f;
    tav::browser::BrowserPtr browser_;
    std::weak_ptr<ClientHandlerOsr> handler_;
    std::unique_ptr<DropTarget> drop_target_;
    uint32_t current_drag_op_ = tav::browser::kDragOperationNone;
    bool painting_popup_ = false;
    bool render_task_pending_ = false;
    std::chrono::steady_clock::time_point render_due_;
    std::atomic<bool> render_wanted_{false};  // read by the watcher
    bool hidden_ = false;
    int last_mouse_x_ = 0, last_mouse_y_ = 0, current_mouse_x_ = 0, current_mouse_y_ = 0;
    bool mouse_rotation_ = false;
    bool mouse_tracking_ = false;
    ClickCounter clicks_;
    bool last_mouse_down_on_view_ = false;
    bool in_drag_loop_ = false;

    // The watcher of the connection.
    std::thread watcher_;
    std::atomic<bool> stop_{false};
    int wake_fds_[2] = {-1, -1};
    std::mutex drain_mutex_;
    std::condition_variable drain_cv_;
    bool drain_pending_ = false;
};

}  // namespace tavclient
