#include "platform/x11/browser_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/x11/x11_events.h"
#include "platform/x11/x11_grabs.h"

namespace tav::x11 {

namespace {

// The role Chromium gives its tabbed browser windows (its app windows, popups and developer
// tools are "pop-up").
constexpr char kTabbedWindowRole[] = "browser";

Display* Dpy(void* display) { return static_cast<Display*>(display); }

long WindowPid(Display* d, Window w) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == 1) pid = static_cast<long>(*reinterpret_cast<long*>(data));
        XFree(data);
    }
    return pid;
}

std::string WindowRole(Display* d, Window w) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string role;
    if (XGetWindowProperty(d, w, XInternAtom(d, "WM_WINDOW_ROLE", False), 0, 64, False,
                           AnyPropertyType, &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 8) role.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return role;
}

// Whether a window lies at the bounds the browser reports for it. The browser reports them in
// its own units, the screen's pixels divided by its scale (1 unless the desktop asks for a
// larger one): the window is the bounds times that scale, give or take the rounding.
bool LiesAt(const tav::browser::Rect& window, const tav::browser::Rect& bounds) {
    if (window == bounds) return true;
    if (bounds.width <= 0 || bounds.height <= 0 || window.width <= bounds.width) return false;
    const double scale = static_cast<double>(window.width) / bounds.width;
    if (scale > 4) return false;
    const double slack = scale + 0.5;
    const auto near = [&](int pixels, int units) {
        const double off = pixels - units * scale;
        return off <= slack && off >= -slack;
    };
    return near(window.height, bounds.height) && near(window.x, bounds.x) &&
           near(window.y, bounds.y);
}

std::vector<Window> ChildrenOf(Display* d, Window w) {
    std::vector<Window> list;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) && children) {
        list.assign(children, children + count);
        XFree(children);
    }
    return list;
}

}  // namespace

