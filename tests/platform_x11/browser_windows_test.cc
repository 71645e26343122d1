// The guard over the browser's windows under Xvfb with openbox, with windows of this test
// standing in for Chromium's: a window of the browser's process gets the grabs (its key chords
// go to the guard's listener instead of the window, Ctrl with the wheel goes nowhere, other
// keys and the plain wheel reach it); a tabbed browser window is withdrawn and asked to close,
// unless the browser's windows are allowed; windows of other processes are left alone. Until the
// host takes the browser's app window, a window of the browser never shows and no window
// manager has it; after that, none shows until the program lets it (by its bounds). A missing
// Xvfb or openbox fails the test under CI.
#include "platform/x11/browser_windows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tests/platform_x11/x11_session.h"
#include "tests/support/require.h"

// Xlib's macros (None, Bool) after the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace x11test {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(10000);
constexpr tav::browser::Rect kBounds{100, 100, 300, 200};

class BrowserWindowGuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing;
        if (!session_.Start(&missing)) {
            TAV_REQUIRE(missing.empty(), missing << " is not installed");
            FAIL() << "no X display with a window manager";
        }
        dpy_ = session_.dpy();
        StartGuard();
        // The windows of these tests are those beside the main window, which holds its own.
        EXPECT_EQ(guard_->TakeAppWindow(std::chrono::milliseconds(0)), 0u);
    }
    void StartGuard() {
        guard_ = tav::x11::BrowserWindowGuard::Start(
            {[] { return ::getpid(); }, [this] { return allowed_.load(); },
             [this](const tav::browser::KeyEventInfo& key) {
                 if (key.type == tav::browser::KeyEventInfo::Type::kRawDown && key.ctrl &&
                     key.key_code == 'N')
                     ++chords_;
             }});
        ASSERT_NE(guard_, nullptr);
    }
    void TearDown() override { guard_.reset(); }
    bool Viewable(unsigned long window) {
        XWindowAttributes a{};
        return XGetWindowAttributes(static_cast<Display*>(dpy_), window, &a) &&
               a.map_state == IsViewable;
    }

    // A top-level window of the process `pid` with the role, mapped; its creator hears its
    // keys, presses and client messages.
    unsigned long MakeWindow(long pid, const std::string& role, bool map = true,
                             const tav::browser::Rect& at = kBounds) {
        Display* d = static_cast<Display*>(dpy_);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), at.x, at.y, at.width,
                                             at.height, 0, 0, 0x336699);
        std::string name = "chromium";
        XClassHint hint{name.data(), name.data()};
        XSetClassHint(d, w, &hint);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XChangeProperty(d, w, XInternAtom(d, "WM_WINDOW_ROLE", False), XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(role.data()),
                        static_cast<int>(role.size()));
        Atom protocols[] = {XInternAtom(d, "WM_DELETE_WINDOW", False)};
        XSetWMProtocols(d, w, protocols, 1);
        XSelectInput(d, w, ButtonPressMask | KeyPressMask | StructureNotifyMask);
        if (map) XMapWindow(d, w);
        XSync(d, False);
        return w;
    }
    // A window of the browser as Chromium makes it: marked as its own, then mapped once the
    // guard has taken it.
    unsigned long MakeKeptWindow(const tav::browser::Rect& at = kBounds) {
        const unsigned long w = MakeWindow(::getpid(), "pop-up", false, at);
        EXPECT_TRUE(WaitFor([&] { return OverrideRedirect(w); }, kLimit));
        XMapWindow(static_cast<Display*>(dpy_), w);
        XSync(static_cast<Display*>(dpy_), False);
        return w;
    }
    bool OverrideRedirect(unsigned long window) {
        XWindowAttributes a{};
        return XGetWindowAttributes(static_cast<Display*>(dpy_), window, &a) && a.override_redirect;
    }
    bool Shown(unsigned long window) { return Listed(window) && Viewable(window); }
    bool Listed(unsigned long window) {
        const auto clients = CardinalProperty(dpy_, RootOf(dpy_), "_NET_CLIENT_LIST");
        return std::find(clients.begin(), clients.end(), window) != clients.end();
    }
    // Whether the window was asked to close since the last call.
    bool TakeClose(unsigned long window) {
        Display* d = static_cast<Display*>(dpy_);
        XSync(d, False);
        bool asked = false;
        XEvent event;
        while (XCheckTypedWindowEvent(d, window, ClientMessage, &event))
            asked = asked || static_cast<Atom>(event.xclient.data.l[0]) ==
                                 XInternAtom(d, "WM_DELETE_WINDOW", False);
        return asked;
    }
    // The key symbols and buttons that reached the window since the last call.
    std::string TakeEvents(unsigned long window) {
        Display* d = static_cast<Display*>(dpy_);
        XSync(d, False);
        std::string seen;
        XEvent event;
        while (XCheckWindowEvent(d, window, ButtonPressMask | KeyPressMask, &event)) {
            if (event.type == KeyPress) {
                const KeySym sym = XLookupKeysym(&event.xkey, 0);
                if (sym != XK_Control_L) seen += std::string(XKeysymToString(sym)) + " ";
            } else {
                seen += "button" + std::to_string(event.xbutton.button) + " ";
            }
        }
        return seen;
    }
    void Wheel(bool ctrl) {
        Display* d = static_cast<Display*>(dpy_);
        const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
        if (ctrl) XTestFakeKeyEvent(d, control, True, CurrentTime);
        XTestFakeButtonEvent(d, 4, True, CurrentTime);
        XTestFakeButtonEvent(d, 4, False, CurrentTime);
        if (ctrl) XTestFakeKeyEvent(d, control, False, CurrentTime);
        XSync(d, False);
    }

    X11Session session_;
    void* dpy_ = nullptr;
    std::atomic<bool> allowed_{false};
    std::atomic<int> chords_{0};
    std::unique_ptr<tav::x11::BrowserWindowGuard> guard_;
};

