#include "platform/x11/message_box.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x11/display_pool.h"

namespace tav::x11 {

namespace {

constexpr int kMinWidth = 320;
constexpr int kHeight = 130;
constexpr int kMargin = 24;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 30;
constexpr char kButtonText[] = "OK";

void SetAtomProperty(Display* d, Window w, const char* name, const char* value) {
    Atom atom = XInternAtom(d, value, False);
    XChangeProperty(d, w, XInternAtom(d, name, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
}

int TextWidth(Display* d, XftFont* font, const std::string& text) {
    XGlyphInfo extents{};
    XftTextExtentsUtf8(d, font, reinterpret_cast<const FcChar8*>(text.data()),
                       static_cast<int>(text.size()), &extents);
    return extents.xOff;
}

struct Box {
    Display* d;
    int screen;
    Window window = 0;
    GC gc = nullptr;
    XftDraw* draw = nullptr;
    XftFont* font = nullptr;
    XftColor black{};
    int width = kMinWidth;
    int height = kHeight;
    int line_height = 0;  // from the font; 0 without one

    int ButtonX() const { return (width - kButtonWidth) / 2; }
    int ButtonY() const { return height - kMargin / 2 - kButtonHeight; }
    bool InButton(int x, int y) const {
        return x >= ButtonX() && x < ButtonX() + kButtonWidth && y >= ButtonY() &&
               y < ButtonY() + kButtonHeight;
    }

    void DrawCentred(const std::string& text, int centre_x, int baseline) {
        const int x = centre_x - TextWidth(d, font, text) / 2;
        XftDrawStringUtf8(draw, &black, font, x, baseline,
                          reinterpret_cast<const FcChar8*>(text.data()),
                          static_cast<int>(text.size()));
    }

    void Paint(const std::vector<std::string>& lines) {
        XClearWindow(d, window);
        if (font) {
            for (std::size_t i = 0; i < lines.size(); ++i)
                DrawCentred(lines[i], width / 2,
                            kMargin + font->ascent + static_cast<int>(i) * line_height);
            DrawCentred(kButtonText, width / 2,
                        ButtonY() + (kButtonHeight + font->ascent - font->descent) / 2);
        }
        XDrawRectangle(d, window, gc, ButtonX(), ButtonY(), kButtonWidth, kButtonHeight);
        XFlush(d);
    }
};

// One line per "\n" of the text.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The box's size for its lines, each centred: as wide as the longest, a line higher for each
// past the first. The least size without a font.
void Measure(Box& box, const std::vector<std::string>& lines) {
    if (!box.font) return;
    box.line_height = box.font->ascent + box.font->descent + 4;
    for (const std::string& line : lines)
        box.width = std::max(box.width, TextWidth(box.d, box.font, line) + 2 * kMargin);
    box.height += static_cast<int>(lines.size() - 1) * box.line_height;
}

// The box's window, centred on the screen, a dialog above the others; answers the atom of the
// window manager's close.
Atom CreateBoxWindow(Box& box, const std::string& caption) {
    Display* d = box.d;
    const int screen_width = DisplayWidth(d, box.screen),
              screen_height = DisplayHeight(d, box.screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(d, box.screen);
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
    box.window =
        XCreateWindow(d, RootWindow(d, box.screen), (screen_width - box.width) / 2,
                      (screen_height - box.height) / 2, box.width, box.height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);

    XSizeHints size{};
    size.flags = PPosition | PMinSize | PMaxSize;
    size.x = (screen_width - box.width) / 2;
    size.y = (screen_height - box.height) / 2;
    size.min_width = size.max_width = box.width;
    size.min_height = size.max_height = box.height;
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XClassHint class_hint{const_cast<char*>(kMessageBoxClass), const_cast<char*>(kMessageBoxClass)};
    Xutf8SetWMProperties(d, box.window, caption.c_str(), caption.c_str(), nullptr, 0, &size, &wm,
                         &class_hint);
    XChangeProperty(d, box.window, XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()),
                    static_cast<int>(caption.size()));
    const long pid = ::getpid();
    XChangeProperty(d, box.window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    SetAtomProperty(d, box.window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    SetAtomProperty(d, box.window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, box.window, &delete_window, 1);
    return delete_window;
}

// Paints the box when shown until it is answered: its button clicked, Return, Enter, Escape or
// space, the window manager's close, or its window gone.
void WaitForAnswer(Box& box, const std::vector<std::string>& lines, Atom delete_window) {
    bool done = false, pressed_in_button = false;
    while (!done) {
        XEvent event;
        XNextEvent(box.d, &event);
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0) box.Paint(lines);
                break;
            case ButtonPress:
                pressed_in_button = event.xbutton.button == Button1 &&
                                    box.InButton(event.xbutton.x, event.xbutton.y);
                break;
            case ButtonRelease:
                done = pressed_in_button && box.InButton(event.xbutton.x, event.xbutton.y);
                break;
            case KeyPress: {
                const KeySym key = XLookupKeysym(&event.xkey, 0);
                done =
                    key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
                break;
            }
            case ClientMessage:
                done = static_cast<Atom>(event.xclient.data.l[0]) == delete_window;
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == box.window) {
                    box.window = 0;
                    done = true;
                }
                break;
            default:
                break;
        }
    }
}

// The box's whole life on its own connection: made, shown, answered, gone. `answered` is set
// once the box has its answer and no longer waits for the user.
void RunBox(Display* d, const std::string& text, const std::string& caption,
            std::atomic<bool>& answered, const std::function<void()>& on_answer) {
    Box box{d, DefaultScreen(d)};
    Visual* visual = DefaultVisual(d, box.screen);
    Colormap colormap = DefaultColormap(d, box.screen);
    // The font's Chinese glyphs come from fontconfig's fallback for the language.
    box.font = XftFontOpenName(d, box.screen, "sans-serif:size=12:lang=zh-cn");
    const std::vector<std::string> lines = SplitLines(text);
    Measure(box, lines);
    const Atom delete_window = CreateBoxWindow(box, caption);

    box.gc = XCreateGC(d, box.window, 0, nullptr);
    XSetForeground(d, box.gc, BlackPixel(d, box.screen));
    box.draw = XftDrawCreate(d, box.window, visual, colormap);
    XftColorAllocName(d, visual, colormap, "#000000", &box.black);
    XMapRaised(d, box.window);
    XFlush(d);

    WaitForAnswer(box, lines, delete_window);
    answered.store(true);
    if (on_answer) on_answer();
    XftColorFree(d, visual, colormap, &box.black);
    XftDrawDestroy(box.draw);
    if (box.font) XftFontClose(d, box.font);
    XFreeGC(d, box.gc);
    if (box.window) XDestroyWindow(d, box.window);
    // Never closed: see display_pool.h.
    GiveBackDisplay(d);
}

// The boxes' threads, each joined once its box has its answer: when the next box opens, and
// when the process ends, before the libraries' own teardown (libX11's frees the locks that every
// connection of the process shares), so that a box's last use of Xlib comes before it. A box
// still waiting for the user when the process ends goes with the process, as it always did.
class BoxThreads {
  public:
    ~BoxThreads() {
        std::lock_guard<std::mutex> guard(lock_);
        JoinAnswered();
        for (Entry& entry : threads_) entry.thread.detach();
    }

    void Start(Display* d, std::string text, std::string caption, std::function<void()> on_answer) {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard<std::mutex> guard(lock_);
        JoinAnswered();
        threads_.push_back({std::thread([d, text = std::move(text), caption = std::move(caption),
                                         answered, on_answer = std::move(on_answer)] {
                                RunBox(d, text, caption, *answered, on_answer);
                            }),
                            answered});
    }

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> answered;
    };

    // Under lock_. A box with its answer only closes its window and gives back its connection.
    void JoinAnswered() {
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->answered->load() && it->thread.get_id() != std::this_thread::get_id()) {
                it->thread.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex lock_;
    std::vector<Entry> threads_;
};

}  // namespace

bool ShowMessageBox(const std::string& text, const std::string& caption,
                    std::function<void()> answered) {
    static BoxThreads boxes;
    Display* d = static_cast<Display*>(TakeDisplay());
    if (!d) return false;
    boxes.Start(d, text, caption, std::move(answered));
    return true;
}

}  // namespace tav::x11
