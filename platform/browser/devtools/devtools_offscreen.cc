/*
 * Shows a Chromium page in the program's own window by driving it over the DevTools protocol:
 * screencast frames come in as PNG and go to the client's render handler as pixels, while key,
 * mouse and drag input goes the other way as Input commands. Start sets the page up once, and
 * WasResized gives it its size and starts the screencast, so nothing is shown until a size is
 * known. OnEvent unpacks protocol events and posts them to the UI thread. Delayed tasks hold weak
 * references and compare the frame counter, so one overtaken by a newer frame does nothing.
 */
#include "platform/browser/devtools/devtools_offscreen.h"

#include <png.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

#include "platform/browser/browser_keys.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_browser.h"
#include "platform/browser/devtools/select_lists.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"

namespace tav::browser::devtools {

// Reads the picture with libpng's simplified interface. Width and height are written only on
// success, but the pixel vector may already have been overwritten when this answers false.
bool DecodePngToBgra(const std::string& png, std::vector<uint8_t>* bgra, int* width, int* height) {
    // The simplified interface wants a zeroed struct with its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    // Frames are of a view; anything bigger than a large screen is not one.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        return false;
    }
    // PNG_IMAGE_SIZE works from the format, so the format is set first. At four bytes a pixel the
    // limit above allows at most 1 GiB.
    image.format = PNG_FORMAT_BGRA;
    bgra->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, bgra->data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The render handler takes premultiplied pixels.
    for (std::size_t i = 0; i + 3 < bgra->size(); i += 4) {
        const unsigned alpha = (*bgra)[i + 3];
        if (alpha == 255) continue;
        // Adding 127 rounds to the nearest value: a channel of 200 at alpha 128 gives 25727 / 255,
        // which is 100.
        for (int c = 0; c < 3; ++c)
            (*bgra)[i + c] = static_cast<uint8_t>(((*bgra)[i + c] * alpha + 127) / 255);
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return true;
}

// Control with Shift gives 10. The protocol's bit 4 (Meta) is never set, as none of the flags
// tested here stands for it.
int CdpModifiers(uint32_t flags) {
    int modifiers = 0;
    if (flags & kEventFlagAltDown) modifiers |= 1;
    if (flags & kEventFlagControlDown) modifiers |= 2;
    if (flags & kEventFlagShiftDown) modifiers |= 8;
    return modifiers;
}

namespace {

// How long a screencast may stay silent after its start or a load, and how often it is started
// again for that before it is left alone (a page that shows nothing new sends nothing).
constexpr std::chrono::milliseconds kFrameWatchDelay(1000);
constexpr int kFrameWatchTries = 3;
// How long the screencast stays silent after a frame before the page is asked for once more.
constexpr std::chrono::milliseconds kSettleDelay(400);

// The pressed buttons of event flags, as the protocol counts them (left 1, right 2, middle 4).
int CdpButtons(uint32_t flags) {
    // Left and middle held together give 5.
    int buttons = 0;
    if (flags & kEventFlagLeftMouseButton) buttons |= 1;
    if (flags & kEventFlagRightMouseButton) buttons |= 2;
    if (flags & kEventFlagMiddleMouseButton) buttons |= 4;
    return buttons;
}

const char* CdpButtonName(MouseButton button) {
    switch (button) {
        case MouseButton::kLeft:
            return "left";
        case MouseButton::kMiddle:
            return "middle";
        case MouseButton::kRight:
            return "right";
    }
    return "none";
}

// A move event names a single button, so when several are held left wins over right and right over
// middle; CdpButtons still reports them all.
const char* HeldButtonName(uint32_t flags) {
    if (flags & kEventFlagLeftMouseButton) return "left";
    if (flags & kEventFlagRightMouseButton) return "right";
    if (flags & kEventFlagMiddleMouseButton) return "middle";
    return "none";
}

}  // namespace

// Turns a Windows virtual key code into the DOM key name the protocol expects. Letters follow
// Shift alone, so 65 gives "a" or "A". A shifted digit, like a code not covered below, gives an
// empty name.
std::string KeyNameOf(int code, bool shift) {
    if (code >= 'A' && code <= 'Z')
        return std::string(1, static_cast<char>(shift ? code : code - 'A' + 'a'));
    if (code >= '0' && code <= '9' && !shift) return std::string(1, static_cast<char>(code));
    switch (code) {
        case 0x08:
            return "Backspace";
        case 0x09:
            return "Tab";
        case 0x0D:
            return "Enter";
        case 0x10:
            return "Shift";
        case 0x11:
            return "Control";
        case 0x12:
            return "Alt";
        case 0x1B:
            return "Escape";
        case 0x20:
            return " ";
        case 0x21:
            return "PageUp";
        case 0x22:
            return "PageDown";
        case 0x23:
            return "End";
        case 0x24:
            return "Home";
        case 0x25:
            return "ArrowLeft";
        case 0x26:
            return "ArrowUp";
        case 0x27:
            return "ArrowRight";
        case 0x28:
            return "ArrowDown";
        case 0x2D:
            return "Insert";
        case 0x2E:
            return "Delete";
        default:
            break;
    }
    // 0x70 is F1 and 0x87 is F24; 0x74 gives 4 + 1, so "F5".
    if (code >= 0x70 && code <= 0x87) return "F" + std::to_string(code - 0x70 + 1);
    return "";
}

// The counterpart of CdpDragDataJson. data has to be a JSON object, since FindMember asserts that.
// Array entries of the wrong kind are skipped, and of several items with the same type the last
// one wins.
DragData DragDataOfCdp(const rapidjson::Value& data) {
    DragData drag;
    auto items = data.FindMember("items");
    if (items != data.MemberEnd() && items->value.IsArray()) {
        for (const auto& item : items->value.GetArray()) {
            if (!item.IsObject()) continue;
            const std::string type = GetString(item, "mimeType");
            const std::string value = GetString(item, "data");
            if (type == "text/plain") {
                drag.fragment_text = value;
            } else if (type == "text/html") {
                drag.fragment_html = value;
                drag.fragment_base_url = GetString(item, "baseURL");
            } else if (type == "text/uri-list") {
                // A URI list has one address per line and a drag carries a single link, so the
                // text up to the first line break is taken; without a break, npos keeps the whole
                // value.
                drag.link_url = value.substr(0, value.find_first_of("\r\n"));
                drag.link_title = GetString(item, "title");
            }
        }
    }
    auto files = data.FindMember("files");
    if (files != data.MemberEnd() && files->value.IsArray()) {
        for (const auto& file : files->value.GetArray()) {
            if (!file.IsString()) continue;
            const std::string path = file.GetString();
            // The second field of a file entry is its bare name: "/tmp/a.txt" gives "a.txt".
            const std::size_t slash = path.rfind('/');
            drag.files.push_back(
                {path, slash == std::string::npos ? path : path.substr(slash + 1)});
        }
    }
    return drag;
}

// Writes the protocol's form of a drag. The items array is there even when it is empty, the files
// array only when there are files.
std::string CdpDragDataJson(const DragData& data, uint32_t operations) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("items");
    w.StartArray();
    auto item = [&w](const char* type, const std::string& value, const char* extra_key,
                     const std::string& extra) {
        w.StartObject();
        w.Key("mimeType");
        w.String(type);
        w.Key("data");
        // Passing the length keeps a value with embedded zero bytes whole.
        w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
        if (extra_key && !extra.empty()) {
            w.Key(extra_key);
            w.String(extra.c_str(), static_cast<rapidjson::SizeType>(extra.size()));
        }
        w.EndObject();
    };
    if (!data.fragment_text.empty()) item("text/plain", data.fragment_text, nullptr, "");
    if (!data.fragment_html.empty())
        item("text/html", data.fragment_html, "baseURL", data.fragment_base_url);
    if (data.IsLink()) item("text/uri-list", data.link_url, "title", data.link_title);
    w.EndArray();
    if (!data.files.empty()) {
        w.Key("files");
        w.StartArray();
        for (const auto& f : data.files)
            w.String(f.path.c_str(), static_cast<rapidjson::SizeType>(f.path.size()));
        w.EndArray();
    }
    w.Key("dragOperationsMask");
    // Keeping the low 16 bits sends an all-ones mask as 65535 instead of -1.
    w.Int(static_cast<int>(operations & 0xFFFF));
    w.EndObject();
    return buffer.GetString();
}

