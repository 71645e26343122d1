/*
 * Implements the browser host interface with calls that leave nothing behind but text. Simple
 * notifications are written inline as fixed words, while those with arguments are formatted in the
 * source file; both end in Add. A test drives the code under test, then reads the lines with
 * calls() or drains them with Take().
 */
#pragma once
// The input side of a fake off-screen browser: every call is recorded as a line of text, in
// order, for the test to read ("click left down 2 at 10,20 mods 0").
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/offscreen.h"

namespace tav::browser {

class FakeOffscreenHost : public BrowserHost {
  public:
    std::vector<std::string> Take();
    // Leaves the lines in place, unlike Take(); the reference shows the live list, so it also
    // changes with later calls.
    const std::vector<std::string>& calls() const { return calls_; }

    void WasResized() override { Add("resized"); }
    void NotifyScreenInfoChanged() override { Add("screen-info"); }
    void WasHidden(bool hidden) override { Add(hidden ? "hidden" : "shown"); }
    // Any type other than kView is written as the popup.
    void Invalidate(PaintElementType type) override {
        Add(type == PaintElementType::kView ? "invalidate view" : "invalidate popup");
    }
    void SendKeyEvent(const OsrKeyEvent& event) override;
    void SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouse_up,
                             int click_count) override;
    void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) override;
    void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) override;
    void SendFocusEvent(bool focus) override { Add(focus ? "focus" : "blur"); }
    void SendCaptureLostEvent() override { Add("capture-lost"); }
    void DragTargetDragEnter(const DragData& drag_data, const MouseEvent& event,
                             uint32_t allowed_ops) override;
    void DragTargetDragOver(const MouseEvent& event, uint32_t allowed_ops) override;
    void DragTargetDragLeave() override { Add("drag-leave"); }
    void DragTargetDrop(const MouseEvent& event) override;
    void DragSourceEndedAt(int x, int y, uint32_t operation) override;
    void DragSourceSystemDragEnded() override { Add("drag-source-system-ended"); }

  private:
    void Add(std::string line);
    // Held by Add and Take while they change calls_.
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace tav::browser
