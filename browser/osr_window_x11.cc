/*
 * Runs a native X11 window that shows an off-screen browser: X events become calls on the
 * browser's host, and the frames that come back are drawn with OpenGL. A watcher thread waits on
 * the connection and posts DrainEvents to the UI thread, which reads the events and hands them on
 * in logical pixels. Frames arrive in OnPaint, pass through the renderer's texture and are swapped
 * onto the window. Create has to run before there is anything to draw on, and Destroy takes
 * everything down again. Posted tasks hold shared or weak pointers to the window, so a shared_ptr
 * must own it.
 */
#include "browser/osr_window_x11.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "browser/main_message_loop.h"
#include "common/string_util.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "platform/x11/display_pool.h"
#include "platform/x11/x11_input_method.h"
#include "platform/x11/x11_keys.h"

namespace tavclient {

using tav::browser::BrowserPtr;
using tav::browser::MouseButton;
using tav::browser::MouseEvent;
using tav::browser::PaintElementType;
using tav::browser::Rect;
using tav::browser::ThreadId;

namespace {

Display* Dpy(void* d) { return static_cast<Display*>(d); }

bool OnUi() { return tav::browser::CurrentlyOn(ThreadId::kUI); }

// Modifier flags of an X modifier state.
uint32_t ModifiersOfState(unsigned int state) {
    // In a button event X gives the state from just before it: a left press comes without
    // Button1Mask, and its release comes with it.
    uint32_t modifiers = 0;
    if (state & ShiftMask) modifiers |= tav::browser::kEventFlagShiftDown;
    if (state & LockMask) modifiers |= tav::browser::kEventFlagCapsLockOn;
    if (state & ControlMask) modifiers |= tav::browser::kEventFlagControlDown;
    if (state & Mod1Mask) modifiers |= tav::browser::kEventFlagAltDown;
    if (state & Button1Mask) modifiers |= tav::browser::kEventFlagLeftMouseButton;
    if (state & Button2Mask) modifiers |= tav::browser::kEventFlagMiddleMouseButton;
    if (state & Button3Mask) modifiers |= tav::browser::kEventFlagRightMouseButton;
    return modifiers;
}

unsigned int FontCursorOf(tav::browser::CursorType type) {
    switch (type) {
        case tav::browser::CursorType::kCross:
            return XC_crosshair;
        case tav::browser::CursorType::kHand:
            return XC_hand2;
        case tav::browser::CursorType::kIBeam:
            return XC_xterm;
        case tav::browser::CursorType::kWait:
            return XC_watch;
        case tav::browser::CursorType::kHelp:
            return XC_question_arrow;
        case tav::browser::CursorType::kMove:
            return XC_fleur;
        case tav::browser::CursorType::kNotAllowed:
            return XC_X_cursor;
        case tav::browser::CursorType::kProgress:
            return XC_watch;
        // Cursor types without a case of their own show the plain arrow.
        default:
            return XC_left_ptr;
    }
}

// Ends the process, so the return statements after its calls are not reached.
void FatalCheck(const char* condition, int line) {
    std::fprintf(stderr, "[FATAL:osr_window_x11.cc(%d)] Check failed: %s. \n", line, condition);
    std::abort();
}

}  // namespace

OsrWindowWin::OsrWindowWin(Delegate* delegate, const OsrRenderer::Settings& settings)
    : delegate_(delegate), renderer_(settings), renderer_bg_pixel_(settings.bg_color & 0xFFFFFF) {}

// Destroy belongs to the UI thread, so the last reference to the window has to be released there
// too.
OsrWindowWin::~OsrWindowWin() { Destroy(); }

// ---- operations of the holder ----

void OsrWindowWin::CreateBrowser(unsigned long parent, const Rect& rect,
                                 std::shared_ptr<ClientHandlerOsr> handler,
                                 std::function<void()> create_browser) {
    // Off the UI thread the call posts itself with its arguments copied and returns at once, so
    // the caller cannot count on the work being done. The shared pointer in the task keeps the
    // window alive until then. The other operations of the holder follow the same pattern.
    if (!OnUi()) {
        tav::browser::PostTask(ThreadId::kUI,
                               [self = shared_from_this(), parent, rect, handler, create_browser] {
                                   self->CreateBrowser(parent, rect, handler, create_browser);
                               });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    handler_ = handler;
    // The native window comes first, so that callbacks made while the browser is being created
    // already find a window and its size.
    Create(parent, rect);
    if (create_browser) create_browser();
}

void OsrWindowWin::ShowPopup(unsigned long parent, int x, int y, int width, int height) {
    if (!OnUi()) {
        tav::browser::PostTask(ThreadId::kUI,
                               [self = shared_from_this(), parent, x, y, width, height] {
                                   self->ShowPopup(parent, x, y, width, height);
                               });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // If the window exists already, Create changes nothing and the position and size given here
    // are ignored.
    Create(parent, {x, y, width, height});
    if (auto* h = host()) h->WasResized();
    Show();
}

void OsrWindowWin::Show() {
    if (!OnUi()) {
        tav::browser::PostTask(ThreadId::kUI, [self = shared_from_this()] { self->Show(); });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Before the browser exists there is nothing to show; OnAfterCreated posts another Show once
    // it does.
    if (!browser_) return;
    if (hwnd_ && display_) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(Dpy(display_), hwnd_, &attributes) &&
            attributes.map_state == IsUnmapped) {
            XMapWindow(Dpy(display_), hwnd_);
            XFlush(Dpy(display_));
        }
    }
    if (auto* h = host()) {
        // hidden_ makes sure the browser hears of a change of visibility just once, while the
        // focus event is sent again on each call.
        if (hidden_) {
            h->WasHidden(false);
            hidden_ = false;
        }
        h->SendFocusEvent(true);
    }
}

void OsrWindowWin::Hide() {
    if (!OnUi()) {
        tav::browser::PostTask(ThreadId::kUI, [self = shared_from_this()] { self->Hide(); });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!browser_) return;
    if (auto* h = host()) {
        // Focus is taken away before the browser is told that it is hidden, the reverse of the
        // order in Show. The X window itself stays mapped.
        h->SendFocusEvent(false);
        if (!hidden_) {
            h->WasHidden(true);
            hidden_ = true;
        }
    }
}

void OsrWindowWin::SetBounds(int x, int y, int width, int height) {
    if (!OnUi()) {
        tav::browser::PostTask(ThreadId::kUI, [self = shared_from_this(), x, y, width, height] {
            self->SetBounds(x, y, width, height);
        });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // X rejects a width or height of 0, so such bounds are ignored. client_rect_ is not touched
    // here: it follows when the ConfigureNotify for the new size reaches OnSize.
    if (hwnd_ && display_ && width > 0 && height > 0) {
        XMoveResizeWindow(Dpy(display_), hwnd_, x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
        XFlush(Dpy(display_));
    }
}

void OsrWindowWin::SetFocus() {
    if (!OnUi()) {
        tav::browser::PostTask(ThreadId::kUI, [self = shared_from_this()] { self->SetFocus(); });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (hwnd_ && display_) {
        XSetInputFocus(Dpy(display_), hwnd_, RevertToParent, CurrentTime);
        XFlush(Dpy(display_));
    }
}

void OsrWindowWin::SetDeviceScaleFactor(float factor) {
    if (!OnUi()) {
        tav::browser::PostTask(ThreadId::kUI, [self = shared_from_this(), factor] {
            self->SetDeviceScaleFactor(factor);
        });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (factor == device_scale_factor_) return;
    // The logical sizes are worked out from client_rect_ and this factor whenever the browser
    // asks, so it only has to be told to ask again. A client area 800 pixels wide is 800 units at
    // factor 1 and 400 at factor 2.
    device_scale_factor_ = factor;
    if (auto* h = host()) {
        h->NotifyScreenInfoChanged();
        h->WasResized();
    }
}

// ---- the native window ----

bool OsrWindowWin::Create(unsigned long parent, const Rect& rect) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // A second call keeps the existing window and counts as success, whatever the parent and
    // rectangle.
    if (hwnd_) return true;
    // A connection of the pool, never closed: the cursors' library keeps RENDER state per
    // connection by its address, as the dialogs' fonts do (display_pool.h). So the GL driver
    // Mesa loads for the window's context stays loaded too: Mesa unloads it as the connection
    // closes, which left the memory its globals hold out of reach (a leak report of an unknown
    // module).
    Display* dpy = static_cast<Display*>(tav::x11::TakeDisplay());
    if (!dpy) {
        FatalCheck("hwnd_", __LINE__);
        return false;
    }
    // Pairs of attribute and least value, ended by None; GLX_RGBA and GLX_DOUBLEBUFFER stand
    // alone. The back buffer is needed because ReleaseCurrent shows a finished picture by
    // swapping.
    int attributes[] = {
        GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
        8,        GLX_DEPTH_SIZE,   16,           None};
    XVisualInfo* visual = glXChooseVisual(dpy, DefaultScreen(dpy), attributes);
    if (!visual) {
        tav::x11::GiveBackDisplay(dpy);
        FatalCheck("hwnd_", __LINE__);
        return false;
    }
    const Window parent_window = parent ? parent : RootWindow(dpy, DefaultScreen(dpy));
    // The visual chosen for OpenGL may differ from the parent's. X then demands a colormap of that
    // visual and an explicit border pixel, and would refuse the window with BadMatch if it had to
    // inherit them.
    colormap_ = XCreateColormap(dpy, parent_window, visual->visual, AllocNone);
    XSetWindowAttributes set{};
    set.colormap = colormap_;
    set.border_pixel = 0;
    // The background colour shows until the first frame (the renderer's colour as 0xRRGGBB).
    set.background_pixel = renderer_bg_pixel_;
    set.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                     LeaveWindowMask | FocusChangeMask;
    // X does not allow windows of size 0, so an empty rectangle gives a window of 1 by 1 pixel.
    const Window window = XCreateWindow(
        dpy, parent_window, rect.x, rect.y, static_cast<unsigned>(rect.width > 0 ? rect.width : 1),
        static_cast<unsigned>(rect.height > 0 ? rect.height : 1), 0, visual->depth, InputOutput,
        visual->visual, CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &set);
    if (!window) {
        XFreeColormap(dpy, colormap_);
        colormap_ = 0;
        XFree(visual);
        tav::x11::GiveBackDisplay(dpy);
        FatalCheck("hwnd_", __LINE__);
        return false;
    }
    display_ = dpy;
    visual_info_ = visual;
    hwnd_ = window;
    input_method_ = std::make_unique<tav::x11::InputMethod>(dpy, window);
    // XSelectInput replaces the whole mask, so the events chosen above have to be named again
    // beside those the input method wants.
    if (const long extra = input_method_->EventMask())
        XSelectInput(dpy, window, set.event_mask | extra);
    // The program's window moving on the screen (a move only reaches its own window): the
    // page's window position follows it.
    if (parent) {
        top_ = parent;
        // Event masks are kept per connection, so this does not disturb what the program's own
        // connection selects on the same window.
        XSelectInput(dpy, parent, StructureNotifyMask);
    }
    // The window keeps the cursor it was given; the connection outlives the window.
    const Cursor arrow = XCreateFontCursor(dpy, XC_left_ptr);
    XDefineCursor(dpy, window, arrow);
    XFreeCursor(dpy, arrow);
    XMapWindow(dpy, window);
    XFlush(dpy);
    // The requested size stands until a ConfigureNotify brings the real one.
    client_rect_ = {0, 0, rect.width, rect.height};

    // The drop target holds a bare pointer to this window, both as callback and in the drag loop;
    // Destroy clears and deletes it before the window goes.
    drop_target_ = std::make_unique<DropTarget>(
        this, [this](const DataObject& data, uint32_t effect, bool* dropped) {
            return RunDragLoop(data, effect, dropped);
        });

    // The pipe lets Destroy end the watcher's wait at once. stop_ is set back because an earlier
    // Destroy leaves it true, and the new watcher would end before its first wait.
    if (::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) == 0) {
        stop_ = false;
        watcher_ = std::thread([this] { WatchEvents(); });
    }

    // Copied, because a posted closure may run after hwnd_ has been cleared or replaced.
    const unsigned long handle = hwnd_;
    if (delegate_) {
        MainMessageLoop* loop = MainMessageLoop::Get();
        // The delegate is told on the main loop's thread: directly when this is that thread or no
        // loop exists, else by a closure. The closure looks at the window and the delegate again,
        // as either may be gone by then.
        if (!loop || loop->RunsTasksOnCurrentThread()) {
            delegate_->OsrNativeWindowCreated(handle);
        } else {
            std::weak_ptr<OsrWindowWin> weak = weak_from_this();
            loop->PostClosure([weak, handle] {
                if (auto self = weak.lock())
                    if (self->delegate_) self->delegate_->OsrNativeWindowCreated(handle);
            });
        }
    }
    return true;
}

void OsrWindowWin::Destroy() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The watcher can be in one of two waits: the byte in the pipe ends its poll, and the
    // notification ends its wait for a drain. That drain would need this very thread, which is
    // about to block in join, so the waiting must be called off first.
    if (watcher_.joinable()) {
        stop_ = true;
        if (wake_fds_[1] >= 0) (void)!::write(wake_fds_[1], "x", 1);
        {
            // Changing the flag under the lock keeps the notification from falling between the
            // watcher's check of the condition and its going to sleep.
            std::lock_guard<std::mutex> lock(drain_mutex_);
            drain_pending_ = false;
        }
        drain_cv_.notify_all();
        watcher_.join();
    }
    // Closed only after the join, since the watcher polls the reading end until it stops.
    for (int& fd : wake_fds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (drop_target_) drop_target_->ClearCallback();
    drop_target_.reset();
    // Must come before XDestroyWindow: deleting the texture needs the context current, and that
    // needs the window.
    DisableGL();
    input_method_.reset();
    if (display_) {
        Display* dpy = Dpy(display_);
        // The connection goes on in the pool: the program's window is no longer watched on it.
        if (top_) XSelectInput(dpy, top_, NoEventMask);
        if (hwnd_) XDestroyWindow(dpy, hwnd_);
        if (colormap_) XFreeColormap(dpy, colormap_);
        if (visual_info_) XFree(visual_info_);
        tav::x11::GiveBackDisplay(dpy);
    }
    // With the fields cleared, another Destroy finds nothing left to release. That happens in
    // normal use, as OnBeforeClose calls it and the destructor calls it again.
    top_ = 0;
    display_ = nullptr;
    visual_info_ = nullptr;
    colormap_ = 0;
    hwnd_ = 0;
}

// Watcher thread: waits until the connection has something to read (or a while has passed,
// since Xlib may already hold queued events), lets the UI thread read it, and waits for that.
void OsrWindowWin::WatchEvents() {
    const int fd = ConnectionNumber(Dpy(display_));
    // Weak on purpose: if the watcher held the last strong reference, the destructor would run on
    // this thread and try to join it with itself.
    std::weak_ptr<OsrWindowWin> weak = weak_from_this();
    while (!stop_) {
        // The second descriptor is the wake pipe, written to by Destroy.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        // A short wait while a delayed render is due.
        ::poll(fds, 2, render_wanted_ ? 33 : 100);
        if (stop_) break;
        {
            std::unique_lock<std::mutex> lock(drain_mutex_);
            drain_pending_ = true;
        }
        // If the UI thread no longer accepts tasks, nobody can read the events any more and the
        // watcher ends.
        if (!tav::browser::PostTask(ThreadId::kUI, [weak] {
                if (auto self = weak.lock()) self->DrainEvents();
            }))
            break;
        // Until the UI thread has read the connection, poll would return at once again and flood
        // it with tasks. The wait is limited to a second, so that a drain that does not come, say
        // because the UI thread is busy, only delays the next round.
        std::unique_lock<std::mutex> lock(drain_mutex_);
        drain_cv_.wait_for(lock, std::chrono::milliseconds(1000),
                           [this] { return !drain_pending_ || stop_; });
    }
}

void OsrWindowWin::DrainEvents() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // During a drag out of the page RunDragLoop reads the connection itself, so a drain that runs
    // meanwhile must leave the events to it.
    if (display_ && hwnd_ && !in_drag_loop_) {
        Display* dpy = Dpy(display_);
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            // Events that the input method takes for composing text go no further.
            if (input_method_ && input_method_->Filter(&event)) continue;
            // On the program's window only moves matter; its other structure events are dropped.
            if (top_ && event.xany.window == top_) {
                if (event.type == ConfigureNotify) OnMoved();
                continue;
            }
            if (event.xany.window != hwnd_) continue;
            switch (event.type) {
                case ConfigureNotify:
                    OnSize(event.xconfigure.width, event.xconfigure.height);
                    break;
                case Expose:
                    // X splits an uncovered area into several events and counts down; the one with
                    // count 0 is the last, so one repaint serves them all.
                    if (event.xexpose.count == 0) OnExpose();
                    break;
                case FocusIn:
                    if (input_method_) input_method_->Focus(true);
                    OnFocus(true);
                    break;
                case FocusOut:
                    if (input_method_) input_method_->Focus(false);
                    OnFocus(false);
                    break;
                case ButtonPress:
                case ButtonRelease:
                    OnMouseButton(static_cast<int>(event.xbutton.button), event.type == ButtonPress,
                                  event.xbutton.x, event.xbutton.y, event.xbutton.state,
                                  static_cast<double>(event.xbutton.time));
                    break;
                case MotionNotify:
                    OnMouseMove(event.xmotion.x, event.xmotion.y, event.xmotion.state,
                                static_cast<double>(event.xmotion.time));
                    break;
                case LeaveNotify:
                    // Pointer grabs also produce leave events, with other modes, although the
                    // pointer has not moved out; these are skipped.
                    if (event.xcrossing.mode == NotifyNormal)
                        OnMouseLeave(event.xcrossing.x, event.xcrossing.y, event.xcrossing.state,
                                     static_cast<double>(event.xcrossing.time));
                    break;
                case KeyPress:
                case KeyRelease: {
                    // A press gives its text through the input method (UTF-8, any script); a
                    // release only its key.
                    KeySym sym = 0;
                    std::string typed;
                    if (event.type == KeyPress && input_method_) {
                        unsigned long keysym = 0;
                        typed = input_method_->TextOf(&event.xkey, &keysym);
                        sym = keysym;
                    } else {
                        char text[32] = {};
                        XLookupString(&event.xkey, text, sizeof text - 1, &sym, nullptr);
                    }
                    // Control characters are keys, not text.
                    if (typed.size() == 1 &&
                        (static_cast<unsigned char>(typed[0]) < 0x20 || typed[0] == 0x7F) &&
                        typed[0] != '\r')
                        typed.clear();
                    // Of the single control characters only the carriage return is still in the
                    // text here. Tab, Backspace and Delete arrive as key codes without text, while
                    // Enter also gets a character event.
                    OnKey(event.type == KeyPress, tav::x11::VirtualKeyOf(sym),
                          static_cast<int>(event.xkey.keycode), event.xkey.state, typed);
                    break;
                }
                default:
                    break;
            }
            // A handler can lead to Destroy, which gives the connection back; reading on would use
            // a connection that is no longer this window's. The posted task's strong pointer keeps
            // the object itself alive meanwhile.
            if (!display_) break;
        }
        // The delayed render needs no X event to start it, since the watcher posts a drain after a
        // timeout as well.
        if (render_task_pending_ && std::chrono::steady_clock::now() >= render_due_) Render();
    }
    {
        // Done even when nothing was read, so that the watcher is released whatever state the
        // window is in.
        std::lock_guard<std::mutex> lock(drain_mutex_);
        drain_pending_ = false;
    }
    drain_cv_.notify_all();
}

// ---- OpenGL ----

bool OsrWindowWin::EnableGL() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The context is made on first use and kept. The first successful call leaves no context
    // current, so callers still have to call MakeCurrent.
    if (hrc_) return true;
    if (!display_ || !hwnd_ || !visual_info_) return false;
    GLXContext context =
        glXCreateContext(Dpy(display_), static_cast<XVisualInfo*>(visual_info_), nullptr, True);
    if (!context) return false;
    hrc_ = context;
    if (!MakeCurrent()) return false;
    renderer_.Initialize();
    ReleaseCurrent(false);
    return true;
}

void OsrWindowWin::DisableGL() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!hrc_) return;
    // The texture is deleted while its context still exists and is current; the context itself
    // goes afterwards.
    if (display_ && hwnd_ && MakeCurrent()) {
        renderer_.Cleanup();
        ReleaseCurrent(false);
    }
    if (display_) glXDestroyContext(Dpy(display_), static_cast<GLXContext>(hrc_));
    hrc_ = nullptr;
}

