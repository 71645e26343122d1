#pragma once
// Off-screen rendering: the browser paints its frames into memory for a window of the program,
// which feeds mouse, keyboard and drag input back. The client offers a RenderHandler (the
// browser asks it about the view and hands it every frame); the browser offers a BrowserHost
// for the input. Both are used on the UI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tav::browser {

class Browser;
using BrowserPtr = std::shared_ptr<Browser>;
struct Rect;

// Drag operation bits as the browser numbers them.
enum DragOperation : uint32_t {
    kDragOperationNone = 0,
    kDragOperationCopy = 1,
    kDragOperationLink = 2,
    kDragOperationMove = 16,
    kDragOperationEvery = 0xFFFFFFFFu,
};

// Modifier and button flags of input events.
enum EventFlags : uint32_t {
    kEventFlagNone = 0,
    kEventFlagCapsLockOn = 1 << 0,
    kEventFlagShiftDown = 1 << 1,
    kEventFlagControlDown = 1 << 2,
    kEventFlagAltDown = 1 << 3,
    kEventFlagLeftMouseButton = 1 << 4,
    kEventFlagMiddleMouseButton = 1 << 5,
    kEventFlagRightMouseButton = 1 << 6,
};

enum class MouseButton { kLeft = 0, kMiddle = 1, kRight = 2 };
enum class PaintElementType { kView = 0, kPopup = 1 };
// The cursors a page asks for.
enum class CursorType {
    kPointer = 0,
    kCross,
    kHand,
    kIBeam,
    kWait,
    kHelp,
    kMove,
    kNotAllowed,
    kProgress,
    kNone
};

struct MouseEvent {
    int x = 0;
    int y = 0;
    uint32_t modifiers = 0;
    bool operator==(const MouseEvent&) const = default;
};

// A key of the off-screen view.
struct OsrKeyEvent {
    enum class Type { kRawKeyDown, kKeyDown, kKeyUp, kChar } type = Type::kRawKeyDown;
    uint32_t modifiers = 0;
    int windows_key_code = 0;  // Windows virtual-key code (for kChar: the character)
    int native_key_code = 0;
    bool is_system_key = false;
    // The text the key types (UTF-8), "" for keys that type nothing.
    std::string text;
    bool operator==(const OsrKeyEvent&) const = default;
};

struct ScreenInfo {
    float device_scale_factor = 1.0f;
    int depth = 24;
    int x = 0, y = 0, width = 0, height = 0;                          // the screen
    int avail_x = 0, avail_y = 0, avail_width = 0, avail_height = 0;  // its available part
};

// What is dragged: a link, a fragment of the page (text and HTML), the contents of one file,
// and the files of a drop from another program.
class DragData {
  public:
    struct File {
        std::string path;
        std::string display_name;
        bool operator==(const File&) const = default;
    };

    bool IsLink() const { return !link_url.empty(); }
    bool HasFileContents() const { return !file_contents.empty(); }
    // A copy without the file's contents (kept while the drag runs).
    DragData CloneWithoutFileContents() const {
        DragData copy = *this;
        copy.file_contents.clear();
        return copy;
    }
    bool Empty() const {
        return link_url.empty() && fragment_text.empty() && fragment_html.empty() &&
               file_contents.empty() && files.empty();
    }

    std::string link_url;
    std::string link_title;
    std::string fragment_text;  // UTF-8
    std::string fragment_html;  // UTF-8
    std::string fragment_base_url;
    std::string file_name;      // of the file contents
    std::string file_contents;  // bytes
    std::vector<File> files;
    bool operator==(const DragData&) const = default;
};

// The client's side of an off-screen browser. UI thread. Points and rectangles are in the
// view's logical coordinates unless a name says otherwise.
class RenderHandler {
  public:
    virtual ~RenderHandler() = default;
    virtual bool GetRootScreenRect(const BrowserPtr& browser, Rect* rect) = 0;
    // The view rectangle (x and y 0); the browser lays the page out in it.
    virtual bool GetViewRect(const BrowserPtr& browser, Rect* rect) = 0;
    virtual bool GetScreenPoint(const BrowserPtr& browser, int view_x, int view_y, int* screen_x,
                                int* screen_y) = 0;
    virtual bool GetScreenInfo(const BrowserPtr& browser, ScreenInfo* info) = 0;
    // A popup widget (an open select list) shows or hides; its rectangle in device pixels.
    virtual void OnPopupShow(const BrowserPtr& browser, bool show) = 0;
    virtual void OnPopupSize(const BrowserPtr& browser, const Rect& rect) = 0;
    // A frame of BGRA pixels (premultiplied, rows of width × 4 bytes) with its changed parts.
    virtual void OnPaint(const BrowserPtr& browser, PaintElementType type,
                         const std::vector<Rect>& dirty_rects, const void* buffer, int width,
                         int height) = 0;
    virtual void OnCursorChange(const BrowserPtr& browser, CursorType type) = 0;
    // The page starts dragging; false refuses (the browser ends the drag at once). When it
    // returns true the handler tells the host DragSourceEndedAt and DragSourceSystemDragEnded.
    virtual bool StartDragging(const BrowserPtr& browser, const DragData& drag_data,
                               uint32_t allowed_ops, int x, int y) = 0;
    // The operation the page accepts for the drag over it now.
    virtual void UpdateDragCursor(const BrowserPtr& browser, uint32_t operation) = 0;
    virtual void OnScrollOffsetChanged(const BrowserPtr& browser, double x, double y) {
        (void)browser, (void)x, (void)y;
    }
};

// The browser's side of an off-screen browser: the input and the view's changes. UI thread.
class BrowserHost {
  public:
    virtual ~BrowserHost() = default;
    // The view rectangle or the screen information changed: the browser asks the handler again.
    virtual void WasResized() = 0;
    virtual void NotifyScreenInfoChanged() = 0;
    virtual void WasHidden(bool hidden) = 0;
    // Asks for the layer to be painted again (OnPaint follows).
    virtual void Invalidate(PaintElementType type) = 0;
    virtual void SendKeyEvent(const OsrKeyEvent& event) = 0;
    virtual void SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouse_up,
                                     int click_count) = 0;
    virtual void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) = 0;
    virtual void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) = 0;
    virtual void SendFocusEvent(bool focus) = 0;
    virtual void SendCaptureLostEvent() = 0;
    // A drag from outside (or from the page itself) over the view.
    virtual void DragTargetDragEnter(const DragData& drag_data, const MouseEvent& event,
                                     uint32_t allowed_ops) = 0;
    virtual void DragTargetDragOver(const MouseEvent& event, uint32_t allowed_ops) = 0;
    virtual void DragTargetDragLeave() = 0;
    virtual void DragTargetDrop(const MouseEvent& event) = 0;
    // A drag that the page started has ended at the point with the operation.
    virtual void DragSourceEndedAt(int x, int y, uint32_t operation) = 0;
    virtual void DragSourceSystemDragEnded() = 0;
};

}  // namespace tav::browser