// The connection is a plain pointer and must outlive this object; the browser is held weakly, so
// this object does not prolong its life. The object has to be owned by a shared_ptr before Start
// is called, because tasks and callbacks reach it through weak_from_this and would otherwise find
// nothing.
DevtoolsOffscreen::DevtoolsOffscreen(CdpConnection* connection,
                                     std::weak_ptr<DevtoolsBrowser> browser, std::string session_id)
    : connection_(connection), browser_(std::move(browser)), session_id_(std::move(session_id)) {}

// Null covers every reason not to call the client: the browser is gone or no longer valid, this
// object is stopped, or there is no client or handler. out is filled only when a handler is
// returned.
RenderHandler* DevtoolsOffscreen::Handler(BrowserPtr* out) const {
    auto browser = browser_.lock();
    if (!browser || stopped_ || !browser->IsValid()) return nullptr;
    auto client = browser->client();
    RenderHandler* handler = client ? client->GetRenderHandler() : nullptr;
    if (handler && out) *out = browser;
    return handler;
}

// Sends without looking at the reply. After a stop or on a closed connection the command is
// silently dropped, so callers need no check of their own.
void DevtoolsOffscreen::Send(const std::string& method, const std::string& params) {
    if (!stopped_ && connection_ && !connection_->closed())
        connection_->Send(method, params, session_id_);
}