std::unique_ptr<BrowserWindowGuard> BrowserWindowGuard::Start(Hooks hooks) {
    Display* d = Dpy(OpenThreadedDisplay());
    if (!d) return nullptr;
    std::unique_ptr<BrowserWindowGuard> self(new BrowserWindowGuard());
    self->hooks_ = std::move(hooks);
    self->display_ = d;
    self->root_ = DefaultRootWindow(d);
    // The window Chromium's app window waits in until the main window hosts it: never mapped,
    // so nothing inside it ever shows, wherever Chromium places its window.
    XSetWindowAttributes holder{};
    holder.override_redirect = True;
    self->holder_ = XCreateWindow(d, self->root_, -100, -100, 1, 1, 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWOverrideRedirect, &holder);
    self->late_holder_ = XCreateWindow(d, self->root_, 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect, &holder);
    self->allowed_atom_ = XInternAtom(d, "_TAV_WINDOW_ALLOWED", False);
    XSelectInput(d, self->root_, SubstructureNotifyMask);
    XFlush(d);
    if (::pipe2(self->wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(d);
        self->display_ = nullptr;
        return nullptr;
    }
    self->thread_ = std::thread([raw = self.get()] { raw->Run(); });
    return self;
}

BrowserWindowGuard::~BrowserWindowGuard() {
    stop_ = true;
    if (wake_fds_[1] >= 0) {
        const char c = 0;
        (void)!::write(wake_fds_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_fds_)
        if (fd >= 0) ::close(fd);
    if (display_) XCloseDisplay(Dpy(display_));
}

void BrowserWindowGuard::Run() {
    Display* d = Dpy(display_);
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    const Atom role_atom = XInternAtom(d, "WM_WINDOW_ROLE", False);
    // The windows that were there before the watch began.
    for (Window w : ChildrenOf(d, root_)) Look(w);
    XFlush(d);
    RunEventLoop(d, wake_fds_[0], stop_, std::chrono::milliseconds(200), [&](void* raw) {
        XEvent& event = *static_cast<XEvent*>(raw);
        switch (event.type) {
            case CreateNotify:
                // Its properties may follow: they are watched until it carries them.
                if (!event.xcreatewindow.override_redirect) {
                    XSelectInput(d, event.xcreatewindow.window,
                                 PropertyChangeMask | StructureNotifyMask);
                    Look(event.xcreatewindow.window);
                }
                break;
            case PropertyNotify:
                if (event.xproperty.atom == pid_atom || event.xproperty.atom == role_atom)
                    LookAt(event.xproperty.window);
                break;
            case ReparentNotify:
                LookAt(event.xreparent.window);
                break;
            case MapNotify: {
                {
                    std::lock_guard<std::mutex> lock(kept_mutex_);
                    auto kept = kept_.find(event.xmap.window);
                    if (kept != kept_.end()) kept->second.mapped = true;
                }
                kept_changed_.notify_all();
                Look(event.xmap.window);
                break;
            }
            case DestroyNotify: {
                std::lock_guard<std::mutex> lock(kept_mutex_);
                kept_.erase(event.xdestroywindow.window);
            }
                grabbed_.erase(event.xdestroywindow.window);
                closing_.erase(event.xdestroywindow.window);
                let_go_.erase(event.xdestroywindow.window);
                // A window of the same bounds as an allowed one may have been the last in the
                // way.
                LetAllowedGo();
                break;
            case ConfigureNotify: {
                // A kept window Chromium moved or resized may now be the allowed one.
                bool moved = false;
                if (!event.xconfigure.send_event) {
                    std::lock_guard<std::mutex> lock(kept_mutex_);
                    auto kept = kept_.find(event.xconfigure.window);
                    if (kept != kept_.end() && kept->second.late) {
                        kept->second.bounds = {event.xconfigure.x, event.xconfigure.y,
                                               event.xconfigure.width, event.xconfigure.height};
                        moved = true;
                    }
                }
                if (moved) LetAllowedGo();
                break;
            }
            case ClientMessage:
                if (event.xclient.window == holder_ && event.xclient.message_type == allowed_atom_)
                    LetAllowedGo();
                break;
            case KeyPress:
            case KeyRelease:
                // A grabbed chord pressed in one of Chromium's windows.
                if (hooks_.on_key) hooks_.on_key(GrabbedKey(&event.xkey));
                break;
            default:
                break;
        }
    });
}

// Chromium's app window is at least this large (it is made at the main window's size); its
// other top-level windows are helpers of a few pixels that are never shown.
constexpr long kAppWindowArea = 100 * 100;

bool BrowserWindowGuard::KeepFromScreen(unsigned long window, const std::string& role) {
    const bool tabbed = role == kTabbedWindowRole;
    bool late = false;
    {
        std::lock_guard<std::mutex> lock(kept_mutex_);
        if (kept_.count(window)) return false;
        late = app_taken_;
    }
    // Before the app window is taken, a tabbed window is left to the rule that closes it.
    if (let_go_.count(window) || (tabbed && !late)) return false;
    Display* d = Dpy(display_);
    // Under the caller's grab of the server: neither Chromium's map nor the window manager's
    // handling of a map already asked for comes between the look and the change.
    XWindowAttributes attributes{};
    bool keep = XGetWindowAttributes(d, window, &attributes) && !attributes.override_redirect &&
                attributes.c_class == InputOutput && attributes.map_state == IsUnmapped &&
                (static_cast<long>(attributes.width) * attributes.height >= kAppWindowArea ||
                 // Chromium makes its later windows (with their role) at a pixel's size first
                 // and gives them their size just before it maps them.
                 (late && !role.empty()));
    if (keep) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        keep = XQueryTree(d, window, &root, &parent, &children, &count) && parent == root_;
        if (children) XFree(children);
    }
    if (keep) {
        // A window manager neither frames nor maps an override-redirect window (not even for a
        // map it was asked for before this), and inside the unmapped holder a map shows nothing.
        XSetWindowAttributes change{};
        change.override_redirect = True;
        XChangeWindowAttributes(d, window, CWOverrideRedirect, &change);
        if (late) {
            // Where Chromium placed it: the browser's bounds of the window stay the window's.
            XReparentWindow(d, window, late_holder_, attributes.x, attributes.y);
        } else {
            XReparentWindow(d, window, holder_, 0, 0);
        }
    }
    if (!keep && !late) {
        // A window of the app window's size that the screen already shows came too early for
        // this watch: whoever waits for the app window is told at once.
        if (static_cast<long>(attributes.width) * attributes.height >= kAppWindowArea &&
            !attributes.override_redirect) {
            {
                std::lock_guard<std::mutex> lock(kept_mutex_);
                app_missed_ = true;
            }
            kept_changed_.notify_all();
        }
        return false;
    }
    if (!keep) return false;
    {
        std::lock_guard<std::mutex> lock(kept_mutex_);
        Kept& kept = kept_[window];
        kept.area = static_cast<long>(attributes.width) * attributes.height;
        kept.late = late;
        kept.tabbed = tabbed;
        kept.bounds = {attributes.x, attributes.y, attributes.width, attributes.height};
    }
    kept_changed_.notify_all();
    return true;
}

void BrowserWindowGuard::AllowWindow(const std::string& page, const tav::browser::Rect& bounds) {
    Display* d = Dpy(display_);
    {
        std::lock_guard<std::mutex> lock(kept_mutex_);
        allowed_[page] = bounds;
    }
    // The guard's thread lets the window go: it is woken by a message to its holder (sent to
    // the holder's own connection, which is this one).
    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = holder_;
    wake.xclient.message_type = allowed_atom_;
    wake.xclient.format = 32;
    XSendEvent(d, holder_, False, NoEventMask, &wake);
    XFlush(d);
}

void BrowserWindowGuard::ForgetWindow(const std::string& page) {
    std::lock_guard<std::mutex> lock(kept_mutex_);
    allowed_.erase(page);
}

void BrowserWindowGuard::LetAllowedGo() {
    Display* d = Dpy(display_);
    struct Candidate {
        unsigned long window;
        tav::browser::Rect bounds;
    };
    std::vector<Candidate> candidates;
    std::map<std::string, tav::browser::Rect> allowed;
    {
        std::lock_guard<std::mutex> lock(kept_mutex_);
        if (allowed_.empty()) return;
        allowed = allowed_;
        for (const auto& [window, kept] : kept_)
            if (kept.late && !kept.tabbed) candidates.push_back({window, kept.bounds});
    }
    std::vector<unsigned long> go;
    std::vector<std::string> taken;
    std::set<std::string> seen;
    for (const auto& [page, bounds] : allowed) {
        if (seen.count(page)) continue;
        std::vector<std::string> pages;
        for (const auto& [other, other_bounds] : allowed)
            if (other_bounds == bounds) pages.push_back(other), seen.insert(other);
        std::vector<unsigned long> windows;
        for (const Candidate& c : candidates)
            if (LiesAt(c.bounds, bounds)) windows.push_back(c.window);
        // Only as many windows of these bounds as pages allowed with them: one the program
        // did not ask for is never among them.
        if (windows.empty() || windows.size() > pages.size()) continue;
        go.insert(go.end(), windows.begin(), windows.end());
        taken.insert(taken.end(), pages.begin(), pages.begin() + windows.size());
    }
    if (go.empty()) return;
    {
        std::lock_guard<std::mutex> lock(kept_mutex_);
        for (const std::string& page : taken) allowed_.erase(page);
        for (unsigned long window : go) kept_.erase(window);
    }
    for (unsigned long window : go) {
        let_go_.insert(window);
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, window, &attributes)) continue;
        if (grabbed_.insert(window).second) {
            GrabBrowserShortcuts(d, window);
            GrabZoomWheel(d, window);
        }
        // No longer override-redirect before it leaves the holder: back on the root, a window
        // that Chromium mapped is mapped again by the reparent, which the window manager is
        // asked for (it frames the window) like any map. One not mapped there is mapped now:
        // it has the bounds the browser gives its shown window, and its own map may have gone
        // to the window manager just before it was kept, which then left it alone.
        XSetWindowAttributes change{};
        change.override_redirect = False;
        XChangeWindowAttributes(d, window, CWOverrideRedirect, &change);
        XReparentWindow(d, window, root_, attributes.x, attributes.y);
        if (attributes.map_state == IsUnmapped) XMapWindow(d, window);
    }
    XFlush(d);
}

