/*
 * Passes each process's registration call on to the recording units: the two browser-side units
 * fill the same delegate set and share one runner, while the renderer side moves its sink and
 * callback handle onward, keeping no copy here.
 */
#include "tavurin/bindings/recording_bindings.h"

#include "tavurin/bindings/binding_recording.h"
#include "tavurin/bindings/binding_recordsave.h"

void RegisterRecordingBindings(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    binding_recording::CreateDelegates(delegates, runner);
    binding_recordsave::CreateDelegates(delegates, runner);
}

void RegisterRecordingRenderDelegates(RendererDelegateSet& delegates,
                                      binding_recording_post::RecordingSink sink,
                                      std::weak_ptr<MessageCallbackRegistry> pageCallbacks) {
    binding_recording_post::CreateRenderDelegates(delegates, std::move(sink),
                                                  std::move(pageCallbacks));
}