// Calls after the first do nothing. WasResized comes last, so the screencast is asked for after
// the page has been set up; if the view has no size yet, a later WasResized starts it instead.
void DevtoolsOffscreen::Start() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (started_) return;
    started_ = true;
    // The page acts as focused, as a window with the input focus would be.
    Send("Emulation.setFocusEmulationEnabled", JsonObject().Add("enabled", true).Text());
    // Chromium then reports a drag begun in the page as Input.dragIntercepted, which OnEvent picks
    // up, instead of running the drag itself.
    Send("Input.setInterceptDrags", JsonObject().Add("enabled", true).Text());
    // Select lists of the page's own making, in every document from now on and in this one.
    Send("Page.addScriptToEvaluateOnNewDocument",
         JsonObject().Add("source", SelectListScriptSource()).Text());
    Send("Runtime.evaluate", JsonObject().Add("expression", SelectListScriptSource()).Text());
    WasResized();
}

// Reads the view's size and scale from the handler and applies them to the page. Without a
// handler, or with an empty view, nothing is changed and the next call tries again.
void DevtoolsOffscreen::WasResized() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    BrowserPtr browser;
    RenderHandler* handler = Handler(&browser);
    if (!handler) return;
    Rect view;
    if (!handler->GetViewRect(browser, &view) || view.width <= 0 || view.height <= 0) return;
    // Done before the comparison below, because a window can move while its view keeps the same
    // size.
    FollowWindow(handler, browser);
    ScreenInfo info;
    if (!handler->GetScreenInfo(browser, &info)) info = ScreenInfo{};
    if (info.device_scale_factor <= 0) info.device_scale_factor = 1.0f;
    // screencasting_ is part of the test so that an unchanged size still goes through when no
    // screencast is running.
    if (view.width == view_width_ && view.height == view_height_ &&
        info.device_scale_factor == scale_ && screencasting_)
        return;
    view_width_ = view.width;
    view_height_ = view.height;
    scale_ = info.device_scale_factor;
    // The view's size goes out unscaled, with the scale as a factor of its own; a screen size the
    // handler did not give is replaced by the view's.
    Send("Emulation.setDeviceMetricsOverride",
         JsonObject()
             .Add("width", view_width_)
             .Add("height", view_height_)
             .Add("deviceScaleFactor", static_cast<double>(scale_))
             .Add("mobile", false)
             .Add("screenWidth", info.width > 0 ? info.width : view_width_)
             .Add("screenHeight", info.height > 0 ? info.height : view_height_)
             .Text());
    // A hidden view takes its new size but stays silent; WasHidden starts the screencast once it
    // is shown.
    if (!hidden_) StartScreencast(kFrameWatchTries);
}

