#pragma once
// The renderer delegate that hosts the renderer side of the script query router (tavQuery and
// tavQueryCancel in every context) and tells the browser process whether the focus is on an
// editable field. Renderer thread.
#include <memory>

#include "tavurin/bridge/js_query_router_renderer_side.h"
#include "tavurin/bridge/renderer_delegate.h"

class ClientRenderer : public RendererAppDelegate {
  public:
    static constexpr char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";

    static void CreateRenderDelegates(RendererDelegateSet& delegates);

    void OnWebKitInitialized(RendererApp* app) override;
    void OnContextCreated(RendererApp* app, const tav::browser::BrowserPtr& browser,
                          const tav::browser::FramePtr& frame,
                          const tav::browser::ScriptContextPtr& context) override;
    // After the router has withdrawn the context's queries, the other callback registries drop
    // the context's callbacks, so that none of them is called later.
    void OnContextReleased(RendererApp* app, const tav::browser::BrowserPtr& browser,
                           const tav::browser::FramePtr& frame,
                           const tav::browser::ScriptContextPtr& context) override;
    // Sends the editability of the focused node (a node that is given and editable) when it
    // changed since the last report; the first report is due only for an editable node.
    void OnFocusedNodeChanged(RendererApp* app, const tav::browser::BrowserPtr& browser,
                              const tav::browser::FramePtr& frame, bool has_node,
                              bool node_editable) override;
    bool OnProcessMessageReceived(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;

    const std::shared_ptr<JsQueryRouterRendererSide>& router() const { return router_; }

  private:
    bool lastNodeIsEditable_ = false;
    std::shared_ptr<JsQueryRouterRendererSide> router_;
};