// A window of the browser made (and mapped by its maker) before the host took the app window
// never shows: no window manager frames it and it is not viewable; the host takes it. Windows
// of other processes, and the browser's windows after the host took its own, are the window
// manager's as usual.
TEST_F(BrowserWindowGuardTest, TheAppWindowIsKeptFromTheScreenUntilTheHostTakesIt) {
    guard_.reset();
    StartGuard();
    ASSERT_NE(guard_, nullptr);
    const unsigned long other = MakeWindow(::getpid() + 1, "pop-up");
    // Marked as the browser's first, mapped a moment later, as Chromium does it: the guard
    // takes it between the two.
    const unsigned long app = MakeWindow(::getpid(), "pop-up", false);
    EXPECT_TRUE(WaitFor(
        [&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(static_cast<Display*>(dpy_), app, &a) &&
                   a.override_redirect;
        },
        kLimit));
    XMapWindow(static_cast<Display*>(dpy_), app);
    XSync(static_cast<Display*>(dpy_), False);
    EXPECT_TRUE(WaitFor([&] { return Listed(other) && Viewable(other); }, kLimit));
    EXPECT_EQ(guard_->TakeAppWindow(kLimit), app);
    // Time enough for a window manager to take and show it, which it must not.
    WaitFor([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_FALSE(Listed(app));
    EXPECT_FALSE(Viewable(app));
    EXPECT_NE(ParentOf(dpy_, app), RootOf(dpy_));
}

// After the host took the app window, a window of the browser shows only once the program lets
// it (by the bounds the browser reports for it, in the browser's units), framed by the window
// manager: while more kept windows have those bounds than the program lets show, none of them
// does; a page that went takes what it was allowed with it.
TEST_F(BrowserWindowGuardTest, LaterWindowsShowOnlyWhenTheProgramLetsThem) {
    const unsigned long refused = MakeKeptWindow();
    const unsigned long kept = MakeKeptWindow();
    const tav::browser::Rect elsewhere{400, 300, 320, 240};
    const unsigned long forgotten = MakeKeptWindow(elsewhere);
    guard_->AllowWindow("kept", kBounds);
    guard_->AllowWindow("gone", elsewhere);
    guard_->ForgetWindow("gone");
    // Time enough for a window manager to take and show them, which it must not.
    WaitFor([] { return false; }, std::chrono::milliseconds(700));
    for (unsigned long w : {refused, kept, forgotten}) {
        EXPECT_FALSE(Listed(w)) << w;
        EXPECT_FALSE(Viewable(w)) << w;
    }
    // The one the program closes goes; the one it shows then shows.
    XDestroyWindow(static_cast<Display*>(dpy_), refused);
    XSync(static_cast<Display*>(dpy_), False);
    EXPECT_TRUE(WaitFor([&] { return Shown(kept); }, kLimit));
    EXPECT_FALSE(OverrideRedirect(kept));
    // Allowed before it is made, a window shows as soon as it is mapped.
    const tav::browser::Rect later{200, 150, 310, 210};
    guard_->AllowWindow("next", later);
    const unsigned long next = MakeWindow(::getpid(), "pop-up", false, later);
    XMapWindow(static_cast<Display*>(dpy_), next);
    XSync(static_cast<Display*>(dpy_), False);
    EXPECT_TRUE(WaitFor([&] { return Shown(next); }, kLimit));
    EXPECT_FALSE(Listed(forgotten));
    EXPECT_FALSE(Viewable(forgotten));
    // On a desktop of a larger scale the browser reports its bounds in its own units: the
    // window lies at them times the scale.
    const unsigned long scaled = MakeKeptWindow({90, 60, 451, 300});
    guard_->AllowWindow("scaled", {60, 40, 300, 200});
    EXPECT_TRUE(WaitFor([&] { return Shown(scaled); }, kLimit));
}

TEST_F(BrowserWindowGuardTest, TabbedWindowsOfTheBrowserCloseUnlessAllowed) {
    struct Case {
        long pid;
        const char* role;
        bool allowed;
        bool closed;
    };
    const Case cases[] = {
        {::getpid(), "browser", false, true},
        {::getpid(), "browser", true, false},
        {::getpid(), "pop-up", false, false},
        {::getpid() + 1, "browser", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.allowed ? " allowed" : "") +
                     (c.pid == ::getpid() ? "" : " of another process"));
        allowed_ = c.allowed;
        // The program lets its pop-up windows show (and never a tabbed one).
        guard_->AllowWindow("page", kBounds);
        const unsigned long window = MakeWindow(c.pid, c.role);
        if (c.closed) {
            EXPECT_TRUE(WaitFor([&] { return TakeClose(window); }, kLimit));
            EXPECT_TRUE(WaitFor([&] { return !Listed(window); }, kLimit));
        } else {
            EXPECT_TRUE(WaitFor([&] { return Listed(window); }, kLimit));
            // Time enough for the guard to act, which it must not.
            WaitFor([] { return false; }, std::chrono::milliseconds(700));
            EXPECT_TRUE(Listed(window));
            EXPECT_FALSE(TakeClose(window));
        }
        XDestroyWindow(static_cast<Display*>(dpy_), window);
        guard_->ForgetWindow("page");
    }
}

TEST_F(BrowserWindowGuardTest, BrowserChordsAndTheZoomWheelNeverReachTheWindow) {
    guard_->AllowWindow("page", kBounds);
    const unsigned long window = MakeWindow(::getpid(), "pop-up");
    ASSERT_TRUE(WaitFor([&] { return Listed(window); }, kLimit));
    ActivateWindow(dpy_, window);
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow(dpy_) == window; }, kLimit));
    const Geometry at = WindowGeometry(dpy_, window);
    MoveTo(dpy_, at.x + 150, at.y + 100);
    // Once the guard holds the window, Ctrl+N goes to its listener.
    ASSERT_TRUE(WaitFor(
        [&] {
            PressChord(dpy_, "ctrl+n");
            return WaitFor([&] { return chords_ > 0; }, std::chrono::milliseconds(200));
        },
        kLimit));
    TakeEvents(window);
    const int before = chords_;
    PressChord(dpy_, "ctrl+n");
    EXPECT_TRUE(WaitFor([&] { return chords_ > before; }, kLimit));
    Wheel(true);
    // The plain letter and the plain wheel, sent last, arrive; nothing before them did.
    TypeLetter(dpy_, 'k');
    Wheel(false);
    std::string seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            seen += TakeEvents(window);
            return seen.find("button4") != std::string::npos;
        },
        kLimit));
    EXPECT_EQ(seen, "k button4 ");
}

}  // namespace
}  // namespace x11test
