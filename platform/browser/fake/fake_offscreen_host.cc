/*
 * Formats each input call into one line of text and appends it to a shared list under a mutex. The
 * methods build their line first and hand it to Add, so the lock is held just for the append.
 * Tests compare these strings literally, so a change of wording, spacing or field order here
 * breaks their expectations.
 */
#include "platform/browser/fake/fake_offscreen_host.h"

#include <utility>

namespace tav::browser {

namespace {

// The common tail of the mouse and drag lines, with its own leading space: x 10, y 20 and no
// modifiers give " at 10,20 mods 0".
std::string At(const MouseEvent& e) {
    return " at " + std::to_string(e.x) + "," + std::to_string(e.y) + " mods " +
           std::to_string(e.modifiers);
}

const char* ButtonName(MouseButton button) {
    switch (button) {
        case MouseButton::kLeft:
            return "left";
        case MouseButton::kMiddle:
            return "middle";
        case MouseButton::kRight:
            return "right";
    }
    // Reached just for a value outside the three enumerators.
    return "?";
}

}  // namespace

// Empties the list as it returns it, so the next call gives only what was recorded in between.
std::vector<std::string> FakeOffscreenHost::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(calls_, {});
}

void FakeOffscreenHost::Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(line));
}

void FakeOffscreenHost::SendKeyEvent(const OsrKeyEvent& event) {
    // Indexed by the numeric value of the event type, 0 giving "rawdown" and 3 "char", so this
    // order must match the enum's.
    static const char* kTypes[] = {"rawdown", "down", "up", "char"};
    Add(std::string("key ") + kTypes[static_cast<int>(event.type)] + " " +
        std::to_string(event.windows_key_code) + " mods " + std::to_string(event.modifiers) +
        (event.is_system_key ? " system" : "") + (event.text.empty() ? "" : " text " + event.text));
}

void FakeOffscreenHost::SendMouseClickEvent(const MouseEvent& event, MouseButton button,
                                            bool mouse_up, int click_count) {
    Add(std::string("click ") + ButtonName(button) + (mouse_up ? " up " : " down ") +
        std::to_string(click_count) + At(event));
}

void FakeOffscreenHost::SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) {
    Add(std::string(mouse_leave ? "leave" : "move") + At(event));
}

void FakeOffscreenHost::SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) {
    Add("wheel " + std::to_string(delta_x) + "," + std::to_string(delta_y) + At(event));
}

void FakeOffscreenHost::DragTargetDragEnter(const DragData& drag_data, const MouseEvent& event,
                                            uint32_t allowed_ops) {
    Add("drag-enter " + drag_data.fragment_text + " ops " + std::to_string(allowed_ops) +
        At(event));
}

void FakeOffscreenHost::DragTargetDragOver(const MouseEvent& event, uint32_t allowed_ops) {
    Add("drag-over ops " + std::to_string(allowed_ops) + At(event));
}

void FakeOffscreenHost::DragTargetDrop(const MouseEvent& event) { Add("drop" + At(event)); }

void FakeOffscreenHost::DragSourceEndedAt(int x, int y, uint32_t operation) {
    Add("drag-source-ended " + std::to_string(x) + "," + std::to_string(y) + " op " +
        std::to_string(operation));
}

}  // namespace tav::browser
