// The renderer child's start frame and its restart after it died: the pages and then the clients
// hear that the renderer ended, and a new child of the same program gets the start information
// again (login, argument token) and hears of every browser and of every document context that
// is still open. A child that ended too often is not started again: the program ends.
#include <cstdio>
#include <future>
#include <memory>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/browser/thread_check.h"

namespace tav::browser::devtools {

namespace {

// A child that dies again and again (a fault at start-up, or a call of the page that kills
// each new child as the page sends it again) is not restarted for ever: at most this many
// restarts within the window, and the program ends at the next end.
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
    if (ShuttingDown() || !renderer_host_) return;
    const auto now = std::chrono::steady_clock::now();
    while (!restarts_.empty() && now - restarts_.front() > kRestartWindow) restarts_.pop_front();
    const bool restarting = restarts_.size() < kMaxRestarts;
    // Before a new child can take any request: what the page sends from here on is the new
    // child's to answer.
    TellPagesRendererLost(child_state_.Browsers(), restarting);
    TellClientsRendererEnded(child_state_.Browsers());
    // Without a renderer child the pages are an empty shell: the program ends, and says why
    // (the pages' calls meanwhile are answered as failed, see OnAsyncCall).
    const auto give_up = [this](const std::string& why) {
        std::fprintf(stderr,
                     "devtools backend: the renderer process has ended and is not started again "
                     "(%s)\n",
                     why.c_str());
        renderer_given_up_ = true;
        PostTask(ThreadId::kUI, [this, why] {
            if (renderer_given_up_handler_) renderer_given_up_handler_(why);
        });
    };
    if (!restarting) {
        // A child that dies again and again does not heal.
        give_up("it ended " + std::to_string(restarts_.size() + 1) + " times within " +
                std::to_string(kRestartWindow.count()) + " seconds");
        return;
    }
    restarts_.push_back(now);
    std::string error;
    if (!renderer_host_->Restart(&error)) {
        if (ShuttingDown()) {
            std::fprintf(stderr,
                         "devtools backend: the renderer process has ended (%s), as the program "
                         "does\n",
                         renderer_host_->last_end().c_str());
            return;
        }
        give_up("it could not be started again: " + error);
        return;
    }
    std::fprintf(stderr,
                 "devtools backend: the renderer process has ended (%s); a new one was started\n",
                 renderer_host_->last_end().c_str());
    SendRendererStart();
    for (const auto& browser : child_state_.Browsers()) {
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
                                     .Add("epoch", live.epoch)
                                     .Text());
        }
    }
    SendCallRoad();
}

void DevtoolsPlatform::TellClientsRendererEnded(const std::vector<DevtoolsBrowserPtr>& browsers) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // From here on, what the UI thread sent before it heard of the end goes nowhere (see
    // ProcessMessageToRenderer); the clients hear it before the next child starts, and that
    // child's start information is made once they have (a login they took meanwhile is in it).
    // Their rule may reload the start page then: its new context reaches the new child in order
    // behind this restart.
    const uint64_t generation = ++renderer_generation_;
    auto heard = std::make_shared<std::promise<void>>();
    std::future<void> told = heard->get_future();
    const bool posted = PostTask(ThreadId::kUI, [this, browsers, generation, heard] {
        told_generation_ = generation;
        for (const auto& browser : browsers) {
            if (auto c = browser->client()) c->OnRenderProcessTerminated(browser, false);
        }
        heard->set_value();
    });
    // Bounded: a UI thread that does not come to it (it waits for a page, say) holds the restart
    // up no longer than a page's delivery is waited for, and one that has left its loop (the
    // program ends) not at all.
    const auto deadline = std::chrono::steady_clock::now() + kPageLimit;
    while (posted && !ShuttingDown() && std::chrono::steady_clock::now() < deadline &&
           told.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
}

bool DevtoolsPlatform::ShuttingDown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shut_down_;
}

void DevtoolsPlatform::TellPagesRendererLost(const std::vector<DevtoolsBrowserPtr>& browsers,
                                             bool restarting) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // The page keeps its own documents and callbacks; what ended with the child is the record of
    // which of them wait for an answer. Whatever the dead child had received and not answered,
    // and whatever the browser process answers to it later, the new child cannot deliver: the
    // page fails its waiting requests itself, behind the deliveries the old child sent before it
    // ended (they went out earlier on this thread). Each page is waited for (bounded), so that a
    // request the page makes afterwards goes to the new child and is not failed with the others.
    if (!connection_) return;
    for (const auto& browser : browsers) {
        if (!browser->IsValid()) continue;
        // The browser id goes with the code and text (a recording's failure names it), and
        // whether a new child is started (the page sends its queries again only to one).
        const std::string arguments =
            "[{\"value\":0},{\"value\":[" + std::to_string(kRendererLostCode) + "," +
            JsonQuote(restarting ? kRendererLostMessage : kRendererEndedMessage) + "," +
            std::to_string(browser->GetIdentifier()) + "," + (restarting ? "true" : "false") +
            "]}]";
        for (const auto& live : child_state_.Contexts(browser)) {
            const std::string deliverer = browser->Deliverer(live.execution_context);
            if (deliverer.empty()) continue;
            const std::string call = JsonObject()
                                         .Add("functionDeclaration", kPageDeliverCall)
                                         .Add("objectId", deliverer)
                                         .Raw("arguments", arguments)
                                         .Text();
            // From now on the page's calls that it made before it hears this are the ended
            // child's (the page counts the ends it heard of, and each call names the count).
            child_state_.ContextTold(browser, live.execution_context);
            // A page that waits in a synchronous call (it reaches this thread behind the
            // restart) hears it when that call has its answer: it is not waited for.
            if (browser->native_calls_waiting.load() > 0)
                connection_->Send("Runtime.callFunctionOn", call, browser->session_id());
            else
                connection_->SendAndWait("Runtime.callFunctionOn", call, browser->session_id(),
                                         kPageLimit);
        }
    }
}

}  // namespace tav::browser::devtools
