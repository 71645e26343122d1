#pragma once
// The program's own dialogs for the pages' alert, confirm, prompt and leave questions: over the
// window that shows the page (platform/x11/page_dialog.h), in both drawing modes. Where no
// dialog can be shown (no display), each is answered as nobody saw it.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/browser/javascript_dialogs.h"
#include "platform/browser/weak_anchor.h"

namespace tav::x11 {
class PageDialog;
}

namespace tavclient {

class PageDialogs : public tav::browser::JavaScriptDialogs {
  public:
    // `owner_of` names the program's window that shows the browser (0 when none); it is asked on
    // the UI thread. `caption` is the dialogs' title.
    PageDialogs(std::function<unsigned long(const tav::browser::BrowserPtr&)> owner_of,
                std::string caption);
    ~PageDialogs() override;

    void Show(const tav::browser::BrowserPtr& browser, const tav::browser::JavaScriptDialog& dialog,
              tav::browser::JavaScriptDialogAnswer answer) override;
    void Dismiss(const tav::browser::BrowserPtr& browser) override;

  private:
    struct Open {
        uint64_t number = 0;                          // of the latest Show or Dismiss
        std::shared_ptr<tav::x11::PageDialog> shown;  // once it is on the screen
    };
    void ShowOnUi(int browser_id, uint64_t number, const tav::browser::BrowserPtr& browser,
                  const tav::browser::JavaScriptDialog& dialog,
                  tav::browser::JavaScriptDialogAnswer answer);

    std::function<unsigned long(const tav::browser::BrowserPtr&)> owner_of_;
    std::string caption_;
    std::mutex mutex_;
    std::map<int, Open> open_;  // by browser id
    uint64_t next_ = 0;
    // Reached by the posted look-up and by the answers, which come on the dialog's own thread.
    // Last, so that it goes first: the destruction waits for an answer that is using it.
    tav::browser::WeakAnchor<PageDialogs> anchor_{this};
};

// The answer of a dialog nobody saw: an alert goes on, a question is answered no, a page with a
// beforeunload handler is left.
bool UnseenDialogAnswer(tav::browser::JavaScriptDialog::Kind kind);

}  // namespace tavclient
