#pragma once
// Browsers, frames and the host window, as both processes see them. Public methods are
// non-virtual and forward to the backend's *Impl hooks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/offscreen.h"
#include "platform/browser/thread_check.h"
#include "platform/browser/values.h"

namespace tav::browser {

class Browser;
class Frame;
class HostWindow;
using BrowserPtr = std::shared_ptr<Browser>;
using FramePtr = std::shared_ptr<Frame>;

class Frame {
  public:
    virtual ~Frame() = default;

    int64_t GetIdentifier() const { return GetIdentifierImpl(); }
    bool IsMain() const { return IsMainImpl(); }
    // The URL of the document the frame shows now.
    std::string GetURL() const { return GetURLImpl(); }
    // The frame's name (its element's name attribute); "" for the main frame or when unknown.
    std::string GetName() const { return GetNameImpl(); }
    BrowserPtr GetBrowser() const { return GetBrowserImpl(); }
    // False once the frame has been removed from its browser.
    bool IsValid() const { return IsValidImpl(); }
    // Sends a copy of the message to the other process. From the renderer the message goes
    // to the browser process as coming from this frame; from the browser it goes to the
    // renderer that shows the frame. Any thread. False when the message is not sent because it
    // is larger than the connection between the processes carries: its sender then answers
    // what waits for it otherwise (nothing else would).
    bool SendProcessMessage(ProcessId target, const ProcessMessagePtr& message) {
        return message && SendProcessMessageImpl(target, message->Copy());
    }
    // Renderer side: sends a copy of the message to the browser process as coming from this
    // frame and waits, bounded, for the browser's answer. False when the renderer shares the
    // browser process (its caller then does the work itself); true otherwise, with *reply the
    // answer or nullptr when none came (no client took it, the browser refused it, the time
    // ran out or the browser process went away). Renderer thread.
    bool SendSyncProcessMessage(const ProcessMessagePtr& message, ProcessMessagePtr* reply) {
        TAV_DCHECK_CURRENTLY_ON(kRenderer);
        if (reply) *reply = nullptr;
        return message && SendSyncProcessMessageImpl(message->Copy(), reply);
    }

  protected:
    virtual int64_t GetIdentifierImpl() const = 0;
    virtual bool IsMainImpl() const = 0;
    virtual std::string GetURLImpl() const = 0;
    virtual std::string GetNameImpl() const { return ""; }
    virtual BrowserPtr GetBrowserImpl() const = 0;
    virtual bool IsValidImpl() const = 0;
    virtual bool SendProcessMessageImpl(ProcessId target, ProcessMessagePtr message) = 0;
    virtual bool SendSyncProcessMessageImpl(ProcessMessagePtr message, ProcessMessagePtr* reply) {
        (void)message, (void)reply;
        return false;
    }
};

class Browser {
  public:
    virtual ~Browser() = default;

    int GetIdentifier() const { return GetIdentifierImpl(); }
    FramePtr GetMainFrame() const { return GetMainFrameImpl(); }
    // The frame with that identifier, or nullptr when the browser has none (any more).
    FramePtr GetFrame(int64_t identifier) const { return GetFrameImpl(identifier); }
    std::vector<int64_t> GetFrameIdentifiers() const { return GetFrameIdentifiersImpl(); }
    // The window that hosts the browser in the browser process; nullptr when it has none
    // (renderer side, headless runs, or after the window is gone).
    HostWindow* GetHost() const { return GetHostImpl(); }
    bool IsValid() const { return IsValidImpl(); }
    bool IsSame(const BrowserPtr& other) const {
        return other && other->GetIdentifier() == GetIdentifier();
    }
    // The input side of an off-screen browser; nullptr for a browser with a window of its own.
    BrowserHost* GetOffscreenHost() const { return GetOffscreenHostImpl(); }

  protected:
    virtual int GetIdentifierImpl() const = 0;
    virtual FramePtr GetMainFrameImpl() const = 0;
    virtual FramePtr GetFrameImpl(int64_t identifier) const = 0;
    virtual std::vector<int64_t> GetFrameIdentifiersImpl() const = 0;
    virtual HostWindow* GetHostImpl() const = 0;
    virtual bool IsValidImpl() const = 0;
    virtual BrowserHost* GetOffscreenHostImpl() const { return nullptr; }
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// Show states, numbered as the program's window code has always numbered them.
enum class ShowCommand { kHide = 0, kNormal = 1, kMinimize = 6, kMaximize = 3, kRestore = 9 };

// The top-level window that holds a browser (browser process, UI thread).
class HostWindow {
  public:
    virtual ~HostWindow() = default;

