/*
 * Holds the plain arithmetic behind the off-screen window and its renderer: scaling between page
 * and device pixels, counting clicks, placing the popup and cutting frames into texture uploads.
 * Apart from ClickCounter, which remembers the last presses, the functions keep no state.
 * PlanPopupUpload is meant for the rectangle that MovePopupIntoView gives, and both upload
 * planners return values that the renderer turns into OpenGL calls.
 */
#include "browser/osr_geometry.h"

#include <cmath>
#include <cstdlib>

namespace tavclient {

using tav::browser::Rect;

int LogicalToDevice(int value, float factor) {
    // Floor, unlike a bare cast, rounds negative points the same way as positive ones: 3 at 1.5
    // gives 4, and -3 gives -5 where a cast would give -4.
    return static_cast<int>(std::floor(value * factor));
}

Rect LogicalToDevice(const Rect& rect, float factor) {
    return {LogicalToDevice(rect.x, factor), LogicalToDevice(rect.y, factor),
            LogicalToDevice(rect.width, factor), LogicalToDevice(rect.height, factor)};
}

int DeviceToLogical(int value, float factor) {
    return static_cast<int>(std::floor(value / factor));
}

Rect DeviceToLogical(const Rect& rect, float factor) {
    return {DeviceToLogical(rect.x, factor), DeviceToLogical(rect.y, factor),
            DeviceToLogical(rect.width, factor), DeviceToLogical(rect.height, factor)};
}

tav::browser::MouseEvent DeviceToLogical(const tav::browser::MouseEvent& event, float factor) {
    return {DeviceToLogical(event.x, factor), DeviceToLogical(event.y, factor), event.modifiers};
}

bool AcceptsDeviceScaleFactor(float current, float wanted) {
    return !(wanted == current || wanted < 1.0f || wanted > 4.0f);
}

bool ClickCounter::Cancelled(int x, int y, double time) const {
    // Half the area lies to either side, so a point 2 pixels away still belongs to the series and
    // one 3 away ends it.
    return std::abs(x_ - x) > kDoubleClickWidth / 2 || std::abs(y_ - y) > kDoubleClickHeight / 2 ||
           time - time_ > kDoubleClickTime;
}

void ClickCounter::OnMove(int x, int y, double time) {
    if (Cancelled(x, y, time)) {
        count_ = 0;
        x_ = 0;
        y_ = 0;
        time_ = 0;
    }
}

int ClickCounter::OnPress(tav::browser::MouseButton button, int x, int y, double time) {
    // A press that continues the series keeps the first press's point, so small shifts cannot add
    // up: presses at x 100, 102 and 103 count 1, 2 and then 1. The time is renewed by each press.
    if (!Cancelled(x, y, time) && button == button_) {
        ++count_;
    } else {
        count_ = 1;
        x_ = x;
        y_ = y;
    }
    time_ = time;
    button_ = button;
    return count_;
}

Rect MovePopupIntoView(const Rect& reported, int view_width, int view_height) {
    Rect rect = reported;
    if (rect.x < 0) rect.x = 0;
    if (rect.y < 0) rect.y = 0;
    if (rect.x + rect.width > view_width) rect.x = view_width - rect.width;
    if (rect.y + rect.height > view_height) rect.y = view_height - rect.height;
    // A popup larger than the view got a negative origin above: 900 wide in a view of 800 gives
    // -100, which goes back to 0 here.
    if (rect.x < 0) rect.x = 0;
    if (rect.y < 0) rect.y = 0;
    return rect;
}

bool IsEmptyRect(const Rect& rect) { return rect.width <= 0 || rect.height <= 0; }

bool RectContains(const Rect& rect, int x, int y) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

std::vector<TextureUpload> PlanViewUpload(int old_width, int old_height, int width, int height,
                                          const std::vector<Rect>& dirty_rects) {
    std::vector<TextureUpload> uploads;
    const bool size_changed = old_width != width || old_height != height;
    if (size_changed || (dirty_rects.size() == 1 && dirty_rects[0] == Rect{0, 0, width, height})) {
        uploads.push_back({true, 0, 0, width, height, 0, 0, width});
        return uploads;
    }
    // Place in the texture and place in the buffer are the same. The rectangles are not cut, so
    // they must lie inside the frame; an empty list plans nothing.
    for (const Rect& r : dirty_rects)
        uploads.push_back({false, r.x, r.y, r.width, r.height, r.x, r.y, width});
    return uploads;
}

TextureUpload PlanPopupUpload(const Rect& popup_rect, int frame_width, int frame_height,
                              int view_width, int view_height) {
    TextureUpload upload;
    if (popup_rect.width <= 0 || popup_rect.height <= 0) return upload;
    upload.x = popup_rect.x;
    upload.y = popup_rect.y;
    // The size is the frame's, not the rectangle's. A frame 100 wide at x -10 ends up skipping 10
    // pixels, 90 wide at x 0, with row_length still 100.
    upload.width = frame_width;
    upload.height = frame_height;
    upload.row_length = frame_width;
    // The skipped part is not uploaded: uploading the full frame width from the skipped
    // position would read past the end of each row and, on the last row, of the buffer.
    if (upload.x < 0) {
        upload.skip_pixels = -upload.x;
        upload.width -= upload.skip_pixels;
        upload.x = 0;
    }
    if (upload.y < 0) {
        upload.skip_rows = -upload.y;
        upload.height -= upload.skip_rows;
        upload.y = 0;
    }
    if (upload.x + upload.width > view_width) upload.width = view_width - upload.x;
    if (upload.y + upload.height > view_height) upload.height = view_height - upload.y;
    // A part cut to nothing (or a frame smaller than what was skipped) is not uploaded.
    if (upload.width <= 0 || upload.height <= 0) upload = TextureUpload{};
    return upload;
}

}  // namespace tavclient