unsigned long BrowserWindowGuard::TakeAppWindow(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(kept_mutex_);
    // The one Chromium mapped, else the largest of the app window's size (Chromium may have
    // asked the window manager to map it just before it was kept; the host maps it then).
    const auto app = [this] {
        unsigned long largest = 0;
        long area = kAppWindowArea - 1;
        for (const auto& [window, kept] : kept_) {
            if (kept.mapped && kept.area >= kAppWindowArea) return window;
            if (kept.area > area) area = kept.area, largest = window;
        }
        return largest;
    };
    kept_changed_.wait_for(lock, limit, [&] { return app() != 0 || app_missed_; });
    app_taken_ = true;
    return app();
}

void BrowserWindowGuard::Look(unsigned long window) {
    LookAt(window);
    // A window manager's frame: the client window inside.
    for (Window child : ChildrenOf(Dpy(display_), window)) LookAt(child);
}

void BrowserWindowGuard::LookAt(unsigned long window) {
    Display* d = Dpy(display_);
    // While the app window may still come, nothing else happens on the display from the first
    // look at a window until it is kept or left: the browser maps its window within moments of
    // marking it as its own, and the window manager frames it as soon as it is mapped. The grab
    // is the first request made after the event.
    bool late = false;
    {
        std::lock_guard<std::mutex> lock(kept_mutex_);
        late = app_taken_;
    }
    bool holding = !late;
    if (holding) XGrabServer(d);
    const auto release = [&] {
        if (!holding) return;
        XUngrabServer(d);
        XFlush(d);
        holding = false;
    };
    XWindowAttributes attributes{};
    const pid_t browser = hooks_.browser_pid ? hooks_.browser_pid() : -1;
    if (!XGetWindowAttributes(d, window, &attributes) || attributes.override_redirect ||
        browser <= 0 || WindowPid(d, window) != browser) {
        release();
        return;
    }
    // A tabbed window is closed by the rule below; before the app window is taken it is not
    // kept.
    const std::string role = WindowRole(d, window);
    const bool tabbed = role == kTabbedWindowRole;
    // Afterwards, each of the browser's new windows is kept until the program lets it show,
    // unless Chromium's own windows are allowed (debug mode). Only the browser's windows are
    // looked at under a grab then; the keep looks again under it.
    const bool allowed = hooks_.browser_windows_allowed && hooks_.browser_windows_allowed();
    if (late && !allowed && attributes.map_state == IsUnmapped) {
        XGrabServer(d);
        holding = true;
    }
    const bool kept = holding && KeepFromScreen(window, role);
    release();
    bool waiting = false;  // kept after the app window was taken, not let go yet
    {
        std::lock_guard<std::mutex> lock(kept_mutex_);
        auto found = kept_.find(window);
        waiting = found != kept_.end() && found->second.late;
    }
    // A window that waits unseen gets no keys: its grabs (many requests, which hold this thread
    // up while the browser's next windows come) follow when it is let go.
    if (waiting) {
        XSelectInput(d, window, PropertyChangeMask | StructureNotifyMask);
    } else if (grabbed_.insert(window).second) {
        GrabBrowserShortcuts(d, window);
        GrabZoomWheel(d, window);
        XSelectInput(d, window, PropertyChangeMask | StructureNotifyMask);
    }
    if (kept && !tabbed) {
        // The program may have let it show already.
        LetAllowedGo();
        return;
    }
    if (waiting && !tabbed) return;
    if (!tabbed || allowed) return;
    // A tabbed window: iconic should the window manager not have mapped it yet, withdrawn if it
    // has (each time it is seen), and closed as by the window manager's close button.
    if (XWMHints* hints = XGetWMHints(d, window)) {
        hints->flags |= StateHint;
        hints->initial_state = IconicState;
        XSetWMHints(d, window, hints);
        XFree(hints);
    }
    XWithdrawWindow(d, window, DefaultScreen(d));
    if (closing_.insert(window).second) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, window, False, NoEventMask, &close);
    }
    XFlush(d);
}

}  // namespace tav::x11