void DevtoolsOffscreen::FollowWindow(RenderHandler* handler, const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    Rect window;
    if (!handler->GetRootScreenRect(browser, &window) || window.width <= 0 || window.height <= 0 ||
        window == window_bounds_ || !connection_ || stopped_)
        return;
    // Noted before any reply arrives, so that repeated calls with the same bounds do not send the
    // two commands again.
    window_bounds_ = window;
    // The page reads its window's place and outer size (screenX, screenY, outerWidth,
    // outerHeight) from Chromium's own window, which off-screen nobody sees: it is kept where
    // the program's window is and as large.
    std::weak_ptr<DevtoolsOffscreen> weak = weak_from_this();
    // Bounds are set by window id, which has to be asked for first. The reply may come after this
    // object is gone, so the callback holds a weak reference and its own copy of the rectangle.
    connection_->Send("Browser.getWindowForTarget", "", session_id_,
                      [weak, window](const CdpMessage& reply) {
                          auto self = weak.lock();
                          if (!self || !reply.ok()) return;
                          self->Send("Browser.setWindowBounds",
                                     WindowBoundsParams(GetInt(*reply.value, "windowId"), window.x,
                                                        window.y, window.width, window.height));
                      });
}

// Also restarts a screencast that is already running. watch_tries is how many further restarts are
// allowed if no frame comes; 0 sets no watch.
void DevtoolsOffscreen::StartScreencast(int watch_tries) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // A new size needs a new screencast (its frames are capped at the old one).
    if (screencasting_) Send("Page.stopScreencast", "");
    screencasting_ = true;
    // The caps are in device pixels: an 800 by 600 view at scale 1.5 asks for frames of up to 1200
    // by 900.
    Send("Page.startScreencast", JsonObject()
                                     .Add("format", "png")
                                     .Add("maxWidth", static_cast<int>(view_width_ * scale_))
                                     .Add("maxHeight", static_cast<int>(view_height_ * scale_))
                                     .Add("everyNthFrame", 1)
                                     .Text());
    WatchForFrames(watch_tries);
}

// Restarts a screencast that delivers nothing. With 3 tries and no frame at all, restarts follow
// after about 1, 2 and 3 seconds with 2, 1 and 0 tries left, and the 0 ends the chain.
void DevtoolsOffscreen::WatchForFrames(int tries_left) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (tries_left <= 0) return;
    std::weak_ptr<DevtoolsOffscreen> weak = weak_from_this();
    const uint64_t seen = frames_;
    PostDelayedTask(
        ThreadId::kUI,
        [weak, seen, tries_left] {
            auto self = weak.lock();
            // A changed counter means that a frame has come since the snapshot, and a hidden view
            // has no screencast to restart.
            if (!self || self->stopped_ || !self->screencasting_ || self->frames_ != seen) return;
            self->StartScreencast(tries_left - 1);
        },
        kFrameWatchDelay);
}

// frame is the counter's value for the frame just taken. Each newer frame that is kept brings its
// own call, so in a burst only the last one lives to see its delay out and restart the screencast.
void DevtoolsOffscreen::SettleAfter(uint64_t frame) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    std::weak_ptr<DevtoolsOffscreen> weak = weak_from_this();
    PostDelayedTask(
        ThreadId::kUI,
        [weak, frame] {
            auto self = weak.lock();
            if (!self || self->stopped_ || !self->screencasting_ || self->hidden_ ||
                self->frames_ != frame)
                return;
            // A new screencast starts with the page as it is now.
            self->settle_asked_ = true;
            // With 0 tries, this restart is not repeated if it brings no frame.
            self->StartScreencast(0);
        },
        kSettleDelay);
}

// Clearing screencasting_ when hiding also disarms the watch and settle tasks that come due while
// the view is hidden.
void DevtoolsOffscreen::WasHidden(bool hidden) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (hidden == hidden_) return;
    hidden_ = hidden;
    if (hidden) {
        if (screencasting_) Send("Page.stopScreencast", "");
        screencasting_ = false;
    } else if (view_width_ > 0) {
        // Reached only when a size has been applied before; with a width of 0 the start is left to
        // WasResized.
        StartScreencast(kFrameWatchTries);
    }
}

