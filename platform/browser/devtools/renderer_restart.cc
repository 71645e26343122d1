// The renderer child's start frame and its restart after it died: a new child of the same
// program gets the start information again (login, argument token), hears of every browser
// and of every document context that is still open, and only then do the clients hear that
// the renderer ended (their rule may reload the start page, whose new context the new child
// then hears in order).
#include <cstdio>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/browser/thread_check.h"

namespace tav::browser::devtools {

namespace {

// A child that dies again and again (a fault at start-up) is not restarted for ever: at most
// this many restarts within the window.
constexpr std::size_t kMaxRestarts = 5;
constexpr std::chrono::seconds kRestartWindow{60};
// How long a page may take to hear that its renderer ended before the restart goes on.
constexpr std::chrono::milliseconds kPageLimit{5000};

}  // namespace

void DevtoolsPlatform::SendRendererStart() {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!renderer_host_) return;
    const ListValue info = renderer_start_info_ ? renderer_start_info_() : ListValue();
    renderer_host_->Send(JsonObject().Add("t", "start").Raw("info", ListValueToJson(info)).Text());
}

void DevtoolsPlatform::SendCallRoad() {
    // Behind the start and the browsers and documents the child must know: a call that waited
    // at the listener meanwhile finds its document.
    if (!renderer_host_ || !call_road_granted_) return;
    const std::string secret = renderer_host_->call_secret();
    if (!secret.empty())
        renderer_host_->Send(JsonObject().Add("t", "road").Add("secret", secret).Text());
}

void DevtoolsPlatform::RestartRendererChild() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shut_down_ || !renderer_host_) return;
    }
    const auto now = std::chrono::steady_clock::now();
    while (!restarts_.empty() && now - restarts_.front() > kRestartWindow) restarts_.pop_front();
    // Before a new child can take any request: what the page sends from here on is the new
    // child's to answer.
    TellPagesRendererLost(child_state_.Browsers());
    bool restarted = false;
    if (restarts_.size() >= kMaxRestarts) {
        std::fprintf(stderr,
                     "devtools backend: the renderer process has ended; it ended too often to be "
                     "started again, pages lose their native functions\n");
    } else {
        restarts_.push_back(now);
        std::string error;
        restarted = renderer_host_->Restart(&error);
        if (restarted) {
            std::fprintf(
                stderr,
                "devtools backend: the renderer process has ended (%s); a new one was started\n",
                renderer_host_->last_end().c_str());
        } else {
            std::fprintf(
                stderr,
                "devtools backend: the renderer process has ended and could not be started "
                "again (%s); pages lose their native functions\n",
                error.c_str());
        }
    }
    const std::vector<DevtoolsBrowserPtr> browsers = child_state_.Browsers();
    if (restarted) {
        SendRendererStart();
        for (const auto& browser : browsers) {
            renderer_host_->Send(
                JsonObject().Add("t", "browser").Add("browser", browser->GetIdentifier()).Text());
            for (const auto& live : child_state_.Contexts(browser)) {
                const auto& frame = live.frame;
                renderer_host_->Send(JsonObject()
                                         .Add("t", "context")
                                         .Add("browser", browser->GetIdentifier())
                                         .Raw("frame", JsonObject()
                                                           .Add("id", frame->GetIdentifier())
                                                           .Add("main", frame->IsMain())
                                                           .Add("url", frame->GetURL())
                                                           .Add("valid", frame->IsValid())
                                                           .Text())
                                         .Add("ec", live.execution_context)
                                         .Text());
            }
        }
        SendCallRoad();
    }
    for (const auto& browser : browsers) {
        PostTask(ThreadId::kUI, [browser] {
            if (auto c = browser->client()) c->OnRenderProcessTerminated(browser, false);
        });
    }
}

void DevtoolsPlatform::TellPagesRendererLost(const std::vector<DevtoolsBrowserPtr>& browsers) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // The page keeps its own documents and callbacks; what ended with the child is the record of
    // which of them wait for an answer. Whatever the dead child had received and not answered,
    // and whatever the browser process answers to it later, the new child cannot deliver: the
    // page fails its waiting requests itself, behind the deliveries the old child sent before it
    // ended (they went out earlier on this thread). Each page is waited for (bounded), so that a
    // request the page makes afterwards goes to the new child and is not failed with the others.
    if (!connection_) return;
    // The restarts of the last minute are counted already: whether a new child is started.
    const bool restarting = restarts_.size() < kMaxRestarts;
    for (const auto& browser : browsers) {
        if (!browser->IsValid()) continue;
        // The browser id goes with the code and text (a recording's failure names it), and
        // whether a new child is started (the page sends its queries again only to one).
        const std::string arguments =
            "[{\"value\":0},{\"value\":[" + std::to_string(kRendererLostCode) + "," +
            JsonQuote(kRendererLostMessage) + "," + std::to_string(browser->GetIdentifier()) + "," +
            (restarting ? "true" : "false") + "]}]";
        for (const auto& live : child_state_.Contexts(browser)) {
            const std::string deliverer = browser->Deliverer(live.execution_context);
            if (deliverer.empty()) continue;
            connection_->SendAndWait("Runtime.callFunctionOn",
                                     JsonObject()
                                         .Add("functionDeclaration", kPageDeliverCall)
                                         .Add("objectId", deliverer)
                                         .Raw("arguments", arguments)
                                         .Text(),
                                     browser->session_id(), kPageLimit);
        }
    }
}

}  // namespace tav::browser::devtools
