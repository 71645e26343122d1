#include "tavurin/bridge/app_window_delegate.h"

#include "platform/browser/thread_check.h"
#include "tavurin/bridge/tav_query_window.h"

void AppWindowDelegate::CreateDelegates(TavMessageRouter::DelegateSet& delegates) {
    delegates.insert(std::make_shared<AppWindowDelegate>());
}

bool AppWindowDelegate::OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                                 const tav::browser::FramePtr&,
                                                 tav::browser::ProcessId,
                                                 const tav::browser::ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const std::string& name = message->GetName();
    const bool minimize = name == kMinimizeMessage;
    if (!minimize && name != kCloseMessage) return false;
    if (tav::browser::HostWindow* window = tav::bridge::GetRootWindow(browser)) {
        if (minimize) {
            window->Show(tav::browser::ShowCommand::kMinimize);
        } else {
            window->RequestClose();
        }
    }
    return true;
}
