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

bool BrowserWindowGuard::KeepFromScreen(unsigned long window) {
    {
        std::lock_guard<std::mutex> lock(kept_mutex_);
        if (app_taken_ || kept_.count(window)) return false;
    }
    Display* d = Dpy(display_);
    // Under the caller's grab of the server: neither Chromium's map nor the window manager's
    // handling of a map already asked for comes between the look and the change.
    XWindowAttributes attributes{};
    bool keep = XGetWindowAttributes(d, window, &attributes) && !attributes.override_redirect &&
                attributes.c_class == InputOutput && attributes.map_state == IsUnmapped &&
                static_cast<long>(attributes.width) * attributes.height >= kAppWindowArea;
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
        XReparentWindow(d, window, holder_, 0, 0);
    }
    if (!keep) {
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
    {
        std::lock_guard<std::mutex> lock(kept_mutex_);
        kept_[window].area = static_cast<long>(attributes.width) * attributes.height;
    }
    kept_changed_.notify_all();
    return true;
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
    bool holding = false;
    {
        std::lock_guard<std::mutex> lock(kept_mutex_);
        holding = !app_taken_;
    }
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
    // A tabbed window is never kept (the rule below closes it).
    const std::string role = WindowRole(d, window);
    const bool kept = holding && role != kTabbedWindowRole && KeepFromScreen(window);
    release();
    if (grabbed_.insert(window).second) {
        GrabBrowserShortcuts(d, window);
        GrabZoomWheel(d, window);
        XSelectInput(d, window, PropertyChangeMask | StructureNotifyMask);
    }
    if (kept) return;
    if (role != kTabbedWindowRole ||
        (hooks_.browser_windows_allowed && hooks_.browser_windows_allowed()))
        return;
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
