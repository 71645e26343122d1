/*
 * Brings up a throwaway X server with a window manager for the window tests, and drives and reads
 * windows on it through plain Xlib calls. X11Session::Start finds a free display number, starts
 * Xvfb, points $DISPLAY at it, connects, starts openbox and waits until a probe window is managed;
 * the destructor undoes this in reverse. The helpers after it take that connection as a void* and
 * keep no state of their own beyond what Xlib queues on it. Waiting goes through WaitFor, which
 * polls. Screenshots flow from CaptureRgb to PixelOf and Near, or to WritePng.
 */
#include "tests/platform_x11/x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <signal.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace x11test {

namespace {

// The limit of one wait, not of the whole start: StartXvfb spends up to this on each number it
// tries, and the wait for openbox has it anew.
constexpr auto kStartLimit = std::chrono::milliseconds(15000);

// The header hands connections around as void* and does not include Xlib, so the functions here
// cast back before they call it.
Display* D(void* dpy) { return static_cast<Display*>(dpy); }

// Xlib ignores the value returned. What matters is that the handler returns at all, so that the
// failing call can report its failure to its caller.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Accepts a null pointer and leaves the pointer null in every case. A child that ignores SIGTERM
// holds the caller for 5 s, then gets SIGKILL and up to 5 s more to go.
void StopChild(std::unique_ptr<tav::ChildProcess>& child) {
    if (child && child->Pid() > 0 && child->IsRunning()) {
        child->Kill(SIGTERM);
        if (!child->Wait(std::chrono::milliseconds(5000))) {
            child->Kill(SIGKILL);
            child->Wait(std::chrono::milliseconds(5000));
        }
    }
    child.reset();
}

// The pid written in a display's lock file, or -1 while there is none.
pid_t LockOwner(int n) {
    std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
    long pid = -1;
    // The condition is the state of the stream after the read, so a missing file and one without a
    // number yet both give -1. Leading spaces, with which the pid is padded, are skipped by the
    // read.
    return lock >> pid ? static_cast<pid_t>(pid) : -1;
}

}  // namespace

std::string StartXvfb(int first, int last, const std::string& screen,
                      std::unique_ptr<tav::ChildProcess>& server, std::chrono::milliseconds limit) {
    // The end is exclusive: 200 and 300 try the numbers 200 to 299.
    for (int n = first; n < last; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        // A number is taken while its lock names a running process (or is being written). The
        // lock and socket of a server that was killed stay behind; Xvfb takes such a number
        // over by itself, so they do not use the number up.
        if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
            const pid_t owner = LockOwner(n);
            // The test for owner <= 0 has to come first, because kill() takes 0 and -1 as groups
            // of processes and would say nothing about one owner. Signal 0 sends nothing and only
            // asks whether the process exists; EPERM means that it does but belongs to another
            // user.
            if (owner <= 0 || ::kill(owner, 0) == 0 || errno == EPERM) continue;
        }
        tav::ProcessOptions options;
        options.argv = {"Xvfb", ":" + std::to_string(n), "-screen", "0", screen, "-nolisten",
                        "tcp"};
        options.searchPath = true;
        server = std::make_unique<tav::ChildProcess>();
        // A server that cannot be started at all ends the search; only one that started and did
        // not come up leads on to the next number.
        if (!server->Start(options)) return "";
        const pid_t ours = server->Pid();
        // The wait also ends early when our server exits, as it does when another one holds the
        // number. So a true answer does not yet mean success, and the server is asked again below
        // whether it runs.
        const bool up = WaitFor(
            [&] {
                return !server->IsRunning() ||
                       (LockOwner(n) == ours && std::filesystem::exists(socket));
            },
            limit);
        if (up && server->IsRunning()) return ":" + std::to_string(n);
        // Another server took the number first: try the next one.
        StopChild(server);
    }
    return "";
}

void StopXvfb(std::unique_ptr<tav::ChildProcess>& server) { StopChild(server); }

void* OpenDisplay(const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    // The handler belongs to the process, not to this connection, so it also covers connections
    // opened elsewhere in the program.
    if (d) XSetErrorHandler(IgnoreErrors);
    return d;
}

