#include "tavurin/bindings/binding_uzfdownload.h"

#include "database/name_constants.h"
#include "platform/browser/script_value.h"
#include "platform/browser/thread.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bridge/context_callbacks.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_uzfdownload {

using tavbinding::Arg;

bool RendererDelegate::OnProcessMessageReceived(RendererApp*, const tav::browser::BrowserPtr&,
                                                const tav::browser::FramePtr&,
                                                tav::browser::ProcessId,
                                                const tav::browser::ProcessMessagePtr& message) {
    if (!message || message->GetName() != tavnames::kMsgUzfDownload) return false;
    if (!tavbinding::HasShape(message->GetArgumentList(), {Arg::kInt, Arg::kInt, Arg::kString}))
        return false;
    Deliver(message);
    return true;
}

void RendererDelegate::Deliver(const tav::browser::ProcessMessagePtr& message) {
    using tav::browser::ThreadId;
    if (!tav::browser::CurrentlyOn(ThreadId::kRenderer)) {
        tav::browser::PostTask(ThreadId::kRenderer, [message] { Deliver(message); });
        return;
    }
    // The runner that registered the callbacks: the script functions reach the same one.
    if (TavRunner* runner = TavRunner::Get()) runner->OnUzfDownloadMessage(message);
}

void CreateRenderDelegates(RendererDelegateSet& delegates) {
    delegates.insert(std::make_shared<RendererDelegate>());
    tav::bridge::RendererContextCallbackRemovers().uzfDownload =
        [](const tav::browser::ScriptContextPtr& context) {
            if (TavRunner* runner = TavRunner::Get()) runner->RemoveAllUzfDownloadCallback(context);
        };
}

}  // namespace binding_uzfdownload