// Does not touch the object's state itself: it copies the needed fields out of the event and posts
// the work to the UI thread, in tasks that do nothing once the object is gone.
void DevtoolsOffscreen::OnEvent(const CdpMessage& event) {
    std::weak_ptr<DevtoolsOffscreen> weak = weak_from_this();
    if (event.method == "Page.screencastFrame") {
        std::string data = GetString(*event.value, "data");
        // This sessionId numbers the frame for its acknowledgement and has nothing to do with
        // session_id_.
        const int64_t frame_session = GetInt(*event.value, "sessionId");
        PostTask(ThreadId::kUI, [weak, data = std::move(data), frame_session] {
            if (auto self = weak.lock()) self->OnFrame(data, frame_session);
        });
    } else if (event.method == "Page.loadEventFired") {
        // A document whose creation overtook the script's addition gets it now.
        PostTask(ThreadId::kUI, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The script can therefore be evaluated twice in one document, and has to bear that.
            self->Send("Runtime.evaluate",
                       JsonObject().Add("expression", SelectListScriptSource()).Text());
            // The loaded document is drawn even if the screencast stalled on the one before.
            if (self->screencasting_) self->WatchForFrames(kFrameWatchTries);
        });
    } else if (event.method == "Input.dragIntercepted") {
        const rapidjson::Value* data = GetObject(*event.value, "data");
        // An event without drag data is dropped, since there would be nothing to hand to the
        // client.
        if (!data) return;
        DragData drag = DragDataOfCdp(*data);
        const uint32_t operations = static_cast<uint32_t>(GetInt(*data, "dragOperationsMask"));
        PostTask(ThreadId::kUI, [weak, drag = std::move(drag), operations] {
            if (auto self = weak.lock()) self->OnDragIntercepted(drag, operations);
        });
    }
}

// Takes one frame through acknowledgement, decoding, comparison and painting. The counter moves
// first, so even a frame that cannot be decoded ends the watches and settle tasks of earlier ones.
void DevtoolsOffscreen::OnFrame(const std::string& data, int64_t frame_session) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    ++frames_;
    // The next frame comes once this one is acknowledged, so frames never pile up.
    Send("Page.screencastFrameAck", JsonObject().Add("sessionId", frame_session).Text());
    // The flag counts for one frame only, the first to come after a settling restart; later frames
    // are treated as changes of the page.
    const bool answer = settle_asked_;
    settle_asked_ = false;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    // A frame that fails to decode leaves the last good one in place. It has already been
    // acknowledged, so the next one can still come.
    if (!DecodePngToBgra(Base64Decode(data), &pixels, &width, &height)) return;
    // The page as it was: nothing was dropped, and nothing more is asked until it changes.
    if (answer && width == frame_width_ && height == frame_height_ && pixels == frame_) return;
    // Without the comparison above this would never end on a still page: each restart brings a
    // frame, and that frame would ask for another restart 400 ms later.
    SettleAfter(frames_);
    // The pixels are kept for the comparison with a later frame and so that Invalidate can paint
    // them again without a new one.
    frame_ = std::move(pixels);
    frame_width_ = width;
    frame_height_ = height;
    Invalidate(PaintElementType::kView);
}

// Paints the last kept frame again, without asking Chromium for anything; before the first frame
// it does nothing.
void DevtoolsOffscreen::Invalidate(PaintElementType type) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The protocol shows no popup layer of its own: open lists are part of the view's frames.
    if (type != PaintElementType::kView || frame_.empty()) return;
    BrowserPtr browser;
    RenderHandler* handler = Handler(&browser);
    if (!handler) return;
    // The protocol does not say what changed: the whole view is dirty.
    const std::vector<Rect> dirty{Rect{0, 0, frame_width_, frame_height_}};
    // The handler gets a pointer into frame_, which the next frame replaces, so pixels needed
    // after the call have to be copied. The size is the frame's own and can lag behind the view's
    // just after a resize.
    handler->OnPaint(browser, PaintElementType::kView, dirty, frame_.data(), frame_width_,
                     frame_height_);
}

