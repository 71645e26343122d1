/*
 * Receives upload answers in the renderer process and gives the well-shaped ones to the runner, on
 * the thread that delivered them.
 */
#include "tavurin/bindings/binding_wavupload.h"

#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_wavupload {

using tavbinding::Arg;

bool RenderDelegate::OnProcessMessageReceived(RendererApp*, const tav::browser::BrowserPtr&,
                                              const tav::browser::FramePtr&,
                                              tav::browser::ProcessId,
                                              const tav::browser::ProcessMessagePtr& message) {
    if (!message || message->GetName() != tavnames::kMsgWavUpload) return false;
    // These kinds mirror the four values that Answer sets on the browser side. A change there has
    // to be made here too, or the answers are dropped without a trace.
    if (tavbinding::HasShape(message->GetArgumentList(),
                             {Arg::kInt, Arg::kString, Arg::kInt, Arg::kString})) {
        runner_.OnWavUploadMessage(message);
    }
    return true;
}

void CreateRenderDelegates(RendererDelegateSet& delegates, TavRunner& runner) {
    delegates.insert(std::make_shared<RenderDelegate>(runner));
}

}  // namespace binding_wavupload