    void Show(ShowCommand command) {
        TAV_DCHECK_CURRENTLY_ON(kUI);
        ShowImpl(command);
    }
    ShowCommand GetShowState() const {
        TAV_DCHECK_CURRENTLY_ON(kUI);
        return GetShowStateImpl();
    }
    // A query of the window's place and size, like GetPointer: any thread (a drag that the IO
    // thread follows asks for it).
    Rect GetBounds() const { return GetBoundsImpl(); }
    void SetBounds(const Rect& bounds) {
        TAV_DCHECK_CURRENTLY_ON(kUI);
        SetBoundsImpl(bounds);
    }
    // The whole screen, and the work area of the display nearest to the window.
    Rect GetScreen() const {
        TAV_DCHECK_CURRENTLY_ON(kUI);
        return GetScreenImpl();
    }
    Rect GetWorkArea() const {
        TAV_DCHECK_CURRENTLY_ON(kUI);
        return GetWorkAreaImpl();
    }
    // A rounded-rectangle window shape from (0, 0) to (width, height); an empty shape removes it.
    void SetRoundedShape(int width, int height, int corner, bool redraw) {
        TAV_DCHECK_CURRENTLY_ON(kUI);
        SetRoundedShapeImpl(width, height, corner, redraw);
    }
    void ClearShape(bool redraw) {
        TAV_DCHECK_CURRENTLY_ON(kUI);
        SetRoundedShapeImpl(0, 0, 0, redraw);
    }
    // Title bar with system menu and minimize box, or the borderless look.
    void SetSystemFrame(bool with_system_menu) {
        TAV_DCHECK_CURRENTLY_ON(kUI);
        SetSystemFrameImpl(with_system_menu);
    }
    // Asks the window to close, as the user's close would.
    void RequestClose() {
        TAV_DCHECK_CURRENTLY_ON(kUI);
        RequestCloseImpl();
    }
    // The pointer: its place over the window (window coordinates) and whether its first button
    // is down. False when the window cannot tell. Any thread.
    bool GetPointer(int* x, int* y, bool* button_down) const {
        return GetPointerImpl(x, y, button_down);
    }

