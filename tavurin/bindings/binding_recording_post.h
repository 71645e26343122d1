#pragma once
// binding_recording_post (renderer process): takes the browser's "JsExt.Recording" replies
// (matched exactly) and hands each well-formed one, on the renderer thread, to the sink that
// delivers it to the page's recording callback (TavRunner's recording-callback registry).
#include <cstdint>
#include <functional>
#include <string>

#include "tavurin/bridge/renderer_delegate.h"

namespace binding_recording_post {

// Receives the callback id (value 1), the tag (value 2) and the whole message. Renderer thread.
using RecordingSink = std::function<void(const std::string& callbackId, int32_t tag,
                                         const tav::browser::ProcessMessagePtr& message)>;

class RendererDelegate : public RendererAppDelegate {
  public:
    explicit RendererDelegate(RecordingSink sink) : sink_(std::move(sink)) {}
    // True for "JsExt.Recording" whether or not its arguments fit; only a message of exactly
    // seven values typed string, string, int, int, string, string, int reaches the sink.
    bool OnProcessMessageReceived(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;

    // Delivers on the renderer thread (posts itself there when called elsewhere).
    void Deliver(const tav::browser::ProcessMessagePtr& message);

  private:
    RecordingSink sink_;
};

void CreateRenderDelegates(RendererDelegateSet& delegates, RecordingSink sink);

// The sink of the renderer application: TavRunner::OnRecordingMessage of the process's service
// object, with the callback id in the system code page. Nothing happens without that object.
RecordingSink RunnerRecordingSink();

}  // namespace binding_recording_post
