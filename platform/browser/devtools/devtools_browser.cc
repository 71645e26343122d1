/*
 * Keeps the program's side of one browser target reached over the DevTools protocol: its frames,
 * its client and, if it has one, the window around it. Window requests become blocking protocol
 * calls addressed by target id, while closing and measuring the screen go through the page's
 * session. Frames hold the browser weakly and hand their messages to the platform, which carries
 * them to the browser or the renderer side. The browser owns its frames in a map by protocol id
 * until Invalidate empties it; after that no frame can be added and the client reads as null.
 */
#include "platform/browser/devtools/devtools_browser.h"

#include <rapidjson/document.h>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_offscreen.h"
#include "platform/browser/devtools/devtools_platform.h"

namespace tav::browser::devtools {

namespace {
// Limit for one call, not for a whole operation: SetBoundsImpl makes up to four in a row (window
// id, window id again, state, bounds), so it can block for about 12 seconds.
constexpr std::chrono::milliseconds kWindowCallLimit{3000};
}

// ---- DevtoolsFrame ----

DevtoolsFrame::DevtoolsFrame(DevtoolsPlatform* platform, std::weak_ptr<DevtoolsBrowser> browser,
                             int64_t id, std::string cdp_id, bool is_main)
    : platform_(platform),
      browser_(std::move(browser)),
      id_(id),
      cdp_id_(std::move(cdp_id)),
      is_main_(is_main) {}

// url_mutex_ guards the name as well as the address; the getters return copies taken under it.
void DevtoolsFrame::SetURL(const std::string& url) {
    std::lock_guard<std::mutex> lock(url_mutex_);
    url_ = url;
}

std::string DevtoolsFrame::GetURLImpl() const {
    std::lock_guard<std::mutex> lock(url_mutex_);
    return url_;
}

void DevtoolsFrame::SetName(const std::string& name) {
    std::lock_guard<std::mutex> lock(url_mutex_);
    name_ = name;
}

std::string DevtoolsFrame::GetNameImpl() const {
    std::lock_guard<std::mutex> lock(url_mutex_);
    return name_;
}

BrowserPtr DevtoolsFrame::GetBrowserImpl() const { return browser_.lock(); }

// The locked pointer keeps the browser alive for the whole call. Once the browser is gone the
// message is dropped and the answer is still true, so false can come only from the renderer road.
bool DevtoolsFrame::SendProcessMessageImpl(ProcessId target, ProcessMessagePtr message) {
    auto browser = browser_.lock();
    if (!browser) return true;
    if (target == ProcessId::kBrowser) {
        platform_->SendToBrowserProcess(browser, shared_from_this(), std::move(message));
        return true;
    }
    return platform_->SendToRenderer(browser, shared_from_this(), std::move(message));
}

// ---- DevtoolsHostWindow ----

int64_t DevtoolsHostWindow::WindowId() const {
    // Asked anew on each call, nothing is cached. 0 stands for no window: no connection, or a
    // failed reply.
    CdpConnection* cdp = platform_->connection();
    if (!cdp) return 0;
    CdpMessage reply =
        cdp->SendAndWait("Browser.getWindowForTarget",
                         JsonObject().Add("targetId", target_id_).Text(), "", kWindowCallLimit);
    return reply.ok() ? GetInt(*reply.value, "windowId") : 0;
}

void DevtoolsHostWindow::SetWindowState(const char* state) {
    CdpConnection* cdp = platform_->connection();
    int64_t window = WindowId();
    if (!cdp || window == 0) return;
    // Raw puts the inner object in as JSON rather than as a quoted string, giving for window 7
    // {"windowId":7,"bounds":{"windowState":"minimized"}}.
    cdp->SendAndWait("Browser.setWindowBounds",
                     JsonObject()
                         .Add("windowId", window)
                         .Raw("bounds", JsonObject().Add("windowState", state).Text())
                         .Text(),
                     "", kWindowCallLimit);
}

// The protocol has no hidden window state, so hiding minimises, and GetShowStateImpl then reports
// kMinimize for a hidden window too.
void DevtoolsHostWindow::ShowImpl(ShowCommand command) {
    switch (command) {
        case ShowCommand::kMinimize:
        case ShowCommand::kHide:
            SetWindowState("minimized");
            break;
        case ShowCommand::kMaximize:
            SetWindowState("maximized");
            break;
        case ShowCommand::kNormal:
        case ShowCommand::kRestore:
            SetWindowState("normal");
            break;
    }
}

// Fullscreen counts as maximised. kNormal is also the answer when there is no connection, the call
// fails or the state is missing, so it does not prove that the window is normal.
ShowCommand DevtoolsHostWindow::GetShowStateImpl() const {
    CdpConnection* cdp = platform_->connection();
    if (!cdp) return ShowCommand::kNormal;
    CdpMessage reply =
        cdp->SendAndWait("Browser.getWindowForTarget",
                         JsonObject().Add("targetId", target_id_).Text(), "", kWindowCallLimit);
    const rapidjson::Value* bounds = reply.ok() ? GetObject(*reply.value, "bounds") : nullptr;
    std::string state = bounds ? GetString(*bounds, "windowState", "normal") : "normal";
    if (state == "minimized") return ShowCommand::kMinimize;
    if (state == "maximized" || state == "fullscreen") return ShowCommand::kMaximize;
    return ShowCommand::kNormal;
}

// Without a connection or a good reply the result is a default-constructed Rect.
Rect DevtoolsHostWindow::GetBoundsImpl() const {
    CdpConnection* cdp = platform_->connection();
    Rect rect;
    if (!cdp) return rect;
    CdpMessage reply =
        cdp->SendAndWait("Browser.getWindowForTarget",
                         JsonObject().Add("targetId", target_id_).Text(), "", kWindowCallLimit);
    if (const rapidjson::Value* b = reply.ok() ? GetObject(*reply.value, "bounds") : nullptr) {
        rect.x = static_cast<int>(GetInt(*b, "left"));
        rect.y = static_cast<int>(GetInt(*b, "top"));
        rect.width = static_cast<int>(GetInt(*b, "width"));
        rect.height = static_cast<int>(GetInt(*b, "height"));
    }
    return rect;
}

void DevtoolsHostWindow::SetBoundsImpl(const Rect& r) {
    CdpConnection* cdp = platform_->connection();
    int64_t window = WindowId();
    if (!cdp || window == 0) return;
    // Bounds apply only to a window in the normal state.
    SetWindowState("normal");
    cdp->SendAndWait("Browser.setWindowBounds",
                     WindowBoundsParams(window, r.x, r.y, r.width, r.height), "", kWindowCallLimit);
}

std::vector<int> DevtoolsHostWindow::ScreenMetrics() const {
    CdpConnection* cdp = platform_->connection();
    // Two rectangles as x, y, width, height: entries 0 to 3 are the screen, 4 to 7 the work area.
    // These values are the fallback, a 1920 by 1080 screen with 40 pixels of its height taken.
    std::vector<int> m{0, 0, 1920, 1080, 0, 0, 1920, 1040};
    if (!cdp) return m;
    // Evaluated in the page, hence the session id that the window calls leave empty. returnByValue
    // makes the array itself come back instead of a handle to it; "||0" covers a page where
    // availLeft or availTop is undefined.
    CdpMessage reply = cdp->SendAndWait(
        "Runtime.evaluate",
        JsonObject()
            .Add("expression",
                 "[0,0,screen.width,screen.height,screen.availLeft||0,screen.availTop||0,"
                 "screen.availWidth,screen.availHeight]")
            .Add("returnByValue", true)
            .Text(),
        session_id_, kWindowCallLimit);
    const rapidjson::Value* result = reply.ok() ? GetObject(*reply.value, "result") : nullptr;
    if (!result) return m;
    auto value = result->FindMember("value");
    // A script that threw or gave another shape leaves the whole fallback in place.
    if (value == result->MemberEnd() || !value->value.IsArray() || value->value.Size() != 8)
        return m;
    // An entry that is not a number keeps its own fallback; fractions are cut, so 1706.67 becomes
    // 1706.
    for (rapidjson::SizeType i = 0; i < 8; ++i)
        if (value->value[i].IsNumber()) m[i] = static_cast<int>(value->value[i].GetDouble());
    return m;
}

Rect DevtoolsHostWindow::GetScreenImpl() const {
    auto m = ScreenMetrics();
    return Rect{m[0], m[1], m[2], m[3]};
}

Rect DevtoolsHostWindow::GetWorkAreaImpl() const {
    auto m = ScreenMetrics();
    return Rect{m[4], m[5], m[6], m[7]};
}

// Waits for no reply, so the page may still be open on return.
void DevtoolsHostWindow::RequestCloseImpl() {
    // As the user's close: the page's unload handlers run.
    if (CdpConnection* cdp = platform_->connection()) cdp->Send("Page.close", "", session_id_);
}

// ---- DevtoolsBrowser ----

DevtoolsBrowser::DevtoolsBrowser(DevtoolsPlatform* platform, int id, std::string target_id,
                                 std::string session_id, bool with_host)
    : platform_(platform),
      id_(id),
      target_id_(std::move(target_id)),
      session_id_(std::move(session_id)) {
    // Built from the members, because the parameters were moved from above.
    if (with_host) host_ = std::make_unique<DevtoolsHostWindow>(platform_, target_id_, session_id_);
}

std::shared_ptr<BrowserClient> DevtoolsBrowser::client() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valid_ ? client_ : nullptr;
}

