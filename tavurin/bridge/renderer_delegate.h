#pragma once
// The interface of the renderer application's delegates: one per unit that has work in the
// renderer process. The application passes every render-process callback on to its delegates
// (renderer/renderer_app.h). Every default does nothing, cancels no navigation and takes no
// message. Renderer thread.
#include <memory>
#include <set>
#include <string>

#include "platform/browser/browser.h"
#include "platform/browser/script_value.h"
#include "platform/browser/values.h"

// The renderer process's application object; delegates receive it first in every call.
class RendererApp;

class RendererAppDelegate {
  public:
    virtual ~RendererAppDelegate() = default;

    virtual void OnRenderThreadCreated(RendererApp* app,
                                       const tav::browser::ListValue& extra_info) {
        (void)app, (void)extra_info;
    }
    virtual void OnWebKitInitialized(RendererApp* app) { (void)app; }
    virtual void OnBrowserCreated(RendererApp* app, const tav::browser::BrowserPtr& browser) {
        (void)app, (void)browser;
    }
    virtual void OnBrowserDestroyed(RendererApp* app, const tav::browser::BrowserPtr& browser) {
        (void)app, (void)browser;
    }
    // True cancels the navigation.
    virtual bool OnBeforeNavigation(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                    const tav::browser::FramePtr& frame, const std::string& url,
                                    bool is_redirect) {
        (void)app, (void)browser, (void)frame, (void)url, (void)is_redirect;
        return false;
    }
    virtual void OnContextCreated(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  const tav::browser::ScriptContextPtr& context) {
        (void)app, (void)browser, (void)frame, (void)context;
    }
    virtual void OnContextReleased(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                   const tav::browser::FramePtr& frame,
                                   const tav::browser::ScriptContextPtr& context) {
        (void)app, (void)browser, (void)frame, (void)context;
    }
    virtual void OnUncaughtException(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                     const tav::browser::FramePtr& frame,
                                     const tav::browser::ScriptContextPtr& context,
                                     const std::string& message) {
        (void)app, (void)browser, (void)frame, (void)context, (void)message;
    }
    // has_node false: the focus left every node.
    virtual void OnFocusedNodeChanged(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                      const tav::browser::FramePtr& frame, bool has_node,
                                      bool node_editable) {
        (void)app, (void)browser, (void)frame, (void)has_node, (void)node_editable;
    }
    // A message from the browser process; true when this delegate took it.
    virtual bool OnProcessMessageReceived(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                          const tav::browser::FramePtr& frame,
                                          tav::browser::ProcessId source,
                                          const tav::browser::ProcessMessagePtr& message) {
        (void)app, (void)browser, (void)frame, (void)source, (void)message;
        return false;
    }
};

// Ordered by the delegates' identity; no two delegates take the same message, so the order
// decides nothing.
using RendererDelegateSet = std::set<std::shared_ptr<RendererAppDelegate>>;
