#pragma once
// The holder of an off-screen browser: in place of hosting the browser's own window, it makes an
// off-screen window (a child of the root window's native window) that draws the browser's frames
// and feeds input back, and gives the browser a client handler that passes the render
// callbacks to that window. UI thread.
#include <memory>
#include <string>

#include "browser/browser_window.h"
#include "browser/client_handler_osr.h"
#include "browser/osr_window_x11.h"

namespace tavclient {

class BrowserWindowOsrWin : public BrowserWindow, public OsrWindowWin::Delegate {
  public:
    BrowserWindowOsrWin(BrowserWindowDelegate* delegate, const std::string& start_url,
                        BrowserBackend backend, const OsrRenderer::Settings& settings);
    ~BrowserWindowOsrWin() override;

    void BrowserClosed(const tav::browser::BrowserPtr& browser) override;
    void BrowserCreated(const tav::browser::BrowserPtr& browser) override;

    void CreateBrowser(tav::browser::NativeWindow* parent, const tav::browser::Rect& rect) override;
    void ShowPopup(tav::browser::NativeWindow* parent,
                   const tav::browser::BrowserPtr& browser) override;
    void Show() override;
    void Hide() override;
    void SetBounds(const tav::browser::Rect& rect) override;
    void SetFocus(bool focus) override;
    void SetDeviceScaleFactor(float factor) override;
    float GetDeviceScaleFactor() const override { return device_scale_factor_; }
    unsigned long GetWindowHandle() const override { return osr_hwnd_; }

    void OsrNativeWindowCreated(unsigned long handle) override { osr_hwnd_ = handle; }

    const std::shared_ptr<OsrWindowWin>& osr_window() const { return osr_window_; }
    const std::shared_ptr<ClientHandlerOsr>& osr_handler() const { return osr_handler_; }

  private:
    bool transparent_;
    std::shared_ptr<OsrWindowWin> osr_window_;
    unsigned long osr_hwnd_ = 0;
    float device_scale_factor_ = 1.0f;
    std::string start_url_;
    std::shared_ptr<ClientHandlerOsr> osr_handler_;
};

}  // namespace tavclient
