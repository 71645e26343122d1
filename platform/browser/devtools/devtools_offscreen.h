#pragma once
// Off-screen rendering of one browser over the DevTools protocol: the page's frames come as a
// screencast (each acknowledged before the next is sent), are decoded to BGRA and handed to the
// client's render handler as whole-view paints; the view's size and scale are the device
// metrics the handler gives; mouse, wheel, key and drag input goes back as Input commands.
// UI thread, except OnEvent (the protocol's reader thread), which only posts.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/devtools/cdp_connection.h"
#include "platform/browser/offscreen.h"

namespace tav::browser::devtools {

class DevtoolsBrowser;

// A PNG image as BGRA rows (premultiplied, as the render handler takes them); false for bytes
// that are no image.
bool DecodePngToBgra(const std::string& png, std::vector<uint8_t>* bgra, int* width, int* height);

// The protocol's modifier bits (Alt 1, Control 2, Meta 4, Shift 8) of event flags.
int CdpModifiers(uint32_t flags);
// The "key" value of a key event for the page's handlers ("a", "Enter", "ArrowLeft"); "" when
// the key has none here.
std::string KeyNameOf(int windows_key_code, bool shift);
// The drag data of an intercepted drag ({"items":[{"mimeType","data","title","baseURL"}],
// "files":[…]}), and the protocol's data of drag data.
DragData DragDataOfCdp(const rapidjson::Value& data);
std::string CdpDragDataJson(const DragData& data, uint32_t operations);

class DevtoolsOffscreen : public BrowserHost,
                          public std::enable_shared_from_this<DevtoolsOffscreen> {
  public:
    DevtoolsOffscreen(CdpConnection* connection, std::weak_ptr<DevtoolsBrowser> browser,
                      std::string session_id);

    // UI thread: sets the view up from the render handler and starts the frames.
    void Start();
    // Reader thread: a screencast frame, an intercepted drag or a loaded document.
    void OnEvent(const CdpMessage& event);
    // The browser is gone: nothing is sent any more.
    void Stop() { stopped_ = true; }

    void WasResized() override;
    void NotifyScreenInfoChanged() override { WasResized(); }
    void WasHidden(bool hidden) override;
    void Invalidate(PaintElementType type) override;
    void SendKeyEvent(const OsrKeyEvent& event) override;
    void SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouse_up,
                             int click_count) override;
    void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) override;
    void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) override;
    void SendFocusEvent(bool focus) override;
    void SendCaptureLostEvent() override {}
    void DragTargetDragEnter(const DragData& drag_data, const MouseEvent& event,
                             uint32_t allowed_ops) override;
    void DragTargetDragOver(const MouseEvent& event, uint32_t allowed_ops) override;
    void DragTargetDragLeave() override;
    void DragTargetDrop(const MouseEvent& event) override;
    void DragSourceEndedAt(int, int, uint32_t) override {}
    void DragSourceSystemDragEnded() override {}

  private:
    RenderHandler* Handler(BrowserPtr* browser) const;
    void Send(const std::string& method, const std::string& params);
    void StartScreencast(int watch_tries);
    // Keeps Chromium's window where the program's window is and as large.
    void FollowWindow(RenderHandler* handler, const BrowserPtr& browser);
    // Chromium sometimes sends a screencast's first frame and then nothing more, although the
    // page goes on changing (a document that replaced the one of that frame): the view would
    // keep the old picture for good. A while after a start or a load without any frame since,
    // the screencast is started again, which sends the page as it is now.
    void WatchForFrames(int tries_left);
    // Once the screencast has sent nothing for a moment after a frame, asks it once for the page
    // as it is now: Chromium drops a frame made while the one before is not yet acknowledged and
    // does not send it later, so the last change of a page (a frame that loads after its
    // document, a late paint) could otherwise stay unseen until the page changes again.
    void SettleAfter(uint64_t frame);
    void OnFrame(const std::string& data, int64_t frame_session);
    void OnDragIntercepted(const DragData& data, uint32_t operations);
    void DispatchDrag(const char* type, const MouseEvent& event);

    CdpConnection* connection_;
    std::weak_ptr<DevtoolsBrowser> browser_;
    std::string session_id_;
    std::atomic<bool> stopped_{false};
    bool started_ = false;
    bool hidden_ = false;
    bool screencasting_ = false;
    int view_width_ = 0, view_height_ = 0;
    Rect window_bounds_;  // the program's window on the screen, as last given to Chromium
    float scale_ = 1.0f;
    std::vector<uint8_t> frame_;
    int frame_width_ = 0, frame_height_ = 0;
    // Frames received so far (UI thread).
    uint64_t frames_ = 0;
    // Whether the next frame answers SettleAfter's ask (UI thread): an answer that shows the
    // same pixels as the view ends the asking until the next new frame.
    bool settle_asked_ = false;
    // The pointer's last place and buttons (a drag starts there).
    MouseEvent last_mouse_;
    // The drag over the view now.
    DragData drag_data_;
    uint32_t drag_ops_ = 0;
    // The last key press was a chord of the browser's own: its character is not sent either.
    bool shortcut_down_ = false;
};

}  // namespace tav::browser::devtools
