#pragma once
// The arithmetic of the off-screen window and its renderer, kept apart from X11 and OpenGL:
// logical and device pixels, click series, the popup layer's placement and which parts of a
// frame are uploaded.
#include <cstdint>
#include <vector>

#include "platform/browser/browser.h"

namespace tavclient {

// floor(value × factor) and floor(value ÷ factor); rectangles convert x, y, width and height.
int LogicalToDevice(int value, float factor);
tav::browser::Rect LogicalToDevice(const tav::browser::Rect& rect, float factor);
int DeviceToLogical(int value, float factor);
tav::browser::Rect DeviceToLogical(const tav::browser::Rect& rect, float factor);
// Converts x and y; the modifiers stay.
tav::browser::MouseEvent DeviceToLogical(const tav::browser::MouseEvent& event, float factor);

// Whether a new device scale factor is taken: not when it equals the current one or lies
// outside 1…4.
bool AcceptsDeviceScaleFactor(float current, float wanted);

// The series of clicks that makes double and triple clicks. Times are the input events' times
// in milliseconds; the limits are the usual double-click area (4 by 4 pixels) and time.
class ClickCounter {
  public:
    static constexpr int kDoubleClickWidth = 4;
    static constexpr int kDoubleClickHeight = 4;
    static constexpr double kDoubleClickTime = 500;

    // Whether the point or the time ends the series begun by the last click.
    bool Cancelled(int x, int y, double time) const;
    // A move (or the pointer leaving): a cancelled series starts again from nothing.
    void OnMove(int x, int y, double time);
    // A press of the button: the click count the browser gets.
    int OnPress(tav::browser::MouseButton button, int x, int y, double time);
    int count() const { return count_; }

  private:
    int x_ = 0;
    int y_ = 0;
    tav::browser::MouseButton button_ = tav::browser::MouseButton::kLeft;
    int count_ = 0;
    double time_ = 0;
};

// The popup widget's rectangle moved into the view: it keeps its size, its right or bottom edge
// moves in to the view's edge, and it never starts left of or above the view.
tav::browser::Rect MovePopupIntoView(const tav::browser::Rect& reported, int view_width,
                                     int view_height);

// A rectangle is empty when its width or height is 0 or less.
bool IsEmptyRect(const tav::browser::Rect& rect);
// Left and top inclusive, right and bottom exclusive.
bool RectContains(const tav::browser::Rect& rect, int x, int y);

// One sub-image upload: the part (skip_pixels, skip_rows, width, height) of a frame with rows of
// row_length pixels, placed at (x, y) of the texture.
struct TextureUpload {
    bool whole = false;  // a new texture image of the whole frame
    int x = 0, y = 0, width = 0, height = 0;
    int skip_pixels = 0, skip_rows = 0;
    int row_length = 0;
    bool operator==(const TextureUpload&) const = default;
};

// The uploads of a view frame: the whole frame when its size differs from the last one or its
// only dirty rectangle covers it, else each dirty rectangle from the same buffer.
std::vector<TextureUpload> PlanViewUpload(int old_width, int old_height, int width, int height,
                                          const std::vector<tav::browser::Rect>& dirty_rects);
// The upload of a popup frame at the popup rectangle, cut at the view's edges; none (width 0)
// when the popup rectangle is empty or nothing of it lies in the view.
TextureUpload PlanPopupUpload(const tav::browser::Rect& popup_rect, int frame_width,
                              int frame_height, int view_width, int view_height);

}  // namespace tavclient
