#pragma once
// The dialog a page's alert, confirm, prompt or leave question shows: the program's own, never
// the browser's. It covers the program's window it belongs to (the page stays under a dimmed
// backdrop, out of reach, until it is answered; its last row stays uncovered, so that the page
// is not taken for hidden), above that window, and holds the message
// (UTF-8, drawn with fontconfig's fonts, so Chinese shows), a text field for a prompt and its
// buttons: OK, or OK and Cancel, or Leave and Stay. Enter answers yes, Escape no (an alert has
// only its OK). It runs on a thread of its own and does not hold up the caller.
#include <functional>
#include <memory>
#include <string>

namespace tav::x11 {

struct PageDialogRequest {
    enum class Kind { kAlert, kConfirm, kPrompt, kBeforeUnload };
    Kind kind = Kind::kAlert;
    std::string message;
    std::string default_text;  // of a prompt's field
    std::string caption;
    // The program's window it covers; 0: centred on the screen.
    unsigned long owner = 0;
};

// Called once with the answer, on the dialog's thread: OK (or Leave) and the field's text. The
// dialog stays on the screen, answered, until Close (at most a few seconds more): what it covers
// may need a moment to go.
using PageDialogAnswer = std::function<void(bool accepted, const std::string& text)>;

class PageDialog {
  public:
    virtual ~PageDialog() = default;
    // Takes the dialog away; unanswered, its answer is not called any more (the page it
    // belonged to has gone). Any thread.
    virtual void Close() = 0;
};

// Shows it on $DISPLAY; nullptr when no display can be opened (the caller answers itself).
std::shared_ptr<PageDialog> ShowPageDialog(const PageDialogRequest& request,
                                           PageDialogAnswer answer);

// The X11 class of the dialog's window ("tavurin-dialog"), by which tests find it.
inline constexpr char kPageDialogClass[] = "tavurin-dialog";

}  // namespace tav::x11
