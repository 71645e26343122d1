#pragma once
// The dialogs a page's script asks for (alert, confirm, prompt, and the question before a page
// with a beforeunload handler is left): the backend stops the page until the program's
// dialogs answer, and never shows the browser's own.
#include <functional>
#include <string>

#include "platform/browser/browser.h"

namespace tav::browser {

struct JavaScriptDialog {
    enum class Kind { kAlert, kConfirm, kPrompt, kBeforeUnload };
    Kind kind = Kind::kAlert;
    std::string message;
    std::string default_prompt;
    std::string url;  // of the document that asked
};

// The answer: OK (or leave the page), and a prompt's text. Called once, from any thread, with
// what takes the program's dialog away once the browser's own under it is gone from the screen
// (until then the program's still covers it); an empty function for a dialog nobody saw.
using JavaScriptDialogGone = std::function<void()>;
using JavaScriptDialogAnswer =
    std::function<void(bool accept, const std::string& text, JavaScriptDialogGone gone)>;

class JavaScriptDialogs {
  public:
    virtual ~JavaScriptDialogs() = default;
    // Shows the page's dialog over the browser's window and answers it once the user has.
    // Called on the backend's reader thread: it must not wait.
    virtual void Show(const BrowserPtr& browser, const JavaScriptDialog& dialog,
                      JavaScriptDialogAnswer answer) = 0;
    // The dialog of the browser went without an answer (its page went away): it is taken
    // away, its answer is not wanted any more. Any thread.
    virtual void Dismiss(const BrowserPtr& browser) = 0;
};

}  // namespace tav::browser
