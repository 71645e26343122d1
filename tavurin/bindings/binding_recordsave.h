#pragma once
// binding_recordsave (browser process): the page's audio file operations as process messages,
// each matched as its name or its name, "#" and an id, and answered under the request's name:
//   "JsExt.RecordSave"      (name, rate)            raw recording → 16000 Hz WAV; answers the
//                                                   name, or "" when the save failed
//   "JsExt.RecordCombine"   (list, unitId, unitType) joins "@"-separated package MP3 files;
//                                                   answers "<uuid>.mp3" or ""
//   "JsExt.RecordIntercept" (name, start, duration, unitId, unitType, number) cuts a piece;
//                                                   answers "<number>.mp3" or ""
//   "JsExt.RecordCombineEx" (list, unitId, unitType | 0, activity, delay, flag, flag) delays
//                           the second track and mixes it into the first on the combine queue;
//                           answers "<uuid>.mp3", "0.0" on failure, "加入测评队列失败" when
//                           the queue refused the job; a request of another shape gets no reply.
// The work runs on the file thread (or the combine queue), never on the UI thread.
#include <cstdint>
#include <memory>
#include <string>

#include "tavurin/bindings/binding_unit.h"

namespace binding_recordsave {

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);

    // Handlers: a well-formed request is worked on the file thread; a request of the wrong
    // shape is answered (or, for RecordCombineEx, dropped) where it arrived.
    void On_RecordSave(const tavbinding::Request& request, bool wellFormed);
    void On_RecordCombine(const tavbinding::Request& request, bool wellFormed);
    void On_RecordIntercept(const tavbinding::Request& request, bool wellFormed);
    void On_RecordCombineEx(const tavbinding::Request& request, bool wellFormed);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

// Jobs of the combine queue of `runner`: the unit form and the activity form of the
// delay-and-mix.
void DelayMixJob(TavRunner& runner, int32_t jobId);
void ActivityDelayMixJob(TavRunner& runner, int32_t jobId);

// The pause before the mix is built (milliseconds; 3000 unless changed). Tests shorten it.
void SetMixWaitMs(int milliseconds);

}  // namespace binding_recordsave