bool OsrWindowWin::MakeCurrent() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return hrc_ && display_ && glXMakeCurrent(Dpy(display_), hwnd_, static_cast<GLXContext>(hrc_));
}

void OsrWindowWin::ReleaseCurrent(bool swap) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!display_) return;
    // The swap comes before the context is released and shows what was drawn in the back buffer.
    // Without swap the window's picture stays as it was.
    if (swap) glXSwapBuffers(Dpy(display_), hwnd_);
    glXMakeCurrent(Dpy(display_), None, nullptr);
}

void OsrWindowWin::Invalidate() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The render runs from the event pump once the delay has passed (at most one pending).
    if (render_task_pending_) return;
    render_task_pending_ = true;
    render_due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(33);
    // Makes the watcher poll for 33 instead of 100 ms from its next round on. A poll that is
    // already running is not cut short, so the render can come somewhat later than render_due_.
    render_wanted_ = true;
}

void OsrWindowWin::Render() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Cleared before drawing, so a request is used up even when OpenGL is not available, and the
    // next Invalidate can schedule again.
    render_task_pending_ = false;
    render_wanted_ = false;
    if (!EnableGL() || !MakeCurrent()) return;
    renderer_.Render();
    ReleaseCurrent(true);
}

// ---- render callbacks ----

