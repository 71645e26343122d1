/*
 * Turns each call on the window into two things: the new state in a public field and a line of
 * text in `calls`. Tests can so check the final state or the exact order of steps. No call touches
 * a real window, and none changes the state that another one keeps.
 */
#include "platform/browser/fake/fake_host_window.h"

namespace tav::browser {

void FakeHostWindow::ShowImpl(ShowCommand command) {
    show_state = command;
    calls.push_back("Show(" + std::to_string(static_cast<int>(command)) + ")");
}

void FakeHostWindow::SetBoundsImpl(const Rect& r) {
    bounds = r;
    calls.push_back("SetBounds(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                    std::to_string(r.width) + "," + std::to_string(r.height) + ")");
}

void FakeHostWindow::SetRoundedShapeImpl(int width, int height, int corner, bool redraw) {
    shape = Shape{width, height, corner, redraw};
    calls.push_back("Shape(" + std::to_string(width) + "," + std::to_string(height) + "," +
                    std::to_string(corner) + (redraw ? ",redraw)" : ")"));
}

void FakeHostWindow::SetSystemFrameImpl(bool with_system_menu) {
    system_frame = with_system_menu;
    calls.push_back(with_system_menu ? "SystemFrame(on)" : "SystemFrame(off)");
}

// Counts the request and does nothing more: the window stays as it was, and closing the browser is
// a separate step.
void FakeHostWindow::RequestCloseImpl() {
    ++close_requests;
    calls.push_back("Close");
}

}  // namespace tav::browser
