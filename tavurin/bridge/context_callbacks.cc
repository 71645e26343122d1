#include "tavurin/bridge/context_callbacks.h"

#include "platform/browser/thread_check.h"

namespace tav::bridge {

ContextCallbackRemovers& RendererContextCallbackRemovers() {
    static ContextCallbackRemovers removers;
    return removers;
}

void RemoveRecordingCallbacks(const tav::browser::ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (const auto& remove = RendererContextCallbackRemovers().recording) remove(context);
}

void RemoveWavUploadCallbacks(const tav::browser::ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (const auto& remove = RendererContextCallbackRemovers().wavUpload) remove(context);
}

void RemoveAllUzfDownloadCallback(const tav::browser::ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (const auto& remove = RendererContextCallbackRemovers().uzfDownload) remove(context);
}

}  // namespace tav::bridge