void OsrWindowWin::OnAfterCreated(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    browser_ = browser;
    // Show runs as a task of its own, after this callback has returned. A popup whose window does
    // not exist yet is shown by ShowPopup instead.
    if (hwnd_) {
        std::weak_ptr<OsrWindowWin> weak = weak_from_this();
        tav::browser::PostTask(ThreadId::kUI, [weak] {
            if (auto self = weak.lock()) self->Show();
        });
    }
}

void OsrWindowWin::OnBeforeClose(const BrowserPtr&) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The handler is detached first, so that it no longer reports to a window that is being taken
    // down; the weak pointer covers a handler that is already gone.
    if (auto handler = handler_.lock()) handler->DetachOsrDelegate();
    browser_.reset();
    Destroy();
}

// The view's rectangle on the screen: the program's window is borderless and the view fills it,
// so this is where the pupil sees the window and how large it is.
bool OsrWindowWin::GetRootScreenRect(const BrowserPtr&, Rect* rect) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!hwnd_ || !display_) return false;
    Display* dpy = Dpy(display_);
    Window child = 0;
    int x = 0, y = 0;
    if (!XTranslateCoordinates(dpy, hwnd_, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
        return false;
    // X answers in device pixels, the browser wants logical ones: an origin at 101 with factor 2
    // becomes 50.
    rect->x = DeviceToLogical(x, device_scale_factor_);
    rect->y = DeviceToLogical(y, device_scale_factor_);
    rect->width = DeviceToLogical(client_rect_.width, device_scale_factor_);
    rect->height = DeviceToLogical(client_rect_.height, device_scale_factor_);
    return true;
}

bool OsrWindowWin::GetViewRect(const BrowserPtr&, Rect* rect) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    rect->x = rect->y = 0;
    // Needs no native window, only the last known client size: 1001 pixels at factor 1.5 give 667.
    rect->width = DeviceToLogical(client_rect_.width, device_scale_factor_);
    rect->height = DeviceToLogical(client_rect_.height, device_scale_factor_);
    return true;
}

