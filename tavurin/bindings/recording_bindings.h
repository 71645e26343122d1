#pragma once
// Registrations of the recording and audio binding units, for the program entry.
//   Browser process: the router's registration calls RegisterRecordingBindings with the
//   program's runner.
//   Renderer process: the renderer application calls RegisterRecordingRenderDelegates with the
//   sink that hands "JsExt.Recording" reports to its TavRunner.
#include "tavurin/bindings/binding_recording_post.h"
#include "tavurin/bridge/tav_message_router.h"

class TavRunner;

// binding_recording ("JsExt.Recording", "JsExt.RecordingStop") and binding_recordsave
// ("JsExt.RecordSave", "JsExt.RecordCombine", "JsExt.RecordIntercept", "JsExt.RecordCombineEx").
void RegisterRecordingBindings(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

// binding_recording_post: the renderer side of "JsExt.Recording".
// `pageCallbacks`: the page's message callbacks, for replies to a page's own "JsExt.Recording".
void RegisterRecordingRenderDelegates(RendererDelegateSet& delegates,
                                      binding_recording_post::RecordingSink sink,
                                      std::weak_ptr<MessageCallbackRegistry> pageCallbacks = {});
