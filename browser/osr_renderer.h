#pragma once
// Keeps the frames of an off-screen browser in one OpenGL texture and draws it as a quad over
// the whole window: the popup layer (an open select list) is merged into the same texture at its
// place, the view can be drawn rotated, and the last changed rectangle can be outlined. Fixed-
// function OpenGL 1.x; UI thread, with the window's context current.
#include <cstdint>
#include <vector>

#include "platform/browser/browser.h"

namespace tavclient {

class OsrRenderer {
  public:
    struct Settings {
        bool transparent = false;
        bool show_update_rect = false;
        uint32_t bg_color = 0xFFFFFFFF;  // ARGB
    };

    explicit OsrRenderer(const Settings& settings) : settings_(settings) {}
    OsrRenderer(const OsrRenderer&) = delete;
    OsrRenderer& operator=(const OsrRenderer&) = delete;

    void Initialize();
    void Cleanup();
    void Render();

    void OnPopupShow(const tav::browser::BrowserPtr& browser, bool show);
    // The popup's rectangle in device pixels, as the browser reports it.
    void OnPopupSize(const tav::browser::BrowserPtr& browser, const tav::browser::Rect& rect);
    void OnPaint(const tav::browser::BrowserPtr& browser, tav::browser::PaintElementType type,
                 const std::vector<tav::browser::Rect>& dirty_rects, const void* buffer, int width,
                 int height);

    void ClearPopupRects();
    void SetSpin(float x, float y) {
        spin_x_ = x;
        spin_y_ = y;
    }
    void IncrementSpin(float dx, float dy) {
        spin_x_ -= dx;
        spin_y_ -= dy;
    }

    const tav::browser::Rect& popup_rect() const { return popup_rect_; }
    const tav::browser::Rect& original_popup_rect() const { return reported_popup_rect_; }
    bool IsTransparent() const { return settings_.transparent; }
    int view_width() const { return view_width_; }
    int view_height() const { return view_height_; }
    float spin_x() const { return spin_x_; }
    float spin_y() const { return spin_y_; }

  private:
    const Settings settings_;
    bool initialized_ = false;
    unsigned int texture_id_ = 0;
    int view_width_ = 0;
    int view_height_ = 0;
    tav::browser::Rect popup_rect_;
    tav::browser::Rect reported_popup_rect_;
    float spin_x_ = 0;
    float spin_y_ = 0;
    tav::browser::Rect update_rect_;
};

}  // namespace tavclient