  protected:
    virtual bool GetPointerImpl(int*, int*, bool*) const { return false; }
    virtual void ShowImpl(ShowCommand command) = 0;
    virtual ShowCommand GetShowStateImpl() const = 0;
    virtual Rect GetBoundsImpl() const = 0;
    virtual void SetBoundsImpl(const Rect& bounds) = 0;
    virtual Rect GetScreenImpl() const = 0;
    virtual Rect GetWorkAreaImpl() const = 0;
    virtual void SetRoundedShapeImpl(int width, int height, int corner, bool redraw) = 0;
    virtual void SetSystemFrameImpl(bool with_system_menu) = 0;
    virtual void RequestCloseImpl() = 0;
};

// A key event of a page before the page handles it. Key codes are Windows virtual-key codes
// (8 backspace, 32 space, 112…135 F1…F24), as the program's keyboard rules are written.
struct KeyEventInfo {
    enum class Type { kRawDown, kDown, kUp, kChar } type = Type::kDown;
    int key_code = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    // An editable element (text field, text area, editable content) has the focus.
    bool focus_on_editable = false;
    bool operator==(const KeyEventInfo&) const = default;
};

// What a right click of a page hit: the browser's menu type flags (1 page, 2 frame, 4 link,
// 8 media, 16 selection, 32 editable) and where, in the page's coordinates.
struct ContextMenuInfo {
    int type_flags = 0;
    int x = 0;
    int y = 0;
    bool operator==(const ContextMenuInfo&) const = default;
};

// The server certificate of a load that failed its check, as the browser saw it.
struct CertificateInfo {
    // The framework's certificate-status bits (bit 0 common name invalid, 1 date invalid,
    // 2 authority invalid, ...).
    uint32_t cert_status = 0;
    // Display names of subject and issuer (common name, else organisation, else unit);
    // nullopt when the certificate could not be had.
    std::optional<std::string> subject;
    std::optional<std::string> issuer;
    std::optional<std::string> serial;  // the serial number's bytes, big-endian
    int64_t valid_start = 0;            // seconds since the epoch (UTC); 0 when unknown
    int64_t valid_expiry = 0;
    // The certificate followed by its issuer chain, as DER bytes and as PEM text.
    std::vector<std::string> der_chain;
    std::vector<std::string> pem_chain;
};

// What the browser process hears about one browser (the client handler implements it).
// UI thread.
class BrowserClient {
  public:
    virtual ~BrowserClient() = default;
    // A client with a render handler gets its browser rendered off-screen (nullptr: the
    // browser shows in a window of its own).
    virtual RenderHandler* GetRenderHandler() { return nullptr; }
    // A message from the renderer, with the frame it came from (nullptr when that frame is
    // gone by the time the message arrives).
    virtual bool OnProcessMessageReceived(const BrowserPtr& browser, const FramePtr& frame,
                                          ProcessId source, const ProcessMessagePtr& message) {
        (void)browser, (void)frame, (void)source, (void)message;
        return false;
    }
    // A message from a renderer of its own process that waits for the answer (see
    // Frame::SendSyncProcessMessage); nullptr: not taken, the renderer gets no answer.
    virtual ProcessMessagePtr OnSyncProcessMessageReceived(const BrowserPtr& browser,
                                                           const FramePtr& frame,
                                                           const ProcessMessagePtr& message) {
        (void)browser, (void)frame, (void)message;
        return nullptr;
    }
    virtual void OnAfterCreated(const BrowserPtr& browser) { (void)browser; }
    // Before a frame navigates; true cancels the navigation.
    virtual bool OnBeforeBrowse(const BrowserPtr& browser, const FramePtr& frame,
                                const std::string& url) {
        (void)browser, (void)frame, (void)url;
        return false;
    }
    virtual void OnBeforeClose(const BrowserPtr& browser) { (void)browser; }
    // A frame goes to an address of a scheme the browser does not load itself (an application's
    // of the desktop: "mailto:", "tav:", ...); true: the desktop's opener gets the address,
    // else nothing happens. The browser itself never asks the user nor opens anything.
    virtual bool OnProtocolExecution(const BrowserPtr& browser, const std::string& url) {
        (void)browser, (void)url;
        return false;
    }
    // A page asks for a new window showing the URL; true cancels it (the new window closes).
    virtual bool OnBeforePopup(const BrowserPtr& browser, const std::string& target_url) {
        (void)browser, (void)target_url;
        return false;
    }
    // A link opened with a modified click (Ctrl or middle button: a new tab, 4 in front or 5
    // behind; Shift: 7, a new window) asks for the URL in a window of its own; true: the program
    // shows it in that window, else the request goes on as a popup (OnBeforePopup).
    virtual bool OnOpenURLFromTab(const BrowserPtr& browser, const FramePtr& frame,
                                  const std::string& target_url, int disposition,
                                  bool user_gesture) {
        (void)browser, (void)frame, (void)target_url, (void)disposition, (void)user_gesture;
        return false;
    }
    // A document could not be loaded (error_code as the network stack numbers it, e.g. -6
    // for a missing file).
    virtual void OnLoadError(const BrowserPtr& browser, const FramePtr& frame, int error_code,
                             const std::string& error_text, const std::string& failed_url) {
        (void)browser, (void)frame, (void)error_code, (void)error_text, (void)failed_url;
    }
    // The renderer side of the browser ended. page_crashed: the page's document went with it
    // (the browser's own renderer crashed); otherwise only the program's renderer process was
    // started again and the document lives on.
    virtual void OnRenderProcessTerminated(const BrowserPtr& browser, bool page_crashed) {
        (void)browser, (void)page_crashed;
    }
    // A frame finished loading its document.
    virtual void OnLoadEnd(const BrowserPtr& browser, const FramePtr& frame) {
        (void)browser, (void)frame;
    }
    // The browser's main frame painted its document for the first time (after each navigation
    // of the main frame, once).
    virtual void OnFirstPaint(const BrowserPtr& browser) { (void)browser; }
    // A main-frame navigation met a certificate error; the request has been cancelled (no
    // request reached the server). error_code as the network stack numbers it (-202 for an
    // unknown authority).
    virtual void OnCertificateError(const BrowserPtr& browser, int error_code,
                                    const std::string& request_url, const CertificateInfo& info) {
        (void)browser, (void)error_code, (void)request_url, (void)info;
    }
    // A key of the page; true consumes it (the page does not see it).
    virtual bool OnPageKeyEvent(const BrowserPtr& browser, const KeyEventInfo& event) {
        (void)browser, (void)event;
        return false;
    }
    // The page asks for its context menu; false: no menu shows.
    virtual bool OnPageContextMenu(const BrowserPtr& browser, const FramePtr& frame,
                                   const ContextMenuInfo& menu) {
        (void)browser, (void)frame, (void)menu;
        return true;
    }
    // A console message of a page (UTF-8), with its source and line.
    virtual void OnConsoleMessage(const BrowserPtr& browser, const std::string& message,
                                  const std::string& source, int line) {
        (void)browser, (void)message, (void)source, (void)line;
    }
};

}  // namespace tav::browser
