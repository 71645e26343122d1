#include "tavurin/bridge/tav_message_router.h"

#include "platform/browser/thread_check.h"
#include "tavurin/bridge/ordered_lane.h"
#include "tavurin/bridge/web_app_origin.h"

using tav::bridge::OrderedLane;
using tav::browser::BrowserPtr;
using tav::browser::FramePtr;
using tav::browser::ProcessId;
using tav::browser::ProcessMessagePtr;

namespace {

// The binding units' messages that read the result rows, scores and task state that the page's
// submissions write (hand-in of a task, the result synchronisation, the upload jobs, the task
// lists).
constexpr const char* kAfterSubmissions[] = {
    "JsExt.ResultSubmit",        "JsExt.SyncResultList",    "JsExt.LoadResultWavList",
    "JsExt.HasUploadJobs",       "JsExt.HasUploadJobsJson", "JsExt.SyncCurrentTaskList",
    "JsExt.SyncHistoryTaskList",
};

bool ComesAfterSubmissions(const std::string& name) {
    for (const char* base : kAfterSubmissions)
        if (MessageNameMatches(name, base)) return true;
    return false;
}

bool FromFrontEnd(const FramePtr& frame) {
    return frame && frame->IsValid() && tav::bridge::IsWebAppUrl(frame->GetURL());
}

}  // namespace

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
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!browser || !message || source != ProcessId::kRenderer) return false;
    // Only the front end's own documents may reach the binding units: a frame that is gone
    // or that shows any other address is refused.
    if (!FromFrontEnd(frame)) return false;
    if (ComesAfterSubmissions(message->GetName())) {
        const std::shared_ptr<OrderedLane> lane = submissionLane_.lock();
        if (lane && lane->Pending(browser->GetIdentifier()) != 0) {
            OfferAfterSubmissions(*lane, browser, frame, source, message);
            return true;
        }
    }
    return Offer(browser, frame, source, message);
}

void TavMessageRouter::OfferAfterSubmissions(OrderedLane& lane, const BrowserPtr& browser,
                                             const FramePtr& frame, ProcessId source,
                                             const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto offer = [router = anchor_.Get(), browser, frame, source, message] {
        // The router or the page may have gone meanwhile.
        if (auto self = router.lock(); self && FromFrontEnd(frame))
            self->Offer(browser, frame, source, message);
    };
    // A full lane: offered at once rather than lost.
    if (!lane.PostUiFence(browser->GetIdentifier(), offer, {}))
        Offer(browser, frame, source, message);
}

bool TavMessageRouter::Offer(const BrowserPtr& browser, const FramePtr& frame, ProcessId source,
                             const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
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
