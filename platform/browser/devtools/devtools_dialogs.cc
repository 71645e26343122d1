// The pages' JavaScript dialogs: the page is stopped (the browser's dialog of its own is hidden
// under the program's window, off-screen it has none), the program's dialog asks the user, and
// the page goes on with the answer. Nothing is left waiting: a dialog the browser closed itself
// is taken away, and without the program's dialogs each is answered at once.
#include <rapidjson/document.h>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "platform/browser/devtools/page_scripts.h"
#include "platform/browser/thread.h"

namespace tav::browser::devtools {

namespace {

JavaScriptDialog::Kind KindOf(const std::string& type) {
    if (type == "confirm") return JavaScriptDialog::Kind::kConfirm;
    if (type == "prompt") return JavaScriptDialog::Kind::kPrompt;
    if (type == "beforeunload") return JavaScriptDialog::Kind::kBeforeUnload;
    return JavaScriptDialog::Kind::kAlert;
}

// A few frames of the browser's more, for its window to show what it drew also when it is slow
// (a loaded machine).
constexpr std::chrono::milliseconds kBrowserRedraw{200};

}  // namespace

void DevtoolsPlatform::OnJavaScriptDialog(const DevtoolsBrowserPtr& browser,
                                          const rapidjson::Value& params) {
    JavaScriptDialog dialog;
    dialog.kind = KindOf(GetString(params, "type"));
    dialog.message = GetString(params, "message");
    dialog.default_prompt = GetString(params, "defaultPrompt");
    dialog.url = GetString(params, "url");
    const std::string session = browser->session_id();
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        number = ++next_dialog_;
        open_dialogs_[session] = number;
    }
    const std::weak_ptr<DevtoolsPlatform> alive = dialogs_anchor_.Get();
    const bool prompt = dialog.kind == JavaScriptDialog::Kind::kPrompt;
    JavaScriptDialogAnswer answer = [alive, session, number, prompt](bool accept,
                                                                     const std::string& text,
                                                                     JavaScriptDialogGone gone) {
        auto take_away = [&gone] {
            if (gone) gone();
        };
        const std::shared_ptr<DevtoolsPlatform> self = alive.lock();
        if (!self) return take_away();
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            auto it = self->open_dialogs_.find(session);
            if (it == self->open_dialogs_.end() || it->second != number) return take_away();
            self->open_dialogs_.erase(it);
        }
        if (!self->connection_) return take_away();
        JsonObject reply;
        reply.Add("accept", accept);
        // A prompt's text is the program's, even when empty (not what the browser's own field
        // holds).
        if (accept && prompt) reply.Add("promptText", text);
        self->connection_->Send(
            "Page.handleJavaScriptDialog", reply.Text(), session,
            [alive, session, gone](const CdpMessage&) {
                if (!gone) return;
                const std::shared_ptr<DevtoolsPlatform> self = alive.lock();
                if (!self || !self->connection_) return gone();
                // The browser's dialog has closed (it does not fade: page_policy.h); the
                // program's goes once the page has drawn twice more, by when the browser has
                // drawn its window anew without it.
                self->connection_->Send(
                    "Runtime.evaluate",
                    JsonObject()
                        .Add("expression", page_scripts::kTwoFramesDrawn)
                        .Add("awaitPromise", true)
                        .Add("returnByValue", true)
                        .Text(),
                    session, [gone](const CdpMessage&) {
                        if (!tav::browser::PostDelayedTask(tav::browser::ThreadId::kIO, gone,
                                                           kBrowserRedraw))
                            gone();
                    });
            });
    };
    if (!javascript_dialogs_) {
        // As nobody saw it: the page goes on, a question is answered no, a page is left.
        answer(dialog.kind == JavaScriptDialog::Kind::kAlert ||
                   dialog.kind == JavaScriptDialog::Kind::kBeforeUnload,
               "", nullptr);
        return;
    }
    javascript_dialogs_->Show(browser, dialog, std::move(answer));
}

void DevtoolsPlatform::OnJavaScriptDialogClosed(const DevtoolsBrowserPtr& browser) {
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open = open_dialogs_.erase(browser->session_id()) > 0;
    }
    // Closed by the browser itself (the page navigated or closed), not by the program's answer.
    if (open && javascript_dialogs_) javascript_dialogs_->Dismiss(browser);
}

void DevtoolsPlatform::DismissJavaScriptDialogs() {
    std::vector<DevtoolsBrowserPtr> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [session, number] : open_dialogs_) {
            auto it = browsers_.find(session);
            if (it != browsers_.end()) waiting.push_back(it->second);
        }
        open_dialogs_.clear();
    }
    if (!javascript_dialogs_) return;
    for (const auto& browser : waiting) javascript_dialogs_->Dismiss(browser);
}

}  // namespace tav::browser::devtools