X11Session::~X11Session() {
    // The connection goes first, while the server still runs: closing it talks to the server, and
    // Xlib ends the whole process when a connection turns out to be broken. The manager goes
    // before the server for the same reason of order, as it is a client too.
    if (display_) XCloseDisplay(D(display_));
    StopChild(manager_);
    StopChild(server_);
    if (had_display_) {
        ::setenv("DISPLAY", old_display_.c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

bool X11Session::Start(std::string* missing) {
    for (const char* tool : {"Xvfb", "openbox"}) {
        if (!tavtest::ToolOnPath(tool)) {
            if (missing) *missing = tool;
            return false;
        }
    }
    if (const char* old = std::getenv("DISPLAY")) {
        had_display_ = true;
        // Copied into a string, because the setenv below may invalidate the pointer that getenv
        // gave.
        old_display_ = old;
    }
    // Has to come before the first connection is opened, since Xlib sets up its locking here.
    XInitThreads();
    name_ = StartXvfb(200, 300, "1280x1024x24", server_, kStartLimit);
    if (name_.empty()) return false;
    ::setenv("DISPLAY", name_.c_str(), 1);
    display_ = OpenDisplay(name_);
    if (!display_) return false;

    tav::ProcessOptions options;
    // No display is named on the command line, so $DISPLAY must already point at the new server.
    options.argv = {"openbox", "--sm-disable"};
    options.searchPath = true;
    manager_ = std::make_unique<tav::ChildProcess>();
    if (!manager_->Start(options)) return false;

    // The window manager announces itself before it manages windows: it is ready once it has
    // taken a probe window in (WM_STATE set), which is then withdrawn again.
    Display* d = D(display_);
    if (!WaitFor(
            [&] {
                return !CardinalProperty(display_, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK")
                            .empty();
            },
            kStartLimit))
        return false;
    bool ready = false;
    // Each attempt maps a new window and gives the manager 500 ms to take it in, so 20 attempts
    // last about 10 s at most. The probe is destroyed whether it was taken in or not.
    for (int attempt = 0; attempt < 20 && !ready; ++attempt) {
        const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(d, probe);
        XSync(d, False);
        ready = WaitFor([&] { return !CardinalProperty(display_, probe, "WM_STATE").empty(); },
                        std::chrono::milliseconds(500));
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    return ready;
}

// The condition is tested before the clock, so it is tried at least once even with a limit of
// zero, and once more after the last sleep. The call can overrun the limit by one 20 ms sleep and
// the time that pump and done take. The steady clock keeps changes of the system time out of it.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             const std::function<void()>& pump) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (pump) pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Geometry WindowGeometry(void* dpy, unsigned long window) {
    Display* d = D(dpy);
    Window root = 0, child = 0;
    int x = 0, y = 0, rx = 0, ry = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    // A window that has gone gives an all-zero geometry, which CaptureRgb takes as unreadable.
    if (!XGetGeometry(d, window, &root, &x, &y, &w, &h, &border, &depth)) return {};
    // XGetGeometry gives the position relative to the parent, which is the manager's frame for a
    // managed window. Translating the window's own origin gives root coordinates: a client at (1,
    // 20) in a borderless frame at (100, 100) comes out as (101, 120).
    XTranslateCoordinates(d, window, root, 0, 0, &rx, &ry, &child);
    return {rx, ry, static_cast<int>(w), static_cast<int>(h)};
}

unsigned long ParentOf(void* dpy, unsigned long window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // 0 stands for a failed query and also for the root window, which has no parent.
    if (!XQueryTree(D(dpy), window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

unsigned long TopLevelAncestor(void* dpy, unsigned long window) {
    const Window root = DefaultRootWindow(D(dpy));
    unsigned long w = window;
    // Climbs until the parent is the root. When a query fails on the way, the last window reached
    // is the answer, so a window that has gone answers itself. The bound keeps the climb finite.
    for (int i = 0; i < 10; ++i) {
        const unsigned long parent = ParentOf(dpy, w);
        if (!parent || parent == root) return w;
        w = parent;
    }
    return w;
}

bool MapKeysFor(void* dpy, const std::u32string& characters) {
    Display* d = static_cast<Display*>(dpy);
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    if (!map) return false;
    std::vector<int> spare;
    // Looks from the highest keycode down for keys without any symbol. The table holds `per`
    // symbols for each key, starting at `min`: with min 8 and per 7, keycode 10 has entries 14 to
    // 20.
    for (int code = max; code >= min && spare.size() < characters.size(); --code) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && map[(code - min) * per + i] == NoSymbol;
        if (empty) spare.push_back(code);
    }
    XFree(map);
    // Checked before the first change, so a keyboard with too few spare keys is left as it was.
    if (spare.size() < characters.size()) return false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // For example, U+20AC becomes 0x010020AC.
        KeySym sym = 0x01000000 | characters[i];  // the key symbol of a Unicode character
        // The key gets a single symbol, the one it gives without modifiers. A character that
        // occurs twice in the string takes two keys.
        XChangeKeyboardMapping(d, spare[i], 1, &sym, 1);
    }
    XSync(d, False);
    return true;
}

bool ShapeContains(void* dpy, unsigned long window, int x, int y) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(D(dpy), window, ShapeBounding, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count; ++i) {
        const XRectangle& r = rects[i];
        // The right and bottom edges are outside: a rectangle at 0 of width 10 holds x from 0 to
        // 9.
        if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) inside = true;
    }
    if (rects) XFree(rects);
    return inside;
}

std::vector<unsigned long> CardinalProperty(void* dpy, unsigned long window, const char* name) {
    Display* d = D(dpy);
    std::vector<unsigned long> values;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 64 values are read and the rest is left out. Any
    // type is accepted, because WM_STATE, which Start reads through here, is not of type CARDINAL.
    if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 64, False, AnyPropertyType,
                           &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32) {
            // Xlib hands out 32-bit items as an array of long, which takes 8 bytes an item on
            // 64-bit Linux; reading them as uint32_t would give wrong values. Other formats answer
            // empty, just like a missing property.
            auto* longs = reinterpret_cast<unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

std::string TextProperty(void* dpy, unsigned long window, const char* name) {
    Display* d = D(dpy);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    // 1024 units of 32 bits are 4096 bytes; longer text is cut there.
    if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        // The length comes from the server, so zero bytes inside the value are kept, such as the
        // one between the two names in WM_CLASS.
        if (format == 8) value.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return value;
}

unsigned long ActiveWindow(void* dpy) {
    auto values = CardinalProperty(dpy, DefaultRootWindow(D(dpy)), "_NET_ACTIVE_WINDOW");
    // 0 means that the property is missing or that the manager names no active window.
    return values.empty() ? 0 : values[0];
}

unsigned long CreateClientWindow(void* dpy, const std::string& wm_class, int x, int y, int width,
                                 int height, unsigned long background) {
    Display* d = D(dpy);
    const Window w =
        XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, width, height, 0, 0, background);
    // XClassHint wants writable char pointers, hence the copy. The same text serves as instance
    // name and as class.
    std::string name = wm_class;
    XClassHint hint{name.data(), name.data()};
    XSetClassHint(d, w, &hint);
    // Has to be a long: for format 32 Xlib reads the data as longs, whatever their size.
    const long pid = ::getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // Selected before the window is mapped, so that the first focus is not missed. TakeInput and
    // TakeButtonPress find only events that this mask asks for.
    XSelectInput(d, w, ButtonPressMask | KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(d, w);
    XSync(d, False);
    return w;
}

bool WaitUntilUngrabbed(void* dpy, std::chrono::milliseconds limit) {
    Display* d = D(dpy);
    const Window root = DefaultRootWindow(d);
    return WaitFor(
        [&] {
            // A grab by another client shows only in the refusal of our own, so both are tried in
            // turn, and each is given back at once so that the probe itself blocks nobody.
            if (XGrabPointer(d, root, False, 0, GrabModeAsync, GrabModeAsync, None, None,
                             CurrentTime) != GrabSuccess)
                return false;
            XUngrabPointer(d, CurrentTime);
            const bool keyboard = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync,
                                                CurrentTime) == GrabSuccess;
            if (keyboard) XUngrabKeyboard(d, CurrentTime);
            // Ungrab requests are only buffered; the sync makes sure the server has carried them
            // out before the caller goes on.
            XSync(d, False);
            return keyboard;
        },
        limit);
}

void ActivateWindow(void* dpy, unsigned long window) {
    Display* d = D(dpy);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // a pager's request, honoured without focus-stealing rules
    event.xclient.data.l[1] = CurrentTime;
    // Goes to the root window with the masks a window manager listens with; the window to activate
    // is named inside the event.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(d, False);
}

void SendDeleteWindow(void* dpy, unsigned long window) {
    Display* d = D(dpy);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. Whether the window then closes is up to that client.
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
}

unsigned long RootOf(void* dpy) { return DefaultRootWindow(D(dpy)); }

std::string TakeInput(void* dpy, unsigned long window) {
    std::string seen;
    XEvent event;
    // Does not block: it takes matching events from the queue until none is left. Other events,
    // such as those of StructureNotifyMask, stay queued.
    while (XCheckWindowEvent(D(dpy), window, ButtonPressMask | KeyPressMask | FocusChangeMask,
                             &event)) {
        switch (event.type) {
            case ButtonPress:
                seen += "press ";
                break;
            case KeyPress:
                seen += "key ";
                break;
            case FocusIn:
                // Only the focus itself, not the pointer's share of an ancestor's focus.
                if (event.xfocus.detail != NotifyPointer) seen += "focus ";
                break;
            // FocusOut comes in under the same mask and is dropped here.
            default:
                break;
        }
    }
    return seen;
}

// Draws on the same queue as TakeInput: a press taken by one is no longer there for the other.
bool TakeButtonPress(void* dpy, unsigned long window) {
    bool pressed = false;
    XEvent event;
    while (XCheckTypedWindowEvent(D(dpy), window, ButtonPress, &event)) pressed = true;
    return pressed;
}

void MoveTo(void* dpy, int x, int y) {
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(D(dpy), -1, x, y, CurrentTime);
    XSync(D(dpy), False);
}

// A press without a release leaves button 1 held, so MoveTo calls between the two make a drag.
void Button(void* dpy, bool press) {
    XTestFakeButtonEvent(D(dpy), 1, press ? True : False, CurrentTime);
    XSync(D(dpy), False);
}

void DoubleClick(void* dpy) {
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(D(dpy), 1, True, CurrentTime);
        XTestFakeButtonEvent(D(dpy), 1, False, CurrentTime);
    }
    XSync(D(dpy), False);
}

void ClickWith(void* dpy, int x, int y, unsigned int button, unsigned long modifier) {
    MoveTo(dpy, x, y);
    Display* d = D(dpy);
    // 0 also comes back when no key carries the symbol; the click then goes out without a
    // modifier.
    const KeyCode key = modifier ? XKeysymToKeycode(d, modifier) : 0;
    if (key) XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    if (key) XTestFakeKeyEvent(d, key, False, CurrentTime);
    XSync(d, False);
}

void TypeLetter(void* dpy, char letter) {
    // For a letter the X key-symbol name is the letter itself. Shift is not pressed, so a capital
    // would find the same key and type the small letter.
    const char name[2] = {letter, 0};
    const KeyCode code = XKeysymToKeycode(D(dpy), XStringToKeysym(name));
    XTestFakeKeyEvent(D(dpy), code, True, CurrentTime);
    XTestFakeKeyEvent(D(dpy), code, False, CurrentTime);
    XSync(D(dpy), False);
}

void PressChord(void* dpy, const std::string& chord) {
    Display* d = D(dpy);
    std::vector<KeyCode> codes;
    std::size_t start = 0;
    for (;;) {
        // In "ctrl+shift+i" the plus signs are at 4 and 10, so the names start at 0, 5 and 11; the
        // last one runs to the end.
        const std::size_t plus = chord.find('+', start);
        const std::string name =
            chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        const KeySym sym = name == "ctrl"    ? XK_Control_L
                           : name == "shift" ? XK_Shift_L
                           : name == "alt"   ? XK_Alt_L
                                             : XStringToKeysym(name.c_str());
        // A name without a key is left out, and the rest of the chord is still pressed.
        if (const KeyCode code = XKeysymToKeycode(d, sym)) codes.push_back(code);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    for (KeyCode code : codes) XTestFakeKeyEvent(d, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
}

std::vector<uint8_t> CaptureRgb(void* dpy, unsigned long window, int* width, int* height) {
    Display* d = D(dpy);
    const Geometry g = WindowGeometry(dpy, window);
    if (g.width <= 0 || g.height <= 0) return {};
    // From the root, so what shows is captured (hosted windows included).
    XImage* image =
        XGetImage(d, DefaultRootWindow(d), g.x, g.y, g.width, g.height, AllPlanes, ZPixmap);
    // The read fails, for one, when part of the window lies off the screen. *width and *height are
    // set only on success, so callers should initialise them.
    if (!image) return {};
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(g.width) * g.height * 3);
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // The fixed shifts hold for 8 bits a channel with red on top, as on the 24-bit screen
            // that Start asks for: 0x336699 gives 0x33, 0x66 and 0x99.
            rgb.push_back(static_cast<uint8_t>((p & image->red_mask) >> 16));
            rgb.push_back(static_cast<uint8_t>((p & image->green_mask) >> 8));
            rgb.push_back(static_cast<uint8_t>(p & image->blue_mask));
        }
    }
    XDestroyImage(image);
    *width = g.width;
    *height = g.height;
    return rgb;
}

namespace {

void PutU32(std::string& out, uint32_t v) {
    // Highest byte first, as PNG wants it: 1280 is written as 00 00 05 00.
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The length counts the data alone, while the checksum covers the type and the data. IEND
// therefore has length 0 but still a checksum over its four letters.
void Chunk(std::string& out, const char* type, const std::string& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutU32(out, static_cast<uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

// The rows must hold at least width * height * 3 bytes; the size is not checked here.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Each PNG row begins with a filter byte, 0 for unfiltered, so a row 2 pixels wide takes 7
        // bytes.
        raw.push_back(0);
        raw.append(
            reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * width * 3,
            static_cast<std::size_t>(width) * 3);
    }
    // Goes into compress2 as the room available and comes back as the length used, to which the
    // buffer is then cut.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6) != Z_OK)
        return false;
    packed.resize(size);
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutU32(header, static_cast<uint32_t>(width));
    PutU32(header, static_cast<uint32_t>(height));
    // 8 bits a channel, colour type 2 (RGB), then the standard compression and filter methods and
    // no interlacing. The explicit length keeps the zero bytes, at which a plain literal would
    // end.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", "");
    std::ofstream file(path, std::ios::binary);
    file << out;
    return static_cast<bool>(file);
}

Rgb PixelOf(const std::vector<uint8_t>& rgb, int width, int x, int y) {
    // x needs its own check against the width, since x == width would land on the first pixel of
    // the next row. A y that is too large is caught by the size check below.
    if (x < 0 || y < 0 || x >= width) return {-1, -1, -1};
    // With width 4, the pixel (1, 2) starts at (2 * 4 + 1) * 3 = 27.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    if (i + 2 >= rgb.size()) return {-1, -1, -1};
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

bool Near(Rgb got, Rgb want) {
    // Without the first test the {-1, -1, -1} of a missing pixel would pass for black, from which
    // it differs by only 1.
    return got.r >= 0 && std::abs(got.r - want.r) < 12 && std::abs(got.g - want.g) < 12 &&
           std::abs(got.b - want.b) < 12;
}

Rgb PixelAt(void* dpy, unsigned long window, int x, int y) {
    int width = 0, height = 0;
    // Captures the whole window for one pixel; to look at several points of the same moment, call
    // CaptureRgb once and PixelOf for each. After a failed capture width stays 0, so PixelOf
    // answers {-1, -1, -1}.
    const std::vector<uint8_t> rgb = CaptureRgb(dpy, window, &width, &height);
    return PixelOf(rgb, width, x, y);
}

bool ShowsColour(void* dpy, unsigned long window, int x, int y, Rgb want) {
    // Looks once and does not wait; a colour that is still to be drawn needs a WaitFor around
    // this.
    return Near(PixelAt(dpy, window, x, y), want);
}

}  // namespace x11test
