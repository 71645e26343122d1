/*
 * Gives each page question a window of the program and passes the reply back through the browser's
 * callback. Show files a numbered entry under the browser's id and posts to the UI thread, where
 * ShowOnUi opens the window with a callback that removes the entry and forwards the answer. A
 * later Show or Dismiss raises the number, so work still under way for the older dialog can tell
 * that the entry is no longer its own. The map and the counter are shared under mutex_, and the
 * anchor tells posted work whether the object still exists.
 */
#include "browser/page_dialogs.h"

#include <utility>

#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "platform/x11/page_dialog.h"

namespace tavclient {

using tav::browser::JavaScriptDialog;

bool UnseenDialogAnswer(JavaScriptDialog::Kind kind) {
    return kind == JavaScriptDialog::Kind::kAlert || kind == JavaScriptDialog::Kind::kBeforeUnload;
}

PageDialogs::PageDialogs(std::function<unsigned long(const tav::browser::BrowserPtr&)> owner_of,
                         std::string caption)
    : owner_of_(std::move(owner_of)), caption_(std::move(caption)) {}

PageDialogs::~PageDialogs() {
    // The entries are taken out under the lock and closed after it, so no Close here runs with
    // mutex_ held, which the answer callback takes too.
    std::map<int, Open> open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open.swap(open_);
    }
    for (auto& [id, o] : open)
        if (o.shown) o.shown->Close();
}

void PageDialogs::Show(const tav::browser::BrowserPtr& browser, const JavaScriptDialog& dialog,
                       tav::browser::JavaScriptDialogAnswer answer) {
    // Without a browser there is no id to file the dialog under.
    if (!browser) return answer(UnseenDialogAnswer(dialog.kind), "", nullptr);
    const int id = browser->GetIdentifier();
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // If a first Show gets number 4 and a second one for the same browser gets 5, the look-up
        // posted with 4 finds 5 in the entry and stops.
        number = ++next_;
        Open& o = open_[id];
        if (o.shown) o.shown->Close();
        o = Open{number, nullptr};
    }
    // The window is looked up where the windows live.
    const bool posted =
        tav::browser::PostTask(tav::browser::ThreadId::kUI,
                               [dialogs = anchor_.Get(), id, number, browser, dialog, answer] {
                                   // A failed lock means the object went while the task was
                                   // queued; the question is then answered here, so the browser is
                                   // not left waiting.
                                   auto self = dialogs.lock();
                                   if (!self)
                                       return answer(UnseenDialogAnswer(dialog.kind), "", nullptr);
                                   self->ShowOnUi(id, number, browser, dialog, answer);
                               });
    if (!posted) answer(UnseenDialogAnswer(dialog.kind), "", nullptr);
}

void PageDialogs::ShowOnUi(int browser_id, uint64_t number, const tav::browser::BrowserPtr& browser,
                           const JavaScriptDialog& dialog,
                           tav::browser::JavaScriptDialogAnswer answer) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = open_.find(browser_id);
        if (it == open_.end() || it->second.number != number) return;  // dismissed meanwhile
    }
    tav::x11::PageDialogRequest request;
    switch (dialog.kind) {
        case JavaScriptDialog::Kind::kAlert:
            request.kind = tav::x11::PageDialogRequest::Kind::kAlert;
            break;
        case JavaScriptDialog::Kind::kConfirm:
            request.kind = tav::x11::PageDialogRequest::Kind::kConfirm;
            break;
        case JavaScriptDialog::Kind::kPrompt:
            request.kind = tav::x11::PageDialogRequest::Kind::kPrompt;
            break;
        case JavaScriptDialog::Kind::kBeforeUnload:
            request.kind = tav::x11::PageDialogRequest::Kind::kBeforeUnload;
            break;
    }
    request.message = dialog.message;
    request.default_text = dialog.default_prompt;
    request.caption = caption_;
    request.owner = owner_of_ ? owner_of_(browser) : 0;
    // The window, for the answer to take away once the browser's dialog is gone.
    auto window = std::make_shared<std::weak_ptr<tav::x11::PageDialog>>();
    auto shown =
        tav::x11::ShowPageDialog(request, [dialogs = anchor_.Get(), browser_id, number, answer,
                                           window](bool accept, const std::string& text) {
            // Only an entry with this dialog's number is erased, so a late answer leaves a newer
            // dialog's entry in place.
            if (auto self = dialogs.lock()) {
                std::lock_guard<std::mutex> lock(self->mutex_);
                auto it = self->open_.find(browser_id);
                if (it != self->open_.end() && it->second.number == number) self->open_.erase(it);
            }
            // Runs with the mutex released, and also when the object is gone. The closure passed
            // along holds a weak reference, so calling it after the window has been freed does
            // nothing.
            answer(accept, text, [window] {
                if (auto dialog = window->lock()) dialog->Close();
            });
        });
    if (!shown) return answer(UnseenDialogAnswer(dialog.kind), "", nullptr);
    *window = shown;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(browser_id);
    // The lock was not held while the window came up, so the entry is looked up again. With number
    // 4, an entry still at 4 keeps the window; a missing entry or one at 5 closes it.
    if (it != open_.end() && it->second.number == number)
        it->second.shown = shown;
    else if (it == open_.end() || it->second.number > number)
        shown->Close();  // dismissed while it came up (or already answered: closing is harmless)
}

void PageDialogs::Dismiss(const tav::browser::BrowserPtr& browser) {
    if (!browser) return;
    std::shared_ptr<tav::x11::PageDialog> shown;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = open_.find(browser->GetIdentifier());
        if (it == open_.end()) return;
        shown = std::move(it->second.shown);
        // The entry stays, with a fresh number and no window, so that a look-up still queued finds
        // a mismatch and opens nothing.
        it->second = Open{++next_, nullptr};
    }
    if (shown) shown->Close();
}

}  // namespace tavclient