// A client set after Invalidate is stored, but client() keeps returning null.
void DevtoolsBrowser::set_client(std::shared_ptr<BrowserClient> client) {
    std::lock_guard<std::mutex> lock(mutex_);
    client_ = std::move(client);
}

DevtoolsFramePtr DevtoolsBrowser::FindFrame(const std::string& cdp_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = frames_.find(cdp_id);
    return it == frames_.end() ? nullptr : it->second;
}

DevtoolsFramePtr DevtoolsBrowser::FindFrameById(int64_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, frame] : frames_)
        if (frame->GetIdentifier() == id) return frame;
    return nullptr;
}

// For a known id the existing frame comes back and is_main is ignored. Null once the browser is
// invalid, so a late frame event cannot refill the map.
DevtoolsFramePtr DevtoolsBrowser::GetOrAddFrame(const std::string& cdp_id, bool is_main) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return nullptr;
    auto it = frames_.find(cdp_id);
    if (it != frames_.end()) return it->second;
    // Shared by all browsers, so a number names one frame in the whole process: if one browser's
    // frame took 1, the next browser's first gets 2 or higher.
    static std::atomic<int64_t> next_id{1};
    // weak_from_this works only while a shared_ptr owns the browser; the frame's pointer is weak
    // because the browser owns the frame, and a strong one would keep both alive.
    auto frame =
        std::make_shared<DevtoolsFrame>(platform_, weak_from_this(), next_id++, cdp_id, is_main);
    frames_[cdp_id] = frame;
    // A former main frame stays in the map, and from here on RemoveFrame accepts it.
    if (is_main) main_frame_ = frame;
    return frame;
}

