/*
 * Passes the browser's download replies on to the runner in the renderer process. The delegate
 * claims a message by exact name and shape, then gives it to Deliver, which calls the runner on
 * the renderer thread. Deliver is static and takes the runner as an argument, so a posted task can
 * run it again without the delegate.
 */
#include "tavurin/bindings/binding_uzfdownload.h"

#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_uzfdownload {

using tavbinding::Arg;

bool RendererDelegate::OnProcessMessageReceived(RendererApp*, const tav::browser::BrowserPtr&,
                                                const tav::browser::FramePtr&,
                                                tav::browser::ProcessId,
                                                const tav::browser::ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!message || message->GetName() != tavnames::kMsgUzfDownload) return false;
    if (!tavbinding::HasShape(message->GetArgumentList(), {Arg::kInt, Arg::kInt, Arg::kString}))
        return false;
    Deliver(runner_, message);
    return true;
}

void RendererDelegate::Deliver(TavRunner& runner, const tav::browser::ProcessMessagePtr& message) {
    using tav::browser::ThreadId;
    if (!tav::browser::CurrentlyOn(ThreadId::kRenderer)) {
        // The task keeps the message alive but holds the runner through a weak handle, so it does
        // nothing when the runner is gone by then.
        tav::browser::PostTask(ThreadId::kRenderer, [handle = runner.Handle(), message] {
            if (auto host = handle.lock()) Deliver(*host, message);
        });
        return;
    }
    runner.OnUzfDownloadMessage(message);
}

void CreateRenderDelegates(RendererDelegateSet& delegates, TavRunner& runner) {
    delegates.insert(std::make_shared<RendererDelegate>(runner));
}

}  // namespace binding_uzfdownload
