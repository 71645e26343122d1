#pragma once
// What the browser process has told its renderer child about the pages and still holds true:
// the browsers announced and, per frame, the page's current main-world context. A child
// started again after its predecessor died hears exactly this, so the documents that are
// still open get their native functions back without being reloaded. Renderer thread only.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/browser/devtools/devtools_browser.h"

namespace tav::browser::devtools {

class RendererChildState {
  public:
    struct LiveContext {
        DevtoolsFramePtr frame;
        int64_t execution_context = 0;
        // How many ends of a renderer child its page has been told of: a call the page made
        // before it heard of the last one belongs to the child that ended, and no other runs
        // it (the page sends its queries again itself, and its other waiting calls fail).
        int64_t epoch = 0;
    };

    void BrowserAnnounced(const DevtoolsBrowserPtr& browser);
    void BrowserGone(const DevtoolsBrowserPtr& browser);
    void ContextCreated(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                        int64_t execution_context);
    void ContextDestroyed(const DevtoolsBrowserPtr& browser, int64_t execution_context);
    void DocumentReleased(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame);
    // The page of that context has been told that its renderer child ended.
    void ContextTold(const DevtoolsBrowserPtr& browser, int64_t execution_context);
    // The page's renderer crashed: none of its contexts live on.
    void DocumentsDropped(const DevtoolsBrowserPtr& browser);

    // The browsers still valid, in the order they were announced.
    std::vector<DevtoolsBrowserPtr> Browsers() const;
    // The live contexts of a browser whose frames are still valid.
    std::vector<LiveContext> Contexts(const DevtoolsBrowserPtr& browser) const;

  private:
    struct BrowserEntry {
        DevtoolsBrowserPtr browser;
        std::map<int64_t, LiveContext> contexts;  // by frame id
    };
    std::map<int, BrowserEntry> browsers_;  // by browser id (announcement order)
};

}  // namespace tav::browser::devtools
