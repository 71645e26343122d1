/*
 * Routes each recording reply that reaches the renderer process to one receiver.
 * OnProcessMessageReceived checks name and shape, Deliver moves the work to the renderer thread if
 * needed, and DeliverHere offers the message to the page's message callbacks first and to the sink
 * only if none takes it. The registry and the runner are held weakly, so a reply still on its way
 * does not keep them alive.
 */
#include "tavurin/bindings/binding_recording_post.h"

#include "common/string_util.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_recording_post {

using tavbinding::Arg;

namespace {

// Renderer thread: the page's message callback of the id, else the recording callbacks' sink.
void DeliverHere(const RecordingSink& sink, const std::weak_ptr<MessageCallbackRegistry>& pages,
                 const tav::browser::ProcessMessagePtr& message, int32_t browserId) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    const auto& args = message->GetArgumentList();
    const std::string callbackId = args.GetString(1);
    // A registry that is gone is treated like one that does not know the id: the message goes on
    // to the sink. The return after a successful call keeps one reply from being delivered twice.
    if (auto registry = pages.lock();
        registry && registry->CallMessageCallback(callbackId, browserId, message, nullptr))
        return;
    // An empty std::function throws when called, so a delegate built without a sink drops the
    // message here.
    if (sink) sink(callbackId, args.GetInt(2), message);
}

}  // namespace

bool RendererDelegate::OnProcessMessageReceived(RendererApp*,
                                                const tav::browser::BrowserPtr& browser,
                                                const tav::browser::FramePtr&,
                                                tav::browser::ProcessId,
                                                const tav::browser::ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!message || message->GetName() != tavnames::kMsgRecording) return false;
    // DeliverHere reads values 1 and 2 by type without testing them, so this check must come
    // before Deliver. A missing browser is passed on as id 0.
    if (tavbinding::HasShape(message->GetArgumentList(),
                             {Arg::kString, Arg::kString, Arg::kInt, Arg::kInt, Arg::kString,
                              Arg::kString, Arg::kInt}))
        Deliver(message, browser ? browser->GetIdentifier() : 0);
    return true;
}

void RendererDelegate::Deliver(const tav::browser::ProcessMessagePtr& message, int32_t browserId) {
    using tav::browser::ThreadId;
    if (!tav::browser::CurrentlyOn(ThreadId::kRenderer)) {
        // Copied into the task: the delegate may be gone when it runs.
        tav::browser::PostTask(ThreadId::kRenderer,
                               [sink = sink_, pages = pageCallbacks_, message, browserId] {
                                   DeliverHere(sink, pages, message, browserId);
                               });
        return;
    }
    DeliverHere(sink_, pageCallbacks_, message, browserId);
}

void CreateRenderDelegates(RendererDelegateSet& delegates, RecordingSink sink,
                           std::weak_ptr<MessageCallbackRegistry> pageCallbacks) {
    delegates.insert(std::make_shared<RendererDelegate>(std::move(sink), std::move(pageCallbacks)));
}

RecordingSink RunnerRecordingSink(TavRunner& runner) {
    // The sink travels in tasks posted to the renderer thread: it reaches the runner through
    // its handle.
    return [handle = runner.Handle()](const std::string& callbackId, int32_t tag,
                                      const tav::browser::ProcessMessagePtr& message) {
        // If the runner is gone by then, the reply is dropped.
        if (auto host = handle.lock())
            host->OnRecordingMessage(StringUtil::Utf8ToAnsi(callbackId), tag, message);
    };
}

}  // namespace binding_recording_post
