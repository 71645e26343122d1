#include "tavurin/bridge/tav_message_router.h"

#include "tavurin/bridge/web_app_origin.h"

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;
using tav::browser::ProcessId;
using tav::browser::ProcessMessagePtr;

TavMessageRouter::TavMessageRouter(Registration registration) {
    RegisterDelegates(delegates_, registration);
}

TavMessageRouter::~TavMessageRouter() = default;

void TavMessageRouter::RegisterDelegates(DelegateSet& delegates, const Registration& registration) {
    if (registration) registration(delegates);
    // A registration that inserted nothing usable must not leave a null entry to call.
    delegates.erase(nullptr);
}

bool TavMessageRouter::OnProcessMessageReceived(const BrowserPtr& browser, const FramePtr& frame,
                                                ProcessId source,
                                                const ProcessMessagePtr& message) {
    if (!browser || !message || source != ProcessId::kRenderer) return false;
    // Only the front end's own documents may reach the binding units: a frame that is gone
    // or that shows any other address is refused.
    if (!frame || !frame->IsValid() || !tav::bridge::IsWebAppUrl(frame->GetURL())) return false;
    bool handled = false;
    for (auto it = delegates_.begin(); it != delegates_.end() && !handled; ++it) {
        handled = (*it)->OnProcessMessageReceived(browser, frame, source, message);
    }
    return handled;
}

bool MessageNameMatches(const std::string& name, const std::string& base) {
    if (base.empty() || name.compare(0, base.size(), base) != 0) return false;
    return name.size() == base.size() || name[base.size()] == '#';
}

NamedMessageDelegate::NamedMessageDelegate(std::vector<std::string> base_names, Handler handler)
    : base_names_(std::move(base_names)), handler_(std::move(handler)) {}

bool NamedMessageDelegate::OnProcessMessageReceived(const BrowserPtr& browser,
                                                    const FramePtr& frame, ProcessId,
                                                    const ProcessMessagePtr& message) {
    for (const std::string& base : base_names_) {
        if (MessageNameMatches(message->GetName(), base)) {
            if (handler_) handler_(browser, frame, base, message);
            return true;
        }
    }
    return false;
}
