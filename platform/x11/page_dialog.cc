/*
 * Shows a page's alert, confirm, prompt or leave-page question in a plain Xlib and Xft window laid
 * over the owner window, so that clicks meant for the page land on the dialog. ShowPageDialog
 * takes a pooled connection and starts a detached thread, whose Run builds the window, handles its
 * events and gives the connection back. Keys, clicks and the window manager's close end in Finish,
 * which hands over the answer at most once; the window then stays up until Close or a time limit.
 * Close may come from another thread and shares with Run the mutex-guarded answer, the closing
 * flag and a pipe that wakes the poll.
 */
#include "platform/x11/page_dialog.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x11/display_pool.h"

namespace tav::x11 {

namespace {

constexpr int kBoxWidth = 420;
constexpr int kMargin = 20;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 30;
constexpr int kFieldHeight = 28;
constexpr int kMaxLines = 12;
// How long an answered dialog waits at most for Close.
constexpr std::chrono::seconds kAnsweredLimit{3};
// Without an owner window: the box alone, centred on the screen.
constexpr int kAloneWidth = kBoxWidth + 2 * kMargin;

using Kind = PageDialogRequest::Kind;

void SetAtoms(Display* d, Window w, const char* name, std::initializer_list<const char*> values) {
    std::vector<Atom> atoms;
    for (const char* v : values) atoms.push_back(XInternAtom(d, v, False));
    // Format 32 makes Xlib read an array of longs, which is what Atom is, even where a long has 64
    // bits; an array of 32-bit integers would be misread there.
    XChangeProperty(d, w, XInternAtom(d, name, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

int TextWidth(Display* d, XftFont* font, const std::string& text) {
    // Without a font every text measures 0, so WrapLines breaks at "\n" alone and the caret stays
    // at the field's left edge.
    if (!font || text.empty()) return 0;
    XGlyphInfo extents{};
    XftTextExtentsUtf8(d, font, reinterpret_cast<const FcChar8*>(text.data()),
                       static_cast<int>(text.size()), &extents);
    return extents.xOff;
}

// The length of the UTF-8 sequence that starts with the byte (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
    // The tests run from the highest lead byte down: 0xE7, which starts many Chinese characters,
    // fails the first and gives 3. A continuation byte (0x80 to 0xBF) falls through to 1, so
    // callers still move forward on malformed text.
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

// The message in lines that fit the width: its own line breaks, then wrapped by characters
// (Chinese has no spaces to wrap at); at most kMaxLines, the last one cut with "…".
std::vector<std::string> WrapLines(Display* d, XftFont* font, const std::string& text, int width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "<=" in both tests matters: an empty text still gives one empty line, and one line more than
    // kMaxLines may be collected, by which the cut below knows that text was left over.
    while (start <= text.size() && lines.size() <= kMaxLines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(start, end - start);
        // A "\r\n" break leaves its "\r" at the paragraph's end, where it would be measured and
        // drawn as a glyph.
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        std::string line;
        for (std::size_t i = 0; i < paragraph.size();) {
            // A sequence cut off at the paragraph's end is taken as far as it goes, so i never
            // passes the end.
            const std::size_t n = std::min(SequenceLength(paragraph[i]), paragraph.size() - i);
            const std::string next = line + paragraph.substr(i, n);
            // The character that does not fit is not consumed: i stays, and the next round starts
            // a new line with it. An empty line takes its first character whatever the width, or a
            // very narrow box would loop here for good.
            if (!line.empty() && TextWidth(d, font, next) > width) {
                lines.push_back(line);
                line.clear();
                continue;
            }
            line = next;
            i += n;
        }
        lines.push_back(line);
        start = end + 1;
    }
    // One long paragraph can push the count well past 13; whatever the excess, the first 12 lines
    // stay and the twelfth gets the ellipsis.
    if (lines.size() > kMaxLines) {
        lines.resize(kMaxLines);
        lines.back() += "\xE2\x80\xA6";
    }
    return lines;
}

// Removes the last whole UTF-8 character: for "é" (C3 A9) the byte A9 is a continuation and goes,
// then C3 goes and ends the loop. An empty text stays empty.
void PopCharacter(std::string& text) {
    while (!text.empty()) {
        const unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((last & 0xc0) != 0x80) return;  // the lead byte (or a plain one) went
    }
}

// One button of the row. `accepts` is what Finish reports when it is clicked; x and y are window
// coordinates, set by PlaceButtons after the layout is known.
struct Button {
    const char* label;
    bool accepts;
    int x = 0, y = 0;
    bool Contains(int px, int py) const {
        // The right and bottom edges are exclusive: a button at x 404 takes clicks from 404 to
        // 491.
        return px >= x && px < x + kButtonWidth && py >= y && py < y + kButtonHeight;
    }
};

// Where the dialog's window lies on the screen.
struct Area {
    int x = 0, y = 0;
    // A zero in either one means there is no owner area to cover, and LayOut then chooses size and
    // place itself.
    unsigned int w = 0, h = 0;
};

// The dialog is held by the caller and by its own thread. After construction the caller's side
// uses Close alone; the window, the layout and the typed text belong to the thread in Run and are
// not locked.
class X11PageDialog : public PageDialog, public std::enable_shared_from_this<X11PageDialog> {
  public:
    X11PageDialog(Display* d, PageDialogRequest request, PageDialogAnswer answer)
        : d_(d), request_(std::move(request)), answer_(std::move(answer)) {
        // With no pipe both ends are -1, and Run then polls the X connection alone.
        if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    }
    // Runs once both the caller's pointer and the thread's are gone, so Close never writes to a
    // descriptor already closed here. The X connection is not released here but at the end of Run.
    ~X11PageDialog() override {
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }

    // Ends the dialog without an answer if none was given yet. It does not wait for the thread:
    // the window goes a little later, and an answer Finish has already taken out may still be
    // running when this returns.
    void Close() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            answer_ = nullptr;
        }
        // The flag is set before the byte is written, so that Run finds it set when the poll
        // wakes. The byte is never read back: a Close that comes before Run reaches its poll still
        // makes that poll return at once.
        closing_ = true;
        if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    }

    void Run();

  private:
    Area OwnerArea();
    void LayOut(Area& area, int box_width);
    void PlaceButtons(int box_width);
    void CreateDialogWindow(const Area& area);
    void Build();
    void Paint();
    void Finish(bool accepted);
    void OnKey(XKeyEvent& event);
    void ReturnFocus();

    Display* d_;
    PageDialogRequest request_;
    std::mutex mutex_;
    PageDialogAnswer answer_;  // under mutex_; null once answered or closed
    // Ends Run's loop. Set by Close, and by Run itself when the window has been destroyed; it is
    // never cleared.
    std::atomic<bool> closing_{false};
    int wake_[2] = {-1, -1};

    int screen_ = 0;
    Window window_ = 0;
    GC gc_ = nullptr;
    XftDraw* draw_ = nullptr;
    XftFont* font_ = nullptr;
    XftColor black_{}, white_{};
    // Pixel values for the area around the box, the box's fill, and its outline with the first
    // button.
    unsigned long backdrop_ = 0, box_ = 0, frame_ = 0;
    int width_ = kAloneWidth, height_ = 0;
    // The box within the window, in window coordinates. LayOut sets these, and both painting and
    // the buttons' places depend on them.
    int box_x_ = 0, box_y_ = 0, box_height_ = 0;
    std::vector<std::string> lines_;
    std::vector<Button> buttons_;
    // The prompt's text in UTF-8: the page's default at first, then edited by OnKey.
    std::string text_;
    int field_y_ = 0;
    Atom delete_window_ = 0;
    // Answered, though the window may still be up; closing_ is what ends the loop. Used by the
    // dialog's thread alone.
    bool done_ = false;
};

// Over the owner's whole area, where it shows on the screen; no size without an owner.
Area X11PageDialog::OwnerArea() {
    Area area;
    if (!request_.owner) return area;
    XWindowAttributes owner{};
    Window child = 0;
    // Both calls must succeed for the area to get a size; otherwise w and h stay 0 and the dialog
    // is centred on the screen. An owner of 800 by 600 gives an area of 800 by 599.
    if (XGetWindowAttributes(d_, request_.owner, &owner) &&
        XTranslateCoordinates(d_, request_.owner, RootWindow(d_, screen_), 0, 0, &area.x, &area.y,
                              &child)) {
        area.w = static_cast<unsigned int>(owner.width);
        // All but the window's last row: a window of the browser's it hosts, covered whole,
        // would take itself for hidden (its page hears it has been left) and stop drawing.
        area.h = static_cast<unsigned int>(std::max(1, owner.height - 1));
    }
    return area;
}

// The message's lines and the box around them (with the field of a prompt), in the middle of
// the area; an area without a size becomes the box alone, centred on the screen.
void X11PageDialog::LayOut(Area& area, int box_width) {
    // Paint works out the same height, fallback included. The two must agree, or the lines would
    // run out of the box or into the field.
    const int line_height = font_ ? font_->ascent + font_->descent + 4 : 20;
    std::string message = request_.message;
    if (request_.kind == Kind::kBeforeUnload)
        message =
            "\xE8\xA6\x81\xE7\xA6\xBB\xE5\xBC\x80\xE6\xAD\xA4\xE9\xA1\xB5\xE5\x90\x97\xEF\xBC"
            "\x9F\n\xE7\xB3\xBB\xE7\xBB\x9F\xE5\x8F\xAF\xE8\x83\xBD\xE4\xB8\x8D\xE4\xBC\x9A"
            "\xE4\xBF\x9D\xE5\xAD\x98\xE6\x82\xA8\xE6\x89\x80\xE5\x81\x9A\xE7\x9A\x84\xE6"
            "\x9B\xB4\xE6\x94\xB9\xE3\x80\x82";  // 要离开此页吗？系统可能不会保存您所做的更改。
    lines_ = WrapLines(d_, font_, message, box_width - 2 * kMargin);
    const bool field = request_.kind == Kind::kPrompt;
    text_ = request_.default_text;
    // Without a font (20 a line) a one-line alert is 20 + 20 + 20 + 30 + 20 = 110 high; a prompt
    // adds 10 + 28 for the field and comes to 148.
    box_height_ = kMargin + static_cast<int>(lines_.size()) * line_height +
                  (field ? kMargin / 2 + kFieldHeight : 0) + kMargin + kButtonHeight + kMargin;
    // Here the window becomes exactly as large as the box, so box_x_ and box_y_ come out as 0 and
    // no backdrop shows.
    if (!area.w || !area.h) {
        area.w = static_cast<unsigned int>(box_width);
        area.h = static_cast<unsigned int>(box_height_);
        area.x = (DisplayWidth(d_, screen_) - box_width) / 2;
        area.y = (DisplayHeight(d_, screen_) - box_height_) / 2;
    }
    width_ = static_cast<int>(area.w);
    height_ = static_cast<int>(area.h);
    // In an area of 800 by 599 a box 420 wide and 148 high lies at x 190, y 225. A box higher than
    // the area starts at 0, so that its top stays in view.
    box_x_ = (width_ - box_width) / 2;
    box_y_ = std::max(0, (height_ - box_height_) / 2);
    // For that prompt, 225 + 20 + 20 + 10 = 275: half a margin below the last line, as counted in
    // box_height_.
    field_y_ = box_y_ + kMargin + static_cast<int>(lines_.size()) * line_height + kMargin / 2;
}

// The kind's buttons, the answering one first, in a row at the box's bottom right.
void X11PageDialog::PlaceButtons(int box_width) {
    static const char kOk[] = "\xE7\xA1\xAE\xE5\xAE\x9A";                            // 确定
    static const char kCancel[] = "\xE5\x8F\x96\xE6\xB6\x88";                        // 取消
    static const char kLeave[] = "\xE7\xA6\xBB\xE5\xBC\x80";                         // 离开
    static const char kStay[] = "\xE7\x95\x99\xE5\x9C\xA8\xE6\xAD\xA4\xE9\xA1\xB5";  // 留在此页
    switch (request_.kind) {
        case Kind::kAlert:
            buttons_ = {{kOk, true}};
            break;
        case Kind::kConfirm:
        case Kind::kPrompt:
            buttons_ = {{kOk, true}, {kCancel, false}};
            break;
        case Kind::kBeforeUnload:
            buttons_ = {{kLeave, true}, {kStay, false}};
            break;
    }
    // Placed from the right, hence the reverse walk: in a box at x 190, 420 wide, the last button
    // gets x 502 and the one before it 502 - 88 - 10 = 404. The accepting button stays first in
    // the list, which Paint relies on.
    int bx = box_x_ + box_width - kMargin - kButtonWidth;
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
        it->x = bx;
        it->y = box_y_ + box_height_ - kMargin - kButtonHeight;
        bx -= kButtonWidth + kMargin / 2;
    }
}

// The window over the area: a modal dialog of the owner's, without the window manager's frame.
void X11PageDialog::CreateDialogWindow(const Area& area) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = backdrop_;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask |
                            StructureNotifyMask | FocusChangeMask;
    window_ = XCreateWindow(d_, RootWindow(d_, screen_), area.x, area.y, area.w, area.h, 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                            &attributes);
    XSizeHints size{};
    size.flags = USPosition | PPosition | PMinSize | PMaxSize;
    size.x = area.x;
    size.y = area.y;
    // Equal least and greatest sizes tell the window manager not to resize the window; the layout
    // is computed once and does not follow a new size.
    size.min_width = size.max_width = width_;
    size.min_height = size.max_height = height_;
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XClassHint class_hint{const_cast<char*>(kPageDialogClass), const_cast<char*>(kPageDialogClass)};
    Xutf8SetWMProperties(d_, window_, request_.caption.c_str(), request_.caption.c_str(), nullptr,
                         0, &size, &wm, &class_hint);
    XChangeProperty(d_, window_, XInternAtom(d_, "_NET_WM_NAME", False),
                    XInternAtom(d_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(request_.caption.data()),
                    static_cast<int>(request_.caption.size()));
    const long pid = ::getpid();
    XChangeProperty(d_, window_, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    SetAtoms(d_, window_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
    // A window manager reads this property when the window is mapped; later changes have to go
    // through a message to the root window. So it is set here, before Build maps the window.
    SetAtoms(d_, window_, "_NET_WM_STATE", {"_NET_WM_STATE_MODAL", "_NET_WM_STATE_ABOVE"});
    if (request_.owner) XSetTransientForHint(d_, window_, request_.owner);
    // No frame of the window manager's: the dialog lies exactly over the window.
    const Atom motif = XInternAtom(d_, "_MOTIF_WM_HINTS", False);
    // The array is of longs because Xlib takes format 32 data that way, whatever the size of a
    // long.
    long hints[5] = {2, 0, 0, 0, 0};
    XChangeProperty(d_, window_, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
    delete_window_ = XInternAtom(d_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d_, window_, &delete_window_, 1);
}

void X11PageDialog::Build() {
    screen_ = DefaultScreen(d_);
    Visual* visual = DefaultVisual(d_, screen_);
    Colormap colormap = DefaultColormap(d_, screen_);
    font_ = XftFontOpenName(d_, screen_, "sans-serif:size=12:lang=zh-cn");

    Area area = OwnerArea();
    // Leaves a margin of backdrop on both sides in a narrow owner: one 300 wide gets a box of 260.
    // With no owner the width is 0 and the box keeps its full 420.
    const int box_width =
        std::min<int>(kBoxWidth, area.w ? static_cast<int>(area.w) - 2 * kMargin : kBoxWidth);
    // The order is fixed: the buttons are placed from the box's position and height, which LayOut
    // sets, and the window's size hints use the width_ and height_ it settles.
    LayOut(area, box_width);
    PlaceButtons(box_width);

    // A colour the server cannot allocate becomes black rather than stopping the dialog.
    auto pixel = [&](const char* colour_name) {
        XColor colour{}, exact{};
        return XAllocNamedColor(d_, colormap, colour_name, &colour, &exact)
                   ? colour.pixel
                   : BlackPixel(d_, screen_);
    };
    backdrop_ = pixel("#5a5a5a");
    box_ = WhitePixel(d_, screen_);
    frame_ = pixel("#2e6bd6");
    // Comes after backdrop_ is known, since that is the window's background, which the server
    // itself fills in around the box.
    CreateDialogWindow(area);

    gc_ = XCreateGC(d_, window_, 0, nullptr);
    draw_ = XftDrawCreate(d_, window_, visual, colormap);
    XftColorAllocName(d_, visual, colormap, "#000000", &black_);
    XftColorAllocName(d_, visual, colormap, "#ffffff", &white_);
    // Mapped last, when the GC and the Xft drawing exist; the first Expose then leads to Paint.
    XMapRaised(d_, window_);
    XFlush(d_);
}

void X11PageDialog::Paint() {
    // The window's width less the gaps LayOut left at both sides: 800 - 2 * 190 = 420.
    const int box_width = width_ - 2 * box_x_;
    XSetForeground(d_, gc_, box_);
    XFillRectangle(d_, window_, gc_, box_x_, box_y_, box_width, box_height_);
    XSetForeground(d_, gc_, frame_);
    // XDrawRectangle draws one pixel beyond the width and height it is given, so one less keeps
    // the outline inside the box.
    XDrawRectangle(d_, window_, gc_, box_x_, box_y_, box_width - 1, box_height_ - 1);
    const int line_height = font_ ? font_->ascent + font_->descent + 4 : 20;
    auto draw = [&](XftColor* colour, const std::string& text, int x, int baseline) {
        if (font_)
            XftDrawStringUtf8(draw_, colour, font_, x, baseline,
                              reinterpret_cast<const FcChar8*>(text.data()),
                              static_cast<int>(text.size()));
    };
    const int ascent = font_ ? font_->ascent : 14;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        draw(&black_, lines_[i], box_x_ + kMargin,
             box_y_ + kMargin + static_cast<int>(i) * line_height + ascent);
    if (request_.kind == Kind::kPrompt) {
        const int fx = box_x_ + kMargin, fw = box_width - 2 * kMargin;
        XSetForeground(d_, gc_, BlackPixel(d_, screen_));
        XDrawRectangle(d_, window_, gc_, fx, field_y_, fw, kFieldHeight);
        // The end of the text shows when it is longer than the field.
        std::string shown = text_;
        // Six pixels stay free at each end: a field of 380 shows at most 368 of text. Whole
        // characters are dropped from the front, as half a sequence would not be valid UTF-8;
        // text_ itself is unchanged.
        while (!shown.empty() && TextWidth(d_, font_, shown) > fw - 12)
            shown.erase(0, SequenceLength(static_cast<unsigned char>(shown[0])));
        draw(&black_, shown, fx + 6, field_y_ + (kFieldHeight + ascent) / 2 - 2);
        const int caret = fx + 6 + TextWidth(d_, font_, shown);
        XDrawLine(d_, window_, gc_, caret, field_y_ + 5, caret, field_y_ + kFieldHeight - 5);
    }
    // The first button, the accepting one, is filled in the frame's colour with a white label; the
    // others are white with a black label.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const Button& b = buttons_[i];
        XSetForeground(d_, gc_, i == 0 ? frame_ : box_);
        XFillRectangle(d_, window_, gc_, b.x, b.y, kButtonWidth, kButtonHeight);
        XSetForeground(d_, gc_, frame_);
        XDrawRectangle(d_, window_, gc_, b.x, b.y, kButtonWidth, kButtonHeight);
        draw(i == 0 ? &white_ : &black_, b.label,
             b.x + (kButtonWidth - TextWidth(d_, font_, b.label)) / 2,
             b.y + (kButtonHeight + ascent - (font_ ? font_->descent : 4)) / 2);
    }
    XFlush(d_);
}

void X11PageDialog::Finish(bool accepted) {
    // This does not end Run: it starts the wait for Close. Run ignores further keys and clicks
    // from here on.
    done_ = true;
    PageDialogAnswer answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the answer out under the lock decides the race with Close: whichever comes first
        // wins, and a second Finish finds nothing to call. A moved-from std::function has no
        // guaranteed state, hence the explicit null.
        answer = std::move(answer_);
        answer_ = nullptr;
    }
    // Called with the mutex released, so that the callback may call Close, which takes the same
    // mutex. The text is handed over for an accepted prompt only; otherwise it is empty.
    if (answer) answer(accepted, request_.kind == Kind::kPrompt && accepted ? text_ : "");
}

void X11PageDialog::OnKey(XKeyEvent& event) {
    char buffer[16] = {};
    KeySym key = 0;
    const int n = XLookupString(&event, buffer, sizeof buffer, &key, nullptr);
    // These keys accept in every kind of dialog, whichever button the user may have pressed
    // before.
    if (key == XK_Return || key == XK_KP_Enter) return Finish(true);
    // An alert has no refusal, so Escape counts as its OK; the other kinds report false.
    if (key == XK_Escape) return Finish(request_.kind == Kind::kAlert);
    if (request_.kind != Kind::kPrompt) return;
    if (key == XK_BackSpace) {
        PopCharacter(text_);
    } else if (n == 1 && static_cast<unsigned char>(buffer[0]) >= 0x20 && buffer[0] != 0x7f) {
        // Latin-1 from the key map, as UTF-8.
        const unsigned char c = static_cast<unsigned char>(buffer[0]);
        // ASCII goes in as it is. A Latin-1 byte above it becomes two: 0xE9 (é) gives 0xC0 | 3 =
        // 0xC3 and 0x80 | 0x29 = 0xA9.
        if (c < 0x80) {
            text_ += static_cast<char>(c);
        } else {
            text_ += static_cast<char>(0xc0 | (c >> 6));
            text_ += static_cast<char>(0x80 | (c & 0x3f));
        }
    } else {
        return;
    }
    // Clearing fills the window with the backdrop and raises no Expose, so the box has to be
    // painted again right here.
    XClearWindow(d_, window_);
    Paint();
}

void X11PageDialog::ReturnFocus() {
    // The window it covered takes the keys and clicks again, as before the dialog came up.
    if (!request_.owner || !window_) return;
    // Focus is handed on only while the dialog still holds it; if the user has moved to another
    // window meanwhile, that window keeps it.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    if (focus != window_) return;
    XEvent active{};
    active.xclient.type = ClientMessage;
    active.xclient.window = request_.owner;
    active.xclient.message_type = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
    active.xclient.format = 32;
    active.xclient.data.l[0] = 2;  // as a pager asks: no focus-stealing rule applies
    active.xclient.data.l[1] = CurrentTime;
    // The request goes to the root window, where a window manager listens for it. The direct
    // XSetInputFocus after it moves the keyboard even when no window manager runs.
    XSendEvent(d_, RootWindow(d_, screen_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &active);
    XSetInputFocus(d_, request_.owner, RevertToParent, CurrentTime);
    XSync(d_, False);
}

void X11PageDialog::Run() {
    Build();
    int pressed = -1;
    // The clock's epoch stands for "not answered yet"; the first round after Finish puts the real
    // time in.
    std::chrono::steady_clock::time_point answered;
    while (!closing_) {
        if (done_ && answered == std::chrono::steady_clock::time_point())
            answered = std::chrono::steady_clock::now();
        if (done_ && std::chrono::steady_clock::now() - answered >= kAnsweredLimit) break;
        // The queue is emptied before each poll: events Xlib has already read from the socket
        // would not make the poll return. XPending also sends off requests still waiting in the
        // output buffer.
        while (!closing_ && XPending(d_)) {
            XEvent event;
            XNextEvent(d_, &event);
            // Answered, it only waits to go.
            if (done_ && event.type != Expose && event.type != DestroyNotify) continue;
            switch (event.type) {
                case Expose:
                    if (event.xexpose.count == 0) Paint();
                    break;
                // Not asked for any sooner, because X refuses the focus to a window that is not
                // viewable.
                case MapNotify:
                    // The keyboard comes here, not to the page beneath.
                    XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
                    break;
                case ButtonPress:
                    // Remembers the button under the press, -1 for none. The release must fall on
                    // the same button to count, so sliding off it before letting go cancels the
                    // click.
                    pressed = -1;
                    for (std::size_t i = 0; i < buttons_.size(); ++i)
                        if (event.xbutton.button == Button1 &&
                            buttons_[i].Contains(event.xbutton.x, event.xbutton.y))
                            pressed = static_cast<int>(i);
                    break;
                case ButtonRelease:
                    if (pressed >= 0 && buttons_[static_cast<std::size_t>(pressed)].Contains(
                                            event.xbutton.x, event.xbutton.y))
                        Finish(buttons_[static_cast<std::size_t>(pressed)].accepts);
                    pressed = -1;
                    break;
                case KeyPress:
                    OnKey(event.xkey);
                    break;
                case ClientMessage:
                    // The window manager's close: no, as Escape (an alert: its OK).
                    if (static_cast<Atom>(event.xclient.data.l[0]) == delete_window_)
                        Finish(request_.kind == Kind::kAlert);
                    break;
                case DestroyNotify:
                    if (event.xdestroywindow.window == window_) {
                        // The window went without this thread destroying it. Zero keeps
                        // ReturnFocus and the clean-up from using the dead id, and an open
                        // question is answered with false, for an alert too.
                        window_ = 0;
                        if (!done_) Finish(false);
                        closing_ = true;
                    }
                    break;
                default:
                    break;
            }
        }
        if (closing_) break;
        // Waits without limit until there is an answer; after that it wakes at least every 100 ms,
        // so that the check of kAnsweredLimit above gets its turn.
        pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        ::poll(fds, wake_[0] >= 0 ? 2 : 1, done_ ? 100 : -1);
    }
    // Comes before the window is destroyed, as it compares the current focus with window_. What
    // follows frees the dialog's own resources first, because the connection lives on in the pool,
    // and d_ must not be used once it is given back.
    ReturnFocus();
    Visual* visual = DefaultVisual(d_, screen_);
    Colormap colormap = DefaultColormap(d_, screen_);
    XftColorFree(d_, visual, colormap, &black_);
    XftColorFree(d_, visual, colormap, &white_);
    if (draw_) XftDrawDestroy(draw_);
    if (font_) XftFontClose(d_, font_);
    if (gc_) XFreeGC(d_, gc_);
    if (window_) XDestroyWindow(d_, window_);
    // Never closed: see display_pool.h.
    GiveBackDisplay(d_);
}

}  // namespace

std::shared_ptr<PageDialog> ShowPageDialog(const PageDialogRequest& request,
                                           PageDialogAnswer answer) {
    Display* d = static_cast<Display*>(TakeDisplay());
    // The answer is never called in this case, so the caller has to deal with the page's question
    // itself.
    if (!d) return nullptr;
    auto dialog = std::make_shared<X11PageDialog>(d, request, std::move(answer));
    // The thread's copy of the pointer keeps the dialog alive until Run returns. A caller that
    // merely drops its own pointer does not close the dialog; that takes Close.
    std::thread([dialog] { dialog->Run(); }).detach();
    return dialog;
}

}  // namespace tav::x11
