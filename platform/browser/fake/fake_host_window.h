/*
 * Stands in for a native window by keeping its state in public fields. The getters return those
 * fields as they are, so a test can set the screen, bounds or show state beforehand and the code
 * under test will see it. The setters overwrite the fields and also log the call.
 */
#pragma once
// A host window that only records what is done to it.
#include <string>
#include <vector>

#include "platform/browser/browser.h"

namespace tav::browser {

class FakeHostWindow : public HostWindow {
  public:
    struct Shape {
        int width = 0;
        int height = 0;
        int corner = 0;
        bool redraw = false;
        bool operator==(const Shape&) const = default;
    };

    // On this screen a centred 500x640 window lands at 710,220: (1920-500)/2 and (1080-640)/2.
    Rect screen{0, 0, 1920, 1080};
    Rect work_area{0, 0, 1920, 1040};
    Rect bounds{0, 0, 500, 640};
    ShowCommand show_state = ShowCommand::kNormal;
    Shape shape;  // width 0: no shape
    bool system_frame = false;
    int close_requests = 0;
    std::vector<std::string> calls;  // "Show(1)", "SetBounds(710,220,500,640)", ...

  protected:
    void ShowImpl(ShowCommand command) override;
    ShowCommand GetShowStateImpl() const override { return show_state; }
    Rect GetBoundsImpl() const override { return bounds; }
    void SetBoundsImpl(const Rect& r) override;
    Rect GetScreenImpl() const override { return screen; }
    Rect GetWorkAreaImpl() const override { return work_area; }
    void SetRoundedShapeImpl(int width, int height, int corner, bool redraw) override;
    void SetSystemFrameImpl(bool with_system_menu) override;
    void RequestCloseImpl() override;
};

}  // namespace tav::browser