DevtoolsFramePtr DevtoolsBrowser::RemoveFrame(const std::string& cdp_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = frames_.find(cdp_id);
    // The current main frame is never removed here; null therefore means either unknown or main.
    if (it == frames_.end() || it->second == main_frame_) return nullptr;
    auto frame = it->second;
    frames_.erase(it);
    frame->Invalidate();
    return frame;
}

std::vector<DevtoolsFramePtr> DevtoolsBrowser::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DevtoolsFramePtr> frames;
    for (const auto& [key, frame] : frames_) frames.push_back(frame);
    return frames;
}

// Returns the dropped frames so that the caller can still tell of them; a second call returns
// none. The frames' Invalidate and the offscreen Stop run with mutex_ held, and it is not
// recursive, so neither may call back into a method here that locks it.
std::vector<DevtoolsFramePtr> DevtoolsBrowser::Invalidate() {
    std::lock_guard<std::mutex> lock(mutex_);
    valid_ = false;
    std::vector<DevtoolsFramePtr> frames;
    for (auto& [key, frame] : frames_) {
        frame->Invalidate();
        frames.push_back(frame);
    }
    frames_.clear();
    main_frame_ = nullptr;
    client_ = nullptr;
    // Kept (callers may hold it for a moment), but it sends nothing any more.
    if (offscreen_) offscreen_->Stop();
    return frames;
}

void DevtoolsBrowser::SetOffscreen(std::shared_ptr<DevtoolsOffscreen> offscreen) {
    std::lock_guard<std::mutex> lock(mutex_);
    offscreen_ = std::move(offscreen);
}

std::shared_ptr<DevtoolsOffscreen> DevtoolsBrowser::offscreen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return offscreen_;
}

// Null after Invalidate, although offscreen() still returns the object. The raw pointer owns
// nothing: it holds only until offscreen_ is replaced or the browser destroyed.
BrowserHost* DevtoolsBrowser::GetOffscreenHostImpl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valid_ ? offscreen_.get() : nullptr;
}

FramePtr DevtoolsBrowser::GetMainFrameImpl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return main_frame_;
}

std::vector<int64_t> DevtoolsBrowser::GetFrameIdentifiersImpl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int64_t> ids;
    for (const auto& [key, frame] : frames_) ids.push_back(frame->GetIdentifier());
    return ids;
}

}  // namespace tav::browser::devtools

namespace tav::browser::devtools {

// An override goes before the browser's own window. Null when invalid, or when there is no
// override and the browser was made without a host.
HostWindow* DevtoolsBrowser::GetHostImpl() const {
    if (!valid_) return nullptr;
    if (HostWindow* host = host_override_) return host;
    return host_.get();
}

}  // namespace tav::browser::devtools
