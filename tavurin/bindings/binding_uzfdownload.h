#pragma once
// binding_uzfdownload (renderer process): takes the browser's "JsExt.UzfDownload" replies
// (unit type, unit id, status) and hands them, on the renderer thread, to the process's
// TavRunner, which calls the page's download callbacks and updates its package registry.
// The browser side (the download and import) is a separate unit.
#include "tavurin/bridge/renderer_delegate.h"

namespace binding_uzfdownload {

class RendererDelegate : public RendererAppDelegate {
public:
    // True for a "JsExt.UzfDownload" of exactly int, int, text; other shapes are left to the
    // other delegates.
    bool OnProcessMessageReceived(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame, tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;

    // Delivers on the renderer thread (posts itself there when called elsewhere).
    static void Deliver(const tav::browser::ProcessMessagePtr& message);
};

// Inserts the delegate and lets a released script context drop its download callbacks.
void CreateRenderDelegates(RendererDelegateSet& delegates);

}  // namespace binding_uzfdownload