bool OsrWindowWin::GetScreenPoint(const BrowserPtr&, int view_x, int view_y, int* screen_x,
                                  int* screen_y) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!hwnd_ || !display_) return false;
    Display* dpy = Dpy(display_);
    Window child = 0;
    int x = 0, y = 0;
    // The view point is scaled up to device pixels and moved by the window's origin. The result
    // stays in device pixels, unlike that of GetRootScreenRect.
    XTranslateCoordinates(dpy, hwnd_, DefaultRootWindow(dpy),
                          LogicalToDevice(view_x, device_scale_factor_),
                          LogicalToDevice(view_y, device_scale_factor_), &x, &y, &child);
    *screen_x = x;
    *screen_y = y;
    return true;
}

bool OsrWindowWin::GetScreenInfo(const BrowserPtr& browser, tav::browser::ScreenInfo* info) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!hwnd_) return false;
    Rect view;
    // The screen described here is the view itself, in logical pixels with its origin at 0, 0, not
    // the monitor.
    GetViewRect(browser, &view);
    info->device_scale_factor = device_scale_factor_;
    // Popups stay inside the view.
    info->x = info->avail_x = view.x;
    info->y = info->avail_y = view.y;
    info->width = info->avail_width = view.width;
    info->height = info->avail_height = view.height;
    return true;
}

