#pragma once
// binding_recording_post (renderer process): takes the browser's "JsExt.Recording" replies
// (matched exactly) and hands each well-formed one, on the renderer thread, to the sink that
// delivers it to the page's recording callback (TavRunner's recording-callback registry).
//
// A page that sent "JsExt.Recording" itself (app.sendMessage) names as its callback id the id
// that app.setMessageCallback gave it: a reply whose callback id is such an id goes to that
// message callback, as the answers to the page's other messages do; the other replies go to
// the sink. (Both kinds of id end with a new UUID, so no id is both.)
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tavurin/bridge/message_callback_registry.h"
#include "tavurin/bridge/renderer_delegate.h"

class TavRunner;

namespace binding_recording_post {

// Receives the callback id (value 1), the tag (value 2) and the whole message. Renderer thread.
using RecordingSink = std::function<void(const std::string& callbackId, int32_t tag,
                                         const tav::browser::ProcessMessagePtr& message)>;

class RendererDelegate : public RendererAppDelegate {
  public:
    explicit RendererDelegate(RecordingSink sink,
                              std::weak_ptr<MessageCallbackRegistry> pageCallbacks = {})
        : sink_(std::move(sink)), pageCallbacks_(std::move(pageCallbacks)) {}
    // True for "JsExt.Recording" whether or not its arguments fit; only a message of exactly
    // seven values typed string, string, int, int, string, string, int reaches the sink.
    bool OnProcessMessageReceived(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;

    // Delivers on the renderer thread (posts itself there when called elsewhere); `browserId`
    // is the receiving browser's.
    void Deliver(const tav::browser::ProcessMessagePtr& message, int32_t browserId);

  private:
    RecordingSink sink_;
    std::weak_ptr<MessageCallbackRegistry> pageCallbacks_;
};

void CreateRenderDelegates(RendererDelegateSet& delegates, RecordingSink sink,
                           std::weak_ptr<MessageCallbackRegistry> pageCallbacks = {});

// The sink of the renderer application: TavRunner::OnRecordingMessage of `runner` (the one the
// script functions register the callbacks with), with the callback id in the system code page.
RecordingSink RunnerRecordingSink(TavRunner& runner);

}  // namespace binding_recording_post
