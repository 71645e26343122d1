#pragma once
// binding_wavupload (renderer process): takes the browser's "JsExt.WavUpload" answers (the name
// matched exactly) and hands each one of four values typed int, string, int, string to
// TavRunner::OnWavUploadMessage, which calls the page callbacks of that upload. The upload
// itself is the browser side's.
#include "tavurin/bridge/renderer_delegate.h"

namespace binding_wavupload {

class RenderDelegate : public RendererAppDelegate {
  public:
    // True for "JsExt.WavUpload" whatever its arguments; a message of another shape is dropped.
    bool OnProcessMessageReceived(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;
};

void CreateRenderDelegates(RendererDelegateSet& delegates);

}  // namespace binding_wavupload