void OsrWindowWin::OnPopupShow(const BrowserPtr& browser, bool show) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!show) {
        // The popup's pixels are part of the one texture, so only a new view frame removes them.
        // The rectangles have to be empty before that frame is asked for, because OnPaint adds the
        // popup again while its rectangle is not empty.
        renderer_.ClearPopupRects();
        if (auto* h = host()) h->Invalidate(PaintElementType::kView);
    }
    renderer_.OnPopupShow(browser, show);
}

void OsrWindowWin::OnPopupSize(const BrowserPtr& browser, const Rect& rect) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    renderer_.OnPopupSize(browser, LogicalToDevice(rect, device_scale_factor_));
}

void OsrWindowWin::OnPaint(const BrowserPtr& browser, PaintElementType type,
                           const std::vector<Rect>& dirty_rects, const void* buffer, int width,
                           int height) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // This is the popup frame asked for further down, delivered while the outer call is still
    // running. The context is already current and the outer call draws and swaps, so only the
    // upload is left to do.
    if (painting_popup_) {
        renderer_.OnPaint(browser, type, dirty_rects, buffer, width, height);
        return;
    }
    if (!EnableGL() || !MakeCurrent()) return;
    renderer_.OnPaint(browser, type, dirty_rects, buffer, width, height);
    // The view frame has just overwritten the texture under the popup, so an open popup is asked
    // to paint itself on top before anything is shown. The flag marks frames that arrive during
    // that request.
    if (type == PaintElementType::kView && !IsEmptyRect(renderer_.popup_rect())) {
        painting_popup_ = true;
        if (auto* h = host()) h->Invalidate(PaintElementType::kPopup);
        painting_popup_ = false;
    }
    renderer_.Render();
    ReleaseCurrent(true);
}

