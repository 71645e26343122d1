#pragma once
// The renderer's other registries of script callbacks (recording reports, recording uploads,
// package downloads) live outside the bridge. When a script context goes, each must forget the
// callbacks of that context, or a later report would call into a dead page. Their owners
// install a remover here at renderer start-up; the context-release handlers call them.
// Renderer thread.
#include <functional>

#include "platform/browser/script_value.h"

namespace tav::bridge {

using ContextCallbackRemover = std::function<void(const tav::browser::ScriptContextPtr& context)>;

struct ContextCallbackRemovers {
    ContextCallbackRemover recording;
    ContextCallbackRemover wavUpload;
    ContextCallbackRemover uzfDownload;
};

// The process's removers; empty ones are skipped.
ContextCallbackRemovers& RendererContextCallbackRemovers();

void RemoveRecordingCallbacks(const tav::browser::ScriptContextPtr& context);
void RemoveWavUploadCallbacks(const tav::browser::ScriptContextPtr& context);
void RemoveAllUzfDownloadCallback(const tav::browser::ScriptContextPtr& context);

}  // namespace tav::bridge
