#pragma once
// A private X display for tests: Xvfb on a display number nobody uses, with openbox as the
// window manager, and the X helpers the window tests share (geometry, shapes, properties,
// synthetic input through the XTest extension, screenshots as PNG).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "tests/support/require.h"

namespace x11test {

// Starts Xvfb on the first free display number from `first` up to `last` with one screen of
// `screen` ("1280x1024x24"); answers ":<n>", or "" when none came up within `limit` per try.
// Tests run in parallel: a number counts as ours only when the server's lock file names our
// server's pid, so two tests that pick the same number never share (and end) one server.
std::string StartXvfb(int first, int last, const std::string& screen,
                      std::unique_ptr<tav::ChildProcess>& server, std::chrono::milliseconds limit);

// Ends a server that StartXvfb started: SIGTERM, on which Xvfb removes its lock and socket, and
// SIGKILL after 5 s. A server only killed leaves them behind for the next test to take over.
void StopXvfb(std::unique_ptr<tav::ChildProcess>& server);

// A connection of the test's own to the display (null when it cannot be opened), with X errors
// ignored from then on in the whole test program: a window a test looks at may go between two of
// its requests (the short-lived windows a browser makes at its start), and Xlib's default handler
// would end the test program on the error at once, without its teardown, leaving the program
// under test and its browser running. Requests that fail answer as failed instead.
void* OpenDisplay(const std::string& name);

class X11Session {
  public:
    X11Session() = default;
    ~X11Session();
    // Starts Xvfb (1280 by 1024) and openbox and points $DISPLAY at them; the missing program's
    // name in *missing when one is not installed. False when they did not come up.
    bool Start(std::string* missing);
    const std::string& display() const { return name_; }
    // A connection of the test's own.
    void* dpy() const { return display_; }

  private:
    std::unique_ptr<tav::ChildProcess> server_;
    std::unique_ptr<tav::ChildProcess> manager_;
    std::string name_;
    std::string old_display_;
    bool had_display_ = false;
    void* display_ = nullptr;
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;  // root coordinates
    bool operator==(const Geometry&) const = default;
};

// Waits (bounded), running `pump` between tries; the last answer.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             const std::function<void()>& pump = nullptr);

Geometry WindowGeometry(void* dpy, unsigned long window);
unsigned long ParentOf(void* dpy, unsigned long window);
// The window manager's frame of a client window (the child of the root above it).
unsigned long TopLevelAncestor(void* dpy, unsigned long window);
// Whether the point (window coordinates) lies inside the window's bounding shape.
bool ShapeContains(void* dpy, unsigned long window, int x, int y);
std::vector<unsigned long> CardinalProperty(void* dpy, unsigned long window, const char* name);
// A text property (8-bit items) of a window: its bytes as they are; "" without it.
std::string TextProperty(void* dpy, unsigned long window, const char* name);
unsigned long ActiveWindow(void* dpy);
// A client window with the given class, mapped (managed by the window manager).
unsigned long CreateClientWindow(void* dpy, const std::string& wm_class, int x, int y, int width,
                                 int height, unsigned long background);
// Waits (bounded) until no client holds the pointer or the keyboard grabbed (the window
// manager ends a move only once it has seen the release); false when the time ran out.
bool WaitUntilUngrabbed(void* dpy, std::chrono::milliseconds limit);
// Asks the window manager to make the window the active one.
void ActivateWindow(void* dpy, unsigned long window);
// WM_DELETE_WINDOW to the window, as a window manager sends it.
void SendDeleteWindow(void* dpy, unsigned long window);
unsigned long RootOf(void* dpy);
// The presses, keys and focus gains of the window (made by CreateClientWindow) since the last
// call, in order: "focus press key ".
std::string TakeInput(void* dpy, unsigned long window);
// Whether a button press reached the window (made by CreateClientWindow) since the last call.
bool TakeButtonPress(void* dpy, unsigned long window);
// Pointer actions through the XTest extension (root coordinates).
void MoveTo(void* dpy, int x, int y);
void Button(void* dpy, bool press);
// A click of the button (1 left, 2 middle, 3 right) at the point with the key of the key
// symbol (0 for none) held.
void ClickWith(void* dpy, int x, int y, unsigned int button, unsigned long modifier);
// A double click of the left button: both presses and releases go to the X server in one batch,
// so the server stamps them a moment apart, as a hand would, however late the test process runs
// between them (four round trips on a loaded machine can outlast the double-click time).
void DoubleClick(void* dpy);
// Gives each character (Unicode) a spare key of the keyboard; false when too few keys are spare.
bool MapKeysFor(void* dpy, const std::u32string& characters);
// Presses and releases the key of the letter (a-z) through the XTest extension.
void TypeLetter(void* dpy, char letter);
// Presses the keys of a chord ("ctrl+shift+i", "F12", "alt+Home": modifiers "ctrl", "shift",
// "alt", then an X key-symbol name) in order and releases them in reverse, through XTest.
void PressChord(void* dpy, const std::string& chord);
// The window's pixels as RGB rows; empty when they cannot be read.
std::vector<uint8_t> CaptureRgb(void* dpy, unsigned long window, int* width, int* height);
// A PNG file of RGB rows.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);

// A colour of a test page.
struct Rgb {
    int r, g, b;
};
// The pixel (x, y) of RGB rows `width` wide; {-1, -1, -1} outside them.
Rgb PixelOf(const std::vector<uint8_t>& rgb, int width, int x, int y);
// Whether a pixel shows the colour: within 11 in each channel (what scaling and the screen's
// depth leave of a page colour); never for a pixel outside the rows.
bool Near(Rgb got, Rgb want);
// The window's pixel (x, y) now, window coordinates; {-1, -1, -1} when it cannot be read.
Rgb PixelAt(void* dpy, unsigned long window, int x, int y);
// Whether the window shows the colour at (x, y) now.
bool ShowsColour(void* dpy, unsigned long window, int x, int y, Rgb want);

}  // namespace x11test