// Sorts keys between the page and the browser. Keys for the page become Input commands; chords of
// the browser go to the client instead, and shortcut_down_ ties a chord's press to the character
// event that follows it.
void DevtoolsOffscreen::SendKeyEvent(const OsrKeyEvent& event) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const bool shift = (event.modifiers & kEventFlagShiftDown) != 0;
    const bool ctrl = (event.modifiers & kEventFlagControlDown) != 0;
    const bool alt = (event.modifiers & kEventFlagAltDown) != 0;
    // The browser's own chords never reach Chromium (nor the character they type); the
    // keyboard filter of the client sees them instead.
    // Alt itself neither: every chord with it is the browser's, and a press and release of Alt
    // with nothing between (the chord's key never came) is the browser's menu key.
    constexpr int kAltKey = 0x12;
    if (event.windows_key_code == kAltKey && event.type != OsrKeyEvent::Type::kChar) return;
    if (event.type == OsrKeyEvent::Type::kChar) {
        if (shortcut_down_) return;
    } else if (IsBrowserShortcut(event.windows_key_code, ctrl, shift, alt)) {
        // Set by the chord's press and cleared by its release; character events that arrive in
        // between are swallowed above.
        shortcut_down_ = event.type != OsrKeyEvent::Type::kKeyUp;
        auto browser = browser_.lock();
        auto client = browser && !stopped_ ? browser->client() : nullptr;
        // Without a client the chord is still kept from the page.
        if (!client) return;
        KeyEventInfo key;
        key.type = event.type == OsrKeyEvent::Type::kKeyUp ? KeyEventInfo::Type::kUp
                                                           : KeyEventInfo::Type::kRawDown;
        key.key_code = event.windows_key_code;
        key.ctrl = ctrl;
        key.shift = shift;
        key.alt = alt;
        client->OnPageKeyEvent(browser, key);
        return;
    } else {
        // Any other key shows that the chord is over, even if its release never arrived here, so
        // typing is not left blocked.
        shortcut_down_ = false;
    }
    JsonObject params;
    params.Add("modifiers", CdpModifiers(event.modifiers));
    switch (event.type) {
        case OsrKeyEvent::Type::kChar:
            params.Add("type", "char").Add("text", event.text).Add("unmodifiedText", event.text);
            break;
        case OsrKeyEvent::Type::kKeyUp:
        case OsrKeyEvent::Type::kRawKeyDown:
        case OsrKeyEvent::Type::kKeyDown:
            // A rawKeyDown types nothing by itself. The text comes with the separate kChar event,
            // so a down event that carried text as well would enter it twice.
            params.Add("type", event.type == OsrKeyEvent::Type::kKeyUp ? "keyUp" : "rawKeyDown")
                .Add("windowsVirtualKeyCode", event.windows_key_code)
                .Add("nativeVirtualKeyCode", event.native_key_code)
                .Add("key", KeyNameOf(event.windows_key_code, shift))
                .Add("isSystemKey", event.is_system_key);
            break;
    }
    Send("Input.dispatchKeyEvent", params.Text());
}

// The result does not depend on whether the event's flags already count the button that changes:
// it is added on a press and removed on a release. Pressing left while right is held gives 2 | 1 =
// 3, and releasing left again gives 3 & ~1 = 2.
void DevtoolsOffscreen::SendMouseClickEvent(const MouseEvent& event, MouseButton button,
                                            bool mouse_up, int click_count) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Kept for OnDragIntercepted and DragTargetDragLeave, which are given no position of their
    // own.
    last_mouse_ = event;
    int buttons = CdpButtons(event.modifiers);
    const int own = button == MouseButton::kLeft ? 1 : button == MouseButton::kRight ? 2 : 4;
    buttons = mouse_up ? (buttons & ~own) : (buttons | own);
    Send("Input.dispatchMouseEvent", JsonObject()
                                         .Add("type", mouse_up ? "mouseReleased" : "mousePressed")
                                         .Add("x", event.x)
                                         .Add("y", event.y)
                                         .Add("button", CdpButtonName(button))
                                         .Add("buttons", buttons)
                                         .Add("clickCount", click_count)
                                         .Add("modifiers", CdpModifiers(event.modifiers))
                                         .Text());
}