void OsrWindowWin::OnCursorChange(const BrowserPtr&, tav::browser::CursorType type) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!hwnd_ || !display_) return;
    Display* dpy = Dpy(display_);
    const Cursor cursor = XCreateFontCursor(dpy, FontCursorOf(type));
    // The server keeps a cursor for as long as a window uses it, so the client's handle can be
    // freed straight away.
    XDefineCursor(dpy, hwnd_, cursor);
    XFreeCursor(dpy, cursor);
    XFlush(dpy);
}

bool OsrWindowWin::StartDragging(const BrowserPtr& browser, const tav::browser::DragData& drag_data,
                                 uint32_t allowed_ops, int, int) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!drop_target_) return false;
    // Cleared before the drag, so that an answer left from an earlier one is not taken for this
    // one's, and again after it.
    current_drag_op_ = tav::browser::kDragOperationNone;
    // Returns only when the drag is over, since the drop target runs RunDragLoop inside this call.
    const uint32_t result = drop_target_->StartDragging(drag_data, allowed_ops);
    current_drag_op_ = tav::browser::kDragOperationNone;
    int x = 0, y = 0;
    if (display_ && hwnd_) {
        Window root = 0, child = 0;
        int root_x = 0, root_y = 0;
        unsigned int mask = 0;
        // Only the window-relative position is used. It tells the browser where the drag ended,
        // also after a cancel; without a window it stays 0, 0.
        XQueryPointer(Dpy(display_), hwnd_, &root, &child, &root_x, &root_y, &x, &y, &mask);
    }
    if (auto* h = browser ? browser->GetOffscreenHost() : nullptr) {
        // The end point and the result are reported first, then the end of the drag as a whole.
        h->DragSourceEndedAt(DeviceToLogical(x, device_scale_factor_),
                             DeviceToLogical(y, device_scale_factor_), result);
        h->DragSourceSystemDragEnded();
    }
    return true;
}

void OsrWindowWin::UpdateDragCursor(const BrowserPtr&, uint32_t operation) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Despite the name no cursor is changed. The value is remembered and becomes the answer of
    // OnDragEnter, OnDragOver and OnDrop.
    current_drag_op_ = operation;
}

// ---- drags over the view ----

uint32_t OsrWindowWin::OnDragEnter(const tav::browser::DragData& drag_data, const MouseEvent& event,
                                   uint32_t allowed_ops) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (auto* h = host()) {
        const MouseEvent logical = DeviceToLogical(event, device_scale_factor_);
        h->DragTargetDragEnter(drag_data, logical, allowed_ops);
        // Entering is followed by a move to the same point, which gives the page a first chance to
        // choose an operation. The answer below is the latest one reported through
        // UpdateDragCursor.
        h->DragTargetDragOver(logical, allowed_ops);
    }
    return current_drag_op_;
}

uint32_t OsrWindowWin::OnDragOver(const MouseEvent& event, uint32_t allowed_ops) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (auto* h = host())
        h->DragTargetDragOver(DeviceToLogical(event, device_scale_factor_), allowed_ops);
    return current_drag_op_;
}

void OsrWindowWin::OnDragLeave() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (auto* h = host()) h->DragTargetDragLeave();
}

uint32_t OsrWindowWin::OnDrop(const MouseEvent& event, uint32_t allowed_ops) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (auto* h = host()) {
        const MouseEvent logical = DeviceToLogical(event, device_scale_factor_);
        // A last move brings the page to the exact drop point before the drop itself.
        h->DragTargetDragOver(logical, allowed_ops);
        h->DragTargetDrop(logical);
    }
    return current_drag_op_;
}

