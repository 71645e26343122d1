/*
 * Connects the renderer process to the browser process: script-context creation, context release
 * and incoming process messages are passed to one query router, and changes in whether the focused
 * node is editable are sent out as a message. The router is made when WebKit is initialized, so
 * the methods that use it test it first and skip it while it is null.
 */
#include "renderer/client_renderer.h"

#include "platform/browser/script_value.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bridge/context_callbacks.h"

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;
using tav::browser::ScriptContextPtr;

void ClientRenderer::CreateRenderDelegates(RendererDelegateSet& delegates) {
    // Each call adds a new instance, which has its own router and its own last editable state; the
    // set shares ownership of it.
    delegates.insert(std::make_shared<ClientRenderer>());
}

void ClientRenderer::OnWebKitInitialized(RendererApp*) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    router_ = JsQueryRouterRendererSide::Create({});
}

void ClientRenderer::OnContextCreated(RendererApp*, const BrowserPtr& browser,
                                      const FramePtr& frame, const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (router_) router_->OnContextCreated(browser, frame, context);
}

void ClientRenderer::OnContextReleased(RendererApp*, const BrowserPtr& browser,
                                       const FramePtr& frame, const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (router_) router_->OnContextReleased(browser, frame, context);
    // Without a renderer application there are no clean-up hooks: these then do nothing.
    tav::bridge::RemoveRecordingCallbacks(context);
    tav::bridge::RemoveWavUploadCallbacks(context);
    tav::bridge::RemoveAllUzfDownloadCallback(context);
}

void ClientRenderer::OnFocusedNodeChanged(RendererApp*, const BrowserPtr& browser,
                                          const FramePtr& frame, bool has_node,
                                          bool node_editable) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    const bool editable = has_node && node_editable;
    // Only a change is sent: going from one text field to another (true, then true) stops here,
    // while going on to a plain link or to no node at all sends false.
    if (editable == lastNodeIsEditable_) return;
    lastNodeIsEditable_ = editable;
    auto message = tav::browser::ProcessMessage::Create(kFocusedNodeChangedMessage);
    message->GetArgumentList().SetBool(0, editable);
    // Without a frame the main frame carries the message; with neither frame nor browser nothing
    // is sent.
    FramePtr target = frame ? frame : (browser ? browser->GetMainFrame() : nullptr);
    if (target) target->SendProcessMessage(tav::browser::ProcessId::kBrowser, message);
}

bool ClientRenderer::OnProcessMessageReceived(RendererApp*, const BrowserPtr& browser,
                                              const FramePtr& frame, tav::browser::ProcessId source,
                                              const tav::browser::ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // False while there is no router, otherwise the router's own answer.
    return router_ && router_->OnProcessMessageReceived(browser, frame, source, message);
}