void DevtoolsOffscreen::SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The event is stored as it came, not with the -1 position that is sent when the pointer
    // leaves.
    last_mouse_ = event;
    // A pointer that left is moved off the view, so the page's hover ends.
    const int x = mouse_leave ? -1 : event.x;
    const int y = mouse_leave ? -1 : event.y;
    Send("Input.dispatchMouseEvent", JsonObject()
                                         .Add("type", "mouseMoved")
                                         .Add("x", x)
                                         .Add("y", y)
                                         .Add("button", HeldButtonName(event.modifiers))
                                         .Add("buttons", CdpButtons(event.modifiers))
                                         .Add("modifiers", CdpModifiers(event.modifiers))
                                         .Text());
}

// A delta_y of 120 goes out as deltaY -120, which scrolls up. Unlike clicks and moves, a wheel
// event does not update last_mouse_.
void DevtoolsOffscreen::SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Wheel deltas count up and left as positive; the protocol's scroll down and right.
    Send("Input.dispatchMouseEvent", JsonObject()
                                         .Add("type", "mouseWheel")
                                         .Add("x", event.x)
                                         .Add("y", event.y)
                                         .Add("deltaX", -delta_x)
                                         .Add("deltaY", -delta_y)
                                         .Add("modifiers", CdpModifiers(event.modifiers))
                                         .Text());
}

// Start switches this emulation on, so the page counts as focused until this is called with false.
void DevtoolsOffscreen::SendFocusEvent(bool focus) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    Send("Emulation.setFocusEmulationEnabled", JsonObject().Add("enabled", focus).Text());
}

// Hands a drag that began in the page to the client, starting at the last mouse position seen.
// Without a handler nothing further happens with it.
void DevtoolsOffscreen::OnDragIntercepted(const DragData& data, uint32_t operations) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    BrowserPtr browser;
    RenderHandler* handler = Handler(&browser);
    if (!handler) return;
    handler->StartDragging(browser, data, operations, last_mouse_.x, last_mouse_.y);
}

// Each drag event carries the whole data again, built from what DragTargetDragEnter stored and the
// operations last allowed. Raw puts the finished JSON in as an object, where Add would make it a
// quoted string.
void DevtoolsOffscreen::DispatchDrag(const char* type, const MouseEvent& event) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    Send("Input.dispatchDragEvent", JsonObject()
                                        .Add("type", type)
                                        .Add("x", event.x)
                                        .Add("y", event.y)
                                        .Raw("data", CdpDragDataJson(drag_data_, drag_ops_))
                                        .Add("modifiers", CdpModifiers(event.modifiers))
                                        .Text());
}

// Has to come first in a drag, because the over, leave and drop events take their data from what
// is stored here.
void DevtoolsOffscreen::DragTargetDragEnter(const DragData& drag_data, const MouseEvent& event,
                                            uint32_t allowed_ops) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    drag_data_ = drag_data;
    drag_ops_ = allowed_ops;
    DispatchDrag("dragEnter", event);
}

void DevtoolsOffscreen::DragTargetDragOver(const MouseEvent& event, uint32_t allowed_ops) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    drag_ops_ = allowed_ops;
    DispatchDrag("dragOver", event);
    // The protocol does not answer which operation the page takes: the first allowed one in
    // the usual order of preference.
    BrowserPtr browser;
    if (RenderHandler* handler = Handler(&browser)) {
        // With copy and move both allowed the cursor shows copy; with none of the three allowed it
        // shows no operation.
        const uint32_t op = (allowed_ops & kDragOperationCopy)   ? kDragOperationCopy
                            : (allowed_ops & kDragOperationMove) ? kDragOperationMove
                            : (allowed_ops & kDragOperationLink) ? kDragOperationLink
                                                                 : kDragOperationNone;
        handler->UpdateDragCursor(browser, op);
    }
}

// Uses the position of the last click or move, which drag events do not update. The stored data
// stays until the next enter or drop.
void DevtoolsOffscreen::DragTargetDragLeave() { DispatchDrag("dragCancel", last_mouse_); }

void DevtoolsOffscreen::DragTargetDrop(const MouseEvent& event) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    DispatchDrag("drop", event);
    // Cleared only after the event is out, because DispatchDrag builds its data from this field.
    drag_data_ = DragData();
}

}  // namespace tav::browser::devtools
