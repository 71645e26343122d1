/*
 * Holds the owning references to the root windows in one set, from their creation until they
 * report themselves destroyed. New windows get this object as delegate and a pointer to its
 * environment, so it must outlive their use of both, and its destructor detaches those still
 * registered. CloseAllWindows and OnRootWindowCreated post themselves to the main loop when called
 * on another thread, so the set is changed on one thread only. Removing the last window quits the
 * loop if the constructor was told so.
 */
#include "browser/root_window_manager.h"

#include "browser/main_message_loop.h"
#include "browser/root_window_x11.h"
#include "platform/browser/thread_check.h"

namespace tavclient {

RootWindowManager::RootWindowManager(bool terminate_when_all_windows_closed,
                                     Environment environment)
    : terminate_when_all_windows_closed_(terminate_when_all_windows_closed),
      environment_(std::move(environment)) {}

RootWindowManager::~RootWindowManager() {
    // Windows still open at shut-down (and ones whose release is still queued) must not reach
    // this manager's environment from their native windows' threads any more.
    for (const auto& window : root_windows_) window->Detach();
}

std::shared_ptr<RootWindowWin> RootWindowManager::CreateRootWindow(bool with_controls,
                                                                   bool with_osr, bool with_frame,
                                                                   const tav::browser::Rect& bounds,
                                                                   const std::string& url) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The shared pointer has to exist before Init, which calls shared_from_this.
    auto root = std::make_shared<RootWindowWin>(&environment_);
    root->Init(this, with_controls, with_osr, with_frame, bounds,
               url.empty() ? environment_.main_url : url);
    if (auto client = root->holder_client()) {
        // Windows the page opens become popup root windows of this manager.
        client->on_popup = [this](const tav::browser::BrowserPtr& popup,
                                  std::shared_ptr<HolderClient> c) {
            CreateRootWindowAsPopup(false, false, popup, std::move(c));
        };
    }
    OnRootWindowCreated(root);
    return root;
}

std::shared_ptr<RootWindowWin> RootWindowManager::CreateRootWindowAsPopup(
    bool with_controls, bool with_osr, const tav::browser::BrowserPtr& popup,
    std::shared_ptr<HolderClient> client) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto root = std::make_shared<RootWindowWin>(&environment_);
    root->InitAsPopup(this, with_controls, with_osr, popup, std::move(client));
    OnRootWindowCreated(root);
    return root;
}

void RootWindowManager::CloseAllWindows(bool force) {
    MainMessageLoop* loop = MainMessageLoop::Get();
    // Without a main loop the call goes straight on, and the thread check below then applies to
    // the caller's thread.
    if (loop && !loop->RunsTasksOnCurrentThread()) {
        loop->PostClosure([this, force] { CloseAllWindows(force); });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Closing may report a window destroyed at once, which changes the set.
    const auto windows = root_windows_;
    for (const auto& window : windows) window->Close(force);
}

void RootWindowManager::OnRootWindowCreated(std::shared_ptr<RootWindowWin> root_window) {
    MainMessageLoop* loop = MainMessageLoop::Get();
    if (loop && !loop->RunsTasksOnCurrentThread()) {
        loop->PostClosure([this, root_window] { OnRootWindowCreated(root_window); });
        return;
    }
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The role passes on only when no window is registered and the former main window has been
    // freed. If the main window closes while a popup stays open, a window created next does not
    // become the main one.
    if (root_windows_.empty() && main_window_.expired()) main_window_ = root_window;
    root_windows_.insert(std::move(root_window));
}

void RootWindowManager::OnExit(RootWindow*) { CloseAllWindows(false); }

void RootWindowManager::OnRootWindowDestroyed(RootWindow* root_window) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    for (auto it = root_windows_.begin(); it != root_windows_.end(); ++it) {
        if (it->get() == root_window) {
            // The reference goes after the call that reported it has returned.
            auto keep = *it;
            // Detached before it leaves the set, so that later events of its native window no
            // longer reach it.
            keep->Detach();
            root_windows_.erase(it);
            // The closure does nothing but hold the reference until the loop is done with it.
            // Without a loop the window may be freed at the end of this block.
            if (MainMessageLoop* loop = MainMessageLoop::Get()) loop->PostClosure([keep] {});
            break;
        }
    }
    if (terminate_when_all_windows_closed_ && root_windows_.empty()) {
        if (MainMessageLoop* loop = MainMessageLoop::Get()) loop->Quit();
    }
}

std::shared_ptr<RootWindowWin> RootWindowManager::main_window() const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto main = main_window_.lock();
    // A destroyed window can still be alive while its posted release waits, so lock() alone is not
    // enough: it must also be in the set.
    return main && root_windows_.count(main) ? main : nullptr;
}

std::shared_ptr<RootWindowWin> RootWindowManager::WindowOfBrowser(
    const tav::browser::BrowserPtr& browser) const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!browser) return nullptr;
    for (const auto& window : root_windows_)
        if (auto b = window->GetBrowser(); b && b->IsSame(browser)) return window;
    return nullptr;
}

}  // namespace tavclient