// The drag loop of a drag that left the page: the pointer stays with this window (its button
// is still held), so the drag runs over the view until the button is released (a drop) or
// Escape is pressed (cancelled). Drops on other programs are not offered.
uint32_t OsrWindowWin::RunDragLoop(const DataObject& data, uint32_t allowed_effect, bool* dropped) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    *dropped = false;
    if (!display_ || !hwnd_ || !drop_target_) return kDropEffectNone;
    Display* dpy = Dpy(display_);
    // Keeps DrainEvents off the connection while this loop reads it.
    in_drag_loop_ = true;
    uint32_t effect = allowed_effect;
    bool entered = false;
    // A limit in case neither a release nor Escape is ever seen; *dropped is then still false and
    // the result is no effect.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // X numbers the middle button 2 and the right one 3, while the drag protocol has right as 2
    // and middle as 16, so the bits cross over. Left button with Shift gives 1 + 4 = 5.
    auto key_state_of = [](unsigned int state) {
        uint32_t key_state = 0;
        if (state & Button1Mask) key_state |= 1;
        if (state & Button3Mask) key_state |= 2;
        if (state & ShiftMask) key_state |= 4;
        if (state & ControlMask) key_state |= 8;
        if (state & Button2Mask) key_state |= 16;
        if (state & Mod1Mask) key_state |= 32;
        return key_state;
    };
    auto over = [&](int x, int y, unsigned int state) {
        // The target writes its answer into effect, so the allowed effects are put back before
        // each call. The first call enters, later ones move.
        effect = allowed_effect;
        if (!entered) {
            entered = true;
            drop_target_->DragEnter(data, key_state_of(state), x, y, &effect);
        } else {
            drop_target_->DragOver(key_state_of(state), x, y, &effect);
        }
    };
    bool escape = false;
    while (std::chrono::steady_clock::now() < deadline) {
        Window root = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        // Position and buttons are asked for directly, so the loop does not depend on motion or
        // release events.
        XQueryPointer(dpy, hwnd_, &root, &child, &root_x, &root_y, &x, &y, &mask);
        // The queue is emptied only to find an Escape; the query above already covers what the
        // pointer events would tell.
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape) escape = true;
        }
        const DragSourceAction action = QueryContinueDrag(escape, key_state_of(mask));
        if (action == DragSourceAction::kCancel) {
            if (entered) drop_target_->DragLeave();
            break;
        }
        if (action == DragSourceAction::kDrop) {
            // Runs once more before the drop, so that the target has been entered even when the
            // button was released before the first round.
            over(x, y, mask);
            effect = allowed_effect;
            drop_target_->Drop(data, key_state_of(mask), x, y, &effect);
            *dropped = effect != kDropEffectNone;
            break;
        }
        over(x, y, mask);
        // Waits for the next event but at most 20 ms, as the pointer has to be queried again even
        // when nothing arrives.
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
    in_drag_loop_ = false;
    // A cancelled drag, or a drop that the target refused, counts as no effect, whatever the last
    // move answered.
    return *dropped ? effect : kDropEffectNone;
}

// ---- input ----

bool OsrWindowWin::IsOverPopupWidget(int x, int y) const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The test is in device pixels against the place where the popup is drawn. Without a popup the
    // rectangle is empty and contains no point.
    return RectContains(renderer_.popup_rect(), x, y);
}

int OsrWindowWin::GetPopupXOffset() const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return renderer_.original_popup_rect().x - renderer_.popup_rect().x;
}

int OsrWindowWin::GetPopupYOffset() const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return renderer_.original_popup_rect().y - renderer_.popup_rect().y;
}

void OsrWindowWin::ApplyPopupOffset(int* x, int* y) const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The browser still believes the popup is where it reported it. Reported at x 750 with a width
    // of 100 in a view of 800, it is drawn at 700, so a pointer at 720 is passed on as 770.
    if (IsOverPopupWidget(*x, *y)) {
        *x += GetPopupXOffset();
        *y += GetPopupYOffset();
    }
}

