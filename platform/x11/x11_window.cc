#include "platform/x11/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/settings/program_settings.h"
#include "platform/browser/thread.h"
#include "platform/x11/x11_events.h"
#include "platform/x11/x11_grabs.h"

namespace tav::x11 {

using tav::browser::NativeWindowDelegate;
using tav::browser::NativeWindowParams;
using tav::browser::Rect;
using tav::browser::ShowCommand;
using tav::browser::SizeLimits;

// What the posted tasks and the event thread share with the window: the delegate, cleared when
// the window goes, so that a late task finds none.
struct X11Window::State {
    std::mutex mutex;
    NativeWindowDelegate* delegate = nullptr;
    // Read without the mutex, which the event thread holds while it asks the delegate.
    std::atomic<bool> destroyed{false};
};

namespace {

constexpr long kMoveResizeMove = 8;
constexpr auto kEmbedLimit = std::chrono::milliseconds(5000);
// Events another thread's request read into the queue wait at most this long.
constexpr auto kQueueInterval = std::chrono::milliseconds(50);

Display* Dpy(void* display) { return static_cast<Display*>(display); }

Atom Intern(Display* d, const char* name) { return XInternAtom(d, name, False); }

std::vector<unsigned long> GetCardinals(Display* d, Window w, const char* property, Atom type) {
    std::vector<unsigned long> values;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, Intern(d, property), 0, 1024, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (format == 32) {
            auto* longs = reinterpret_cast<unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

// WM_STATE: -1 without the property, else 0 withdrawn, 1 normal, 3 iconic.
long WmState(Display* d, Window w) {
    auto values = GetCardinals(d, w, "WM_STATE", Intern(d, "WM_STATE"));
    return values.empty() ? -1 : static_cast<long>(values[0]);
}

Window ParentOf(Display* d, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ClassMatches(Display* d, Window w, const std::string& wanted) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return false;
    const std::string name = hint.res_name ? Lower(hint.res_name) : "";
    const std::string cls = hint.res_class ? Lower(hint.res_class) : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    const std::string w_lower = Lower(wanted);
    return name.find(w_lower) != std::string::npos || cls.find(w_lower) != std::string::npos;
}

// Client windows: the window manager's list, or the root's children and their children.
std::vector<Window> ClientWindows(Display* d, Window root) {
    std::vector<Window> list;
    for (unsigned long w : GetCardinals(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) list.push_back(w);
    Window r = 0, p = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, root, &r, &p, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i) {
            list.push_back(children[i]);
            Window r2 = 0, p2 = 0, *inner = nullptr;
            unsigned int inner_count = 0;
            if (XQueryTree(d, children[i], &r2, &p2, &inner, &inner_count) && inner) {
                for (unsigned int j = 0; j < inner_count; ++j) list.push_back(inner[j]);
                XFree(inner);
            }
        }
        XFree(children);
    }
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// Whether a button of the mask is down now (after the events the server had queued).
bool ButtonHeld(Display* d, Window w, unsigned int mask) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    return XQueryPointer(d, w, &root, &child, &rx, &ry, &wx, &wy, &state) && (state & mask) != 0;
}

void SendClientMessage(Display* d, Window root, Window w, Atom type, long a, long b, long c, long e,
                       long f) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    event.xclient.data.l[3] = e;
    event.xclient.data.l[4] = f;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Runs the delegate call on the UI thread while the window still has its delegate.
void PostToDelegate(const std::shared_ptr<X11Window::State>& state,
                    std::function<void(NativeWindowDelegate*)> call) {
    tav::browser::PostTask(tav::browser::ThreadId::kUI, [state, call = std::move(call)] {
        NativeWindowDelegate* delegate = nullptr;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            delegate = state->delegate;
        }
        if (delegate) call(delegate);
    });
}

}  // namespace

std::unique_ptr<X11Window> X11Window::Create(const NativeWindowParams& params,
                                             NativeWindowDelegate* delegate) {
    Display* d = Dpy(OpenThreadedDisplay());
    if (!d) return nullptr;
    std::unique_ptr<X11Window> self(new X11Window());
    self->display_ = d;
    self->state_ = std::make_shared<State>();
    self->state_->delegate = delegate;
    const int screen = DefaultScreen(d);
    self->root_ = RootWindow(d, screen);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(d, screen);
    attributes.event_mask =
        StructureNotifyMask | PropertyChangeMask | FocusChangeMask | SubstructureNotifyMask;
    const Rect& b = params.bounds;
    self->window_ = XCreateWindow(d, self->root_, b.x, b.y, std::max(1, b.width),
                                  std::max(1, b.height), 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!self->window_) return nullptr;
    const Window w = self->window_;

    XStoreName(d, w, params.title.c_str());
    XChangeProperty(d, w, Intern(d, "_NET_WM_NAME"), Intern(d, "UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(params.title.data()),
                    static_cast<int>(params.title.size()));
    std::string res_name = Lower(params.wm_class);
    XClassHint class_hint{res_name.data(), const_cast<char*>(params.wm_class.c_str())};
    XSetClassHint(d, w, &class_hint);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(d, w, &wm_hints);
    Atom protocols[] = {Intern(d, "WM_DELETE_WINDOW")};
    XSetWMProtocols(d, w, protocols, 1);
    const long pid = ::getpid();
    XChangeProperty(d, w, Intern(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);

    self->SetSystemFrameImpl(params.framed);
    if (params.corner > 0)
        self->SetRoundedShapeImpl(b.width + 1, b.height + 1, params.corner, false);
    // Presses reach this window first; see the header.
    // The keyboard waits with the pointer while the press is being decided, so that a key
    // typed at once after a click reaches the page after that click, in the window the click
    // gave the keyboard to.
    XGrabButton(d, Button1, AnyModifier, w, False, ButtonPressMask | ButtonReleaseMask,
                GrabModeSync, GrabModeSync, None, None);
    GrabBrowserShortcuts(d, w);
    GrabZoomWheel(d, w);
    {
        SizeLimits limits;
        if (delegate) limits = delegate->CurrentSizeLimits();
        self->ApplySizeLimits(limits);
    }
    XFlush(d);

    if (::pipe2(self->wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    self->events_ = std::thread([raw = self.get()] { raw->EventLoop(); });
    return self;
}

X11Window::~X11Window() {
    SetDelegate(nullptr);
    stop_ = true;
    if (wake_fds_[1] >= 0) {
        const char c = 0;
        (void)!::write(wake_fds_[1], &c, 1);
    }
    if (events_.joinable()) events_.join();
    for (int fd : wake_fds_)
        if (fd >= 0) ::close(fd);
    if (display_) {
        Display* d = Dpy(display_);
        // The hosted window goes back to the root unmapped: its program closes it itself.
        if (const Window child = child_; child && Exists()) {
            XUnmapWindow(d, child);
            XReparentWindow(d, child, root_, 0, 0);
        }
        if (window_ && Exists()) XDestroyWindow(d, window_);
        XSync(d, False);
        XCloseDisplay(d);
    }
}

void X11Window::SetDelegate(NativeWindowDelegate* delegate) {
    if (!state_) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->delegate = delegate;
}

bool X11Window::Exists() const { return state_ && !state_->destroyed; }

void X11Window::ApplySizeLimits(const SizeLimits& limits) {
    std::lock_guard<std::mutex> lock(limits_mutex_);
    if (limits_applied_ && limits == applied_limits_) return;
    Display* d = Dpy(display_);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = USPosition | PPosition;
    if (limits.min_width > 0 && limits.min_height > 0) {
        hints->flags |= PMinSize;
        hints->min_width = limits.min_width;
        hints->min_height = limits.min_height;
    }
    if (limits.max_width > 0 && limits.max_height > 0) {
        hints->flags |= PMaxSize;
        hints->max_width = limits.max_width;
        hints->max_height = limits.max_height;
    }
    XSetWMNormalHints(d, window_, hints);
    XFree(hints);
    XFlush(d);
    applied_limits_ = limits;
    limits_applied_ = true;
}

void X11Window::RefreshSizeLimits() { ApplyDelegateLimits(); }

SizeLimits X11Window::ApplyDelegateLimits() {
    NativeWindowDelegate* delegate = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        delegate = state_->delegate;
    }
    if (delegate) ApplySizeLimits(delegate->CurrentSizeLimits());
    std::lock_guard<std::mutex> lock(limits_mutex_);
    return applied_limits_;
}

void X11Window::EventLoop() {
    Display* d = Dpy(display_);
    const Atom wm_protocols = Intern(d, "WM_PROTOCOLS");
    const Atom wm_delete = Intern(d, "WM_DELETE_WINDOW");
    const Atom wm_state = Intern(d, "WM_STATE");
    const Atom move_resize = Intern(d, "_NET_WM_MOVERESIZE");
    int width = 0, height = 0;
    bool minimized = false;
    RunEventLoop(d, wake_fds_[0], stop_, kQueueInterval, [&](void* raw) {
        {
            const XEvent& event = *static_cast<XEvent*>(raw);
            const Window child = child_;
            switch (event.type) {
                case ClientMessage:
                    if (event.xclient.window == window_ &&
                        event.xclient.message_type == wm_protocols &&
                        static_cast<Atom>(event.xclient.data.l[0]) == wm_delete)
                        PostToDelegate(state_,
                                       [](NativeWindowDelegate* dg) { dg->OnCloseRequested(); });
                    break;
                case ConfigureNotify:
                    if (event.xconfigure.window == window_) {
                        if (event.xconfigure.width != width || event.xconfigure.height != height) {
                            width = event.xconfigure.width;
                            height = event.xconfigure.height;
                            if (child) XMoveResizeWindow(d, child, 0, 0, width, height);
                            CutShape(width, height);
                            const int w = width, h = height;
                            PostToDelegate(state_, [w, h](NativeWindowDelegate* dg) {
                                dg->OnResized(w, h, false);
                            });
                        }
                    } else if (child && event.xconfigure.window == child) {
                        // Chromium places its window as if it were still top-level; it stays
                        // where the client area is.
                        if (event.xconfigure.x != 0 || event.xconfigure.y != 0 ||
                            (width > 0 && (event.xconfigure.width != width ||
                                           event.xconfigure.height != height)))
                            XMoveResizeWindow(d, child, 0, 0, width, height);
                    }
                    break;
                case PropertyNotify:
                    if (event.xproperty.window == window_ && event.xproperty.atom == wm_state) {
                        const bool now = WmState(d, window_) == IconicState;
                        if (now != minimized) {
                            minimized = now;
                            const int w = width, h = height;
                            PostToDelegate(state_, [w, h, now](NativeWindowDelegate* dg) {
                                dg->OnResized(w, h, now);
                            });
                        }
                    }
                    break;
                case FocusIn:
                    if (event.xfocus.window == window_ && child &&
                        (event.xfocus.detail == NotifyNonlinear ||
                         event.xfocus.detail == NotifyAncestor ||
                         event.xfocus.detail == NotifyVirtual ||
                         event.xfocus.detail == NotifyNonlinearVirtual))
                        XSetInputFocus(d, child, RevertToParent, CurrentTime);
                    break;
                case ButtonPress: {
                    // The wheel with Control held would zoom the page: it goes no further.
                    if (event.xbutton.window != window_ || IsWheelButton(event.xbutton.button))
                        break;
                    bool drag = false;
                    {
                        std::lock_guard<std::mutex> lock(state_->mutex);
                        if (state_->delegate)
                            drag =
                                state_->delegate->IsDraggableAt(event.xbutton.x, event.xbutton.y);
                    }
                    // A click into the window gives the page the keyboard, as in any window; the
                    // focus moves before the press goes on, and keys typed meanwhile follow it.
                    // Nothing the user did can be newer than this press (pointer and keyboard
                    // wait for it), so the focus is given for now, even over a change that the
                    // window manager stamped later than the press.
                    if (child) XSetInputFocus(d, child, RevertToParent, CurrentTime);
                    if (drag) {
                        // The window manager takes the pointer over and moves the window until
                        // the button is released. A release already made (a tap) is let through
                        // first: the move starts only while the button is still down, else the
                        // window manager would wait for a release that never comes.
                        XAllowEvents(d, AsyncPointer, event.xbutton.time);
                        const bool held = ButtonHeld(d, window_, Button1Mask);
                        XUngrabPointer(d, event.xbutton.time);
                        XAllowEvents(d, AsyncKeyboard, event.xbutton.time);
                        if (held)
                            SendClientMessage(d, root_, window_, move_resize, event.xbutton.x_root,
                                              event.xbutton.y_root, kMoveResizeMove, Button1, 1);
                    } else {
                        XAllowEvents(d, ReplayPointer, event.xbutton.time);
                        XAllowEvents(d, AsyncKeyboard, event.xbutton.time);
                    }
                    break;
                }
                case KeyPress:
                case KeyRelease: {
                    // Only grabbed chords arrive here.
                    if (event.xkey.window != window_) break;
                    const tav::browser::KeyEventInfo key = GrabbedKey(&event.xkey);
                    PostToDelegate(state_,
                                   [key](NativeWindowDelegate* dg) { dg->OnBrowserShortcut(key); });
                    break;
                }
                case DestroyNotify:
                    if (event.xdestroywindow.window == window_) {
                        state_->destroyed = true;
                        PostToDelegate(state_,
                                       [](NativeWindowDelegate* dg) { dg->OnNativeDestroyed(); });
                    }
                    break;
                default:
                    break;
            }
        }
    });
}

bool X11Window::EmbedBrowserWindow(unsigned long handle) {
    if (!handle || !Exists()) return false;
    Display* d = Dpy(display_);
    const Window target = handle;
    const auto deadline = std::chrono::steady_clock::now() + kEmbedLimit;
    // The window manager's state of the browser's window, looked at every 20 ms: its events
    // would come on the window's own connection, whose event loop must keep them.
    auto wait_for = [&](auto done) {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, target, &attributes)) return false;
    // A window kept from the screen since its creation (override-redirect: no window manager
    // ever had it) is taken as it is. One the window manager shows is taken from it.
    if (!attributes.override_redirect) {
        // Managed first: withdrawing a window the manager has not mapped yet would race its map.
        wait_for([&] { return WmState(d, target) == NormalState; });
        // Withdrawn (the unmap plus the synthetic UnmapNotify to the root that ICCCM asks for),
        // else the window manager would take the window back after the reparenting.
        XWithdrawWindow(d, target, DefaultScreen(d));
        XSync(d, False);
        if (!wait_for([&] {
                const long s = WmState(d, target);
                return (s == -1 || s == WithdrawnState) && ParentOf(d, target) == root_;
            }))
            return false;
    }
    XSelectInput(d, target, StructureNotifyMask);
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(d, window_, &root, &x, &y, &width, &height, &border, &depth);
    XReparentWindow(d, target, window_, 0, 0);
    XMoveResizeWindow(d, target, 0, 0, width, height);
    XMapWindow(d, target);
    child_ = target;
    // The window manager may have focused our window before the browser's window was in it.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == window_) XSetInputFocus(d, target, RevertToParent, CurrentTime);
    XSync(d, False);
    return ParentOf(d, target) == window_;
}

void X11Window::ShowImpl(ShowCommand command) {
    if (!Exists()) return;
    Display* d = Dpy(display_);
    switch (command) {
        case ShowCommand::kHide:
            XWithdrawWindow(d, window_, DefaultScreen(d));
            break;
        case ShowCommand::kMinimize:
            XMapWindow(d, window_);
            XIconifyWindow(d, window_, DefaultScreen(d));
            break;
        case ShowCommand::kMaximize: {
            const SizeLimits limits = ApplyDelegateLimits(), none{};
            XMapRaised(d, window_);
            if (limits != none && limits.min_width == limits.max_width &&
                limits.min_height == limits.max_height) {
                // The window manager maximizes only a window it may resize: one of a single
                // allowed size is put where a maximized window goes, the screen's origin when it
                // is as big as the screen, else where it is.
                const Rect screen = GetScreenImpl();
                Rect r = GetBoundsImpl();
                if (limits.max_width >= screen.width && limits.max_height >= screen.height)
                    r.x = r.y = 0;
                XMoveResizeWindow(d, window_, r.x, r.y, limits.max_width, limits.max_height);
            } else {
                SetMaximized(true);
            }
            break;
        }
        case ShowCommand::kNormal:
        case ShowCommand::kRestore:
            SetMaximized(false);
            XMapRaised(d, window_);
            break;
    }
    XFlush(d);
}

void X11Window::SetMaximized(bool on) {
    Display* d = Dpy(display_);
    SendClientMessage(d, root_, window_, Intern(d, "_NET_WM_STATE"), on ? 1 : 0,
                      static_cast<long>(Intern(d, "_NET_WM_STATE_MAXIMIZED_VERT")),
                      static_cast<long>(Intern(d, "_NET_WM_STATE_MAXIMIZED_HORZ")), 1, 0);
}

ShowCommand X11Window::GetShowStateImpl() const {
    if (!Exists()) return ShowCommand::kHide;
    Display* d = Dpy(display_);
    const long state = WmState(d, window_);
    if (state == IconicState) return ShowCommand::kMinimize;
    if (state == -1 || state == WithdrawnState) return ShowCommand::kHide;
    const Atom vert = Intern(d, "_NET_WM_STATE_MAXIMIZED_VERT");
    for (unsigned long a : GetCardinals(d, window_, "_NET_WM_STATE", XA_ATOM))
        if (a == vert) return ShowCommand::kMaximize;
    return ShowCommand::kNormal;
}

bool X11Window::GetPointerImpl(int* x, int* y, bool* button_down) const {
    if (!Exists()) return false;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(Dpy(display_), window_, &root, &child, &root_x, &root_y, x, y, &mask))
        return false;
    *button_down = (mask & Button1Mask) != 0;
    return true;
}

Rect X11Window::GetBoundsImpl() const {
    if (!Exists()) return {};
    Display* d = Dpy(display_);
    Window root = 0, child = 0;
    int x = 0, y = 0, sx = 0, sy = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(d, window_, &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(d, window_, root_, 0, 0, &sx, &sy, &child);
    return {sx, sy, static_cast<int>(width), static_cast<int>(height)};
}

void X11Window::SetBoundsImpl(const Rect& asked) {
    if (!Exists()) return;
    Display* d = Dpy(display_);
    // The window manager holds the window to its size limits (a logged-in main window is
    // screen-sized): the place asked for a smaller window would leave such a window partly off
    // the work area, so it is fitted into it with the size the window will have.
    const SizeLimits limits = ApplyDelegateLimits();
    Rect r = asked;
    if (limits.min_width > 0 && r.width < limits.min_width) r.width = limits.min_width;
    if (limits.min_height > 0 && r.height < limits.min_height) r.height = limits.min_height;
    if (limits.max_width > 0 && r.width > limits.max_width) r.width = limits.max_width;
    if (limits.max_height > 0 && r.height > limits.max_height) r.height = limits.max_height;
    if (r.width != asked.width || r.height != asked.height) {
        const Rect area = GetWorkAreaImpl();
        if (area.width > 0 && area.height > 0) {
            r.x = std::max(area.x, std::min(r.x, area.x + area.width - r.width));
            r.y = std::max(area.y, std::min(r.y, area.y + area.height - r.height));
        }
    }
    XMoveResizeWindow(d, window_, r.x, r.y, std::max(1, r.width), std::max(1, r.height));
    XFlush(d);
}

Rect X11Window::GetScreenImpl() const {
    Display* d = Dpy(display_);
    const int screen = DefaultScreen(d);
    return {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
}

Rect X11Window::GetWorkAreaImpl() const {
    Display* d = Dpy(display_);
    auto area = GetCardinals(d, root_, "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() >= 4)
        return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                static_cast<int>(area[3])};
    return GetScreenImpl();
}

void X11Window::SetRoundedShapeImpl(int width, int height, int corner, bool redraw) {
    (void)redraw;  // the server repaints what the shape uncovers by itself
    std::lock_guard<std::mutex> lock(shape_mutex_);
    shape_corner_ = width > 0 && height > 0 && corner > 0 ? corner : 0;
    // The shape covers the window as it is now, whatever size the caller expects it to have
    // (the window manager may have kept another size); later sizes re-cut it.
    Display* d = Dpy(display_);
    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, window_, &root, &x, &y, &w, &h, &border, &depth)) return;
    CutShapeLocked(static_cast<int>(w), static_cast<int>(h));
}

void X11Window::CutShape(int width, int height) {
    std::lock_guard<std::mutex> lock(shape_mutex_);
    CutShapeLocked(width, height);
}

void X11Window::SetConcealed(bool concealed) {
    if (!Exists()) return;
    std::lock_guard<std::mutex> lock(shape_mutex_);
    concealed_ = concealed;
    Display* d = Dpy(display_);
    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, window_, &root, &x, &y, &w, &h, &border, &depth)) return;
    CutShapeLocked(static_cast<int>(w), static_cast<int>(h));
}

