#pragma once
// For the bridge tests: a render-process handler that passes the framework's callbacks on to
// renderer delegates, as the renderer application does (without its service object).
#include <memory>
#include <vector>

#include "platform/browser/render_process.h"
#include "tavurin/bridge/js_query_router_renderer_side.h"
#include "tavurin/bridge/renderer_delegate.h"

namespace bridgetest {

class DelegateHost : public tav::browser::RenderProcessHandler {
  public:
    std::vector<std::shared_ptr<RendererAppDelegate>> delegates;
    // The renderer side of tavQuery, as the client renderer hosts it.
    std::shared_ptr<JsQueryRouterRendererSide> router;

    void OnWebKitInitialized() override {
        router = JsQueryRouterRendererSide::Create({});
        for (auto& d : delegates) d->OnWebKitInitialized(nullptr);
    }
    void OnContextCreated(const tav::browser::BrowserPtr& b, const tav::browser::FramePtr& f,
                          const tav::browser::ScriptContextPtr& c) override {
        if (router) router->OnContextCreated(b, f, c);
        for (auto& d : delegates) d->OnContextCreated(nullptr, b, f, c);
    }
    void OnContextReleased(const tav::browser::BrowserPtr& b, const tav::browser::FramePtr& f,
                           const tav::browser::ScriptContextPtr& c) override {
        if (router) router->OnContextReleased(b, f, c);
        for (auto& d : delegates) d->OnContextReleased(nullptr, b, f, c);
    }
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& b,
                                  const tav::browser::FramePtr& f, tav::browser::ProcessId s,
                                  const tav::browser::ProcessMessagePtr& m) override {
        if (router && router->OnProcessMessageReceived(b, f, s, m)) return true;
        for (auto& d : delegates) {
            if (d->OnProcessMessageReceived(nullptr, b, f, s, m)) return true;
        }
        return false;
    }
};

}  // namespace bridgetest