void OsrWindowWin::OnMouseButton(int button, bool press, int x, int y, unsigned int state,
                                 double time) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Wheel notches come as buttons 4 to 7.
    if (button >= 4 && button <= 7) {
        // X sends a press and a release for each notch; only the press counts.
        if (!press) return;
        auto* h = host();
        if (!h) return;
        // Up (4) and left (6) are positive, down (5) and right (7) negative, 120 a notch.
        int delta = button == 4 || button == 6 ? 120 : -120;
        ApplyPopupOffset(&x, &y);
        MouseEvent event =
            DeviceToLogical(MouseEvent{x, y, ModifiersOfState(state)}, device_scale_factor_);
        // Shift turns the vertical wheel into a horizontal one.
        const bool horizontal = button >= 6 || (state & ShiftMask);
        h->SendMouseWheelEvent(event, horizontal ? delta : 0, horizontal ? 0 : delta);
        return;
    }
    if (button < 1 || button > 3) return;
    const MouseButton which = button == 1   ? MouseButton::kLeft
                              : button == 2 ? MouseButton::kMiddle
                                            : MouseButton::kRight;
    if (press) {
        if (hwnd_) SetFocus();
        // A press with Shift starts turning the view instead of clicking. The page sees neither
        // this press nor its release.
        if (state & ShiftMask) {
            last_mouse_x_ = current_mouse_x_ = x;
            last_mouse_y_ = current_mouse_y_ = y;
            mouse_rotation_ = true;
            return;
        }
        // Counted at the real pointer position, before the popup offset is added, as OnMouseMove
        // does too; otherwise opening a popup would look like a movement.
        const int count = clicks_.OnPress(which, x, y, time);
        if (auto* h = host()) {
            last_mouse_down_on_view_ = !IsOverPopupWidget(x, y);
            ApplyPopupOffset(&x, &y);
            const MouseEvent event =
                DeviceToLogical(MouseEvent{x, y, ModifiersOfState(state)}, device_scale_factor_);
            h->SendMouseClickEvent(event, which, false, count);
        }
        return;
    }
    // Letting go ends the rotation and puts the view straight again.
    if (mouse_rotation_) {
        mouse_rotation_ = false;
        renderer_.SetSpin(0, 0);
        Invalidate();
        return;
    }
    auto* h = host();
    if (!h) return;
    const bool popup_offset = GetPopupXOffset() != 0 || GetPopupYOffset() != 0;
    // A press on the view can open a popup under the pointer. If that popup was moved, the offset
    // would carry the release away from its press, so the release is dropped.
    if (last_mouse_down_on_view_ && IsOverPopupWidget(x, y) && popup_offset) return;
    ApplyPopupOffset(&x, &y);
    const MouseEvent event =
        DeviceToLogical(MouseEvent{x, y, ModifiersOfState(state)}, device_scale_factor_);
    // The release repeats the count of its press, or 0 if the pointer has meanwhile moved far
    // enough to end the series.
    h->SendMouseClickEvent(event, which, true, clicks_.count());
}

void OsrWindowWin::OnMouseMove(int x, int y, unsigned int state, double time) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    clicks_.OnMove(x, y, time);
    if (mouse_rotation_) {
        current_mouse_x_ = x;
        current_mouse_y_ = y;
        renderer_.IncrementSpin(static_cast<float>(current_mouse_x_ - last_mouse_x_),
                                static_cast<float>(current_mouse_y_ - last_mouse_y_));
        // Each move adds only its distance from the one before, so the last position must follow
        // along.
        last_mouse_x_ = current_mouse_x_;
        last_mouse_y_ = current_mouse_y_;
        Invalidate();
        return;
    }
    mouse_tracking_ = true;
    if (auto* h = host()) {
        ApplyPopupOffset(&x, &y);
        h->SendMouseMoveEvent(
            DeviceToLogical(MouseEvent{x, y, ModifiersOfState(state)}, device_scale_factor_),
            false);
    }
}

void OsrWindowWin::OnMouseLeave(int x, int y, unsigned int state, double time) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Leaving counts as a move, so it can end a click series too.
    clicks_.OnMove(x, y, time);
    mouse_tracking_ = false;
    if (auto* h = host())
        h->SendMouseMoveEvent(
            DeviceToLogical(MouseEvent{x, y, ModifiersOfState(state)}, device_scale_factor_), true);
}

void OsrWindowWin::OnKey(bool press, int windows_key_code, int native_key_code, unsigned int state,
                         const std::string& text) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto* h = host();
    if (!h) return;
    tav::browser::OsrKeyEvent event;
    event.windows_key_code = windows_key_code;
    event.native_key_code = native_key_code;
    event.is_system_key = (state & Mod1Mask) != 0;
    event.modifiers = ModifiersOfState(state);
    event.type = press ? tav::browser::OsrKeyEvent::Type::kRawKeyDown
                       : tav::browser::OsrKeyEvent::Type::kKeyUp;
    // The key itself goes first, with or without text; a release ends here.
    h->SendKeyEvent(event);
    if (!press || text.empty()) return;
    // The characters the key (or the input method's commit) typed follow its press, one
    // character event each, as the character messages follow the key-down message.
    event.type = tav::browser::OsrKeyEvent::Type::kChar;
    // A wchar_t holds a whole code point on Linux, so "é" makes one event with code 0xE9, and a
    // commit of three characters makes three events after a single key press.
    for (const wchar_t c : StringUtil::Utf8ToWide(text)) {
        event.windows_key_code = static_cast<int>(c);
        event.text = StringUtil::WideToUtf8(std::wstring(1, c));
        h->SendKeyEvent(event);
    }
}

void OsrWindowWin::OnFocus(bool focus) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (auto* h = host()) h->SendFocusEvent(focus);
}

void OsrWindowWin::OnSize(int width, int height) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Stored before the browser is told, because it answers by asking GetViewRect, which reads
    // this.
    client_rect_ = {0, 0, width, height};
    if (auto* h = host()) h->WasResized();
}

void OsrWindowWin::OnMoved() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The size is unchanged, but this call makes the browser ask for its rectangles again, and so
    // for the new position on the screen.
    if (auto* h = host()) h->WasResized();
}

void OsrWindowWin::OnExpose() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The picture is not redrawn from the texture here; the browser is asked for a frame, and
    // OnPaint draws it.
    if (auto* h = host()) h->Invalidate(PaintElementType::kView);
}

}  // namespace tavclient