void X11Window::CutShapeLocked(int width, int height) {
    Display* d = Dpy(display_);
    if (concealed_) {
        // One pixel of the top edge's middle stays: a window the browser finds wholly obscured
        // counts as hidden to it and draws nothing, so its first frame would never come.
        XRectangle pixel{static_cast<short>(std::max(0, width / 2)), 0, 1, 1};
        XShapeCombineRectangles(d, window_, ShapeBounding, 0, 0, &pixel, 1, ShapeSet, Unsorted);
        XFlush(d);
        return;
    }
    const int corner = shape_corner_;
    if (width <= 0 || height <= 0 || corner <= 0) {
        XShapeCombineMask(d, window_, ShapeBounding, 0, 0, None, ShapeSet);
        XFlush(d);
        return;
    }
    // The rounded rectangle of the whole window, with corner ellipses of corner by corner pixels.
    const int w = width, h = height;
    Pixmap mask = XCreatePixmap(d, window_, w, h, 1);
    GC gc = XCreateGC(d, mask, 0, nullptr);
    XSetForeground(d, gc, 0);
    XFillRectangle(d, mask, gc, 0, 0, w, h);
    XSetForeground(d, gc, 1);
    const int c = std::min({corner, w, h});
    const int r = c / 2;
    XFillRectangle(d, mask, gc, r, 0, w - 2 * r, h);
    XFillRectangle(d, mask, gc, 0, r, w, h - 2 * r);
    XFillArc(d, mask, gc, 0, 0, c, c, 0, 360 * 64);
    XFillArc(d, mask, gc, w - c, 0, c, c, 0, 360 * 64);
    XFillArc(d, mask, gc, 0, h - c, c, c, 0, 360 * 64);
    XFillArc(d, mask, gc, w - c, h - c, c, c, 0, 360 * 64);
    XShapeCombineMask(d, window_, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(d, gc);
    XFreePixmap(d, mask);
    XFlush(d);
}

void X11Window::SetSystemFrameImpl(bool with_system_menu) {
    Display* d = Dpy(display_);
    const Atom motif = Intern(d, "_MOTIF_WM_HINTS");
    if (with_system_menu) {
        XDeleteProperty(d, window_, motif);
    } else {
        // flags: decorations given; decorations: none.
        long hints[5] = {2, 0, 0, 0, 0};
        XChangeProperty(d, window_, motif, motif, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(hints), 5);
    }
    XFlush(d);
}

void X11Window::RequestCloseImpl() {
    PostToDelegate(state_, [](NativeWindowDelegate* dg) { dg->OnCloseRequested(); });
}

void X11Window::Raise() {
    if (!Exists()) return;
    Display* d = Dpy(display_);
    XMapRaised(d, window_);
    // Source 2: a pager-like request, which window managers honour without focus-stealing rules.
    SendClientMessage(d, root_, window_, Intern(d, "_NET_ACTIVE_WINDOW"), 2, CurrentTime, 0, 0, 0);
    XFlush(d);
}

void X11Window::Destroy() {
    if (!Exists()) return;
    Display* d = Dpy(display_);
    XDestroyWindow(d, window_);
    XFlush(d);
}

Rect ScreenSize() {
    Display* d = Dpy(OpenThreadedDisplay());
    if (!d) return {};
    const int screen = DefaultScreen(d);
    const Rect size{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
    XCloseDisplay(d);
    return size;
}

bool DisplayOpens(std::string* error) {
    const char* name = tav::SystemVariable("DISPLAY");
    if (!name || !*name) {
        *error =
            "no X display: DISPLAY is not set; set DISPLAY to a running X server or start "
            "with --headless";
        return false;
    }
    Display* d = XOpenDisplay(name);
    if (!d) {
        *error = std::string("no X display: the X server of DISPLAY=") + name +
                 " cannot be reached; set DISPLAY to a running X server or start with --headless";
        return false;
    }
    XCloseDisplay(d);
    return true;
}

unsigned long FindTopLevelWindow(const std::string& wm_class, pid_t pid,
                                 const std::set<unsigned long>& exclude,
                                 std::chrono::milliseconds limit) {
    Display* d = Dpy(OpenThreadedDisplay());
    if (!d) return 0;
    const Window root = DefaultRootWindow(d);
    // The window manager's changes of its client list (and of the windows under the root) wake
    // the wait; a change elsewhere (a window's own WM_STATE) is looked at within 50 ms.
    XSelectInput(d, root, PropertyChangeMask | SubstructureNotifyMask);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    unsigned long found = 0;
    for (;;) {
        for (Window w : ClientWindows(d, root)) {
            if (exclude.count(w) || !ClassMatches(d, w, wm_class)) continue;
            auto pids = GetCardinals(d, w, "_NET_WM_PID", XA_CARDINAL);
            if (pid > 0 && !pids.empty() && static_cast<pid_t>(pids[0]) != pid) continue;
            if (WmState(d, w) != NormalState) continue;
            found = w;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (found || now >= deadline) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (XPending(d) == 0) {
            pollfd ready{ConnectionNumber(d), POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count() + 1, 50)));
        }
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
        }
    }
    XCloseDisplay(d);
    return found;
}

}  // namespace tav::x11
