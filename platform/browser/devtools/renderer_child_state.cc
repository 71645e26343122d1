/*
 * Keeps a per-browser table of frames and their script contexts, which the restart of a renderer
 * child reads back to replay the open documents. A context is recorded only under a browser
 * already announced, so the announcement has to come first. Removing a browser takes its contexts
 * with it. The table has no lock: each method checks that it runs on the renderer thread.
 */
#include "platform/browser/devtools/renderer_child_state.h"

#include "platform/browser/thread_check.h"

namespace tav::browser::devtools {

void RendererChildState::BrowserAnnounced(const DevtoolsBrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // Sets only the browser pointer, so announcing a known id again keeps the contexts recorded
    // under it.
    if (browser) browsers_[browser->GetIdentifier()].browser = browser;
}

void RendererChildState::BrowserGone(const DevtoolsBrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (browser) browsers_.erase(browser->GetIdentifier());
}

void RendererChildState::ContextCreated(const DevtoolsBrowserPtr& browser,
                                        const DevtoolsFramePtr& frame, int64_t execution_context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto it = browser ? browsers_.find(browser->GetIdentifier()) : browsers_.end();
    if (it == browsers_.end() || !frame) return;
    // Replaces the frame's earlier context and starts its epoch at 0 again.
    it->second.contexts[frame->GetIdentifier()] = LiveContext{frame, execution_context};
}

void RendererChildState::ContextDestroyed(const DevtoolsBrowserPtr& browser,
                                          int64_t execution_context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto it = browser ? browsers_.find(browser->GetIdentifier()) : browsers_.end();
    if (it == browsers_.end()) return;
    // Matches by context, not by frame: if a frame went from context 7 to 9, a late end of 7
    // removes nothing and 9 stays.
    std::erase_if(it->second.contexts, [execution_context](const auto& entry) {
        return entry.second.execution_context == execution_context;
    });
}

void RendererChildState::DocumentReleased(const DevtoolsBrowserPtr& browser,
                                          const DevtoolsFramePtr& frame) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto it = browser ? browsers_.find(browser->GetIdentifier()) : browsers_.end();
    if (it != browsers_.end() && frame) it->second.contexts.erase(frame->GetIdentifier());
}

void RendererChildState::ContextTold(const DevtoolsBrowserPtr& browser, int64_t execution_context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto it = browser ? browsers_.find(browser->GetIdentifier()) : browsers_.end();
    if (it == browsers_.end()) return;
    // Counts in the stored entry; copies handed out by Contexts earlier keep the old epoch, so the
    // replay has to fetch them again.
    for (auto& [id, context] : it->second.contexts)
        if (context.execution_context == execution_context) ++context.epoch;
}

void RendererChildState::DocumentsDropped(const DevtoolsBrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto it = browser ? browsers_.find(browser->GetIdentifier()) : browsers_.end();
    if (it != browsers_.end()) it->second.contexts.clear();
}

std::vector<DevtoolsBrowserPtr> RendererChildState::Browsers() const {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    std::vector<DevtoolsBrowserPtr> list;
    for (const auto& [id, entry] : browsers_)
        if (entry.browser && entry.browser->IsValid()) list.push_back(entry.browser);
    return list;
}

std::vector<RendererChildState::LiveContext> RendererChildState::Contexts(
    const DevtoolsBrowserPtr& browser) const {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    std::vector<LiveContext> list;
    auto it = browser ? browsers_.find(browser->GetIdentifier()) : browsers_.end();
    if (it == browsers_.end()) return list;
    // Entries with an invalid frame are skipped but stay stored.
    for (const auto& [id, context] : it->second.contexts)
        if (context.frame && context.frame->IsValid()) list.push_back(context);
    return list;
}

}  // namespace tav::browser::devtools
