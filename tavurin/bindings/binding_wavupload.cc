#include "tavurin/bindings/binding_wavupload.h"

#include "database/name_constants.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_wavupload {

using tavbinding::Arg;

bool RenderDelegate::OnProcessMessageReceived(RendererApp*, const tav::browser::BrowserPtr&,
                                              const tav::browser::FramePtr&,
                                              tav::browser::ProcessId,
                                              const tav::browser::ProcessMessagePtr& message) {
    if (!message || message->GetName() != tavnames::kMsgWavUpload) return false;
    if (tavbinding::HasShape(message->GetArgumentList(),
                             {Arg::kInt, Arg::kString, Arg::kInt, Arg::kString})) {
        // The registry belongs to the same service object the script functions register with.
        if (TavRunner* runner = TavRunner::Get()) runner->OnWavUploadMessage(message);
    }
    return true;
}

void CreateRenderDelegates(RendererDelegateSet& delegates) {
    delegates.insert(std::make_shared<RenderDelegate>());
}

}  // namespace binding_wavupload
