#pragma once
// binding_mixedmp3tomp4 (browser process): "JsExt.MixedMp3ToMp4" [unit id, unit type,
// recording, music, video] and "JsExt.ActivityMixedMp3ToMp4" [integer, activity folder,
// recording, music, video] (each the name or the name, "#" and an id) turn a dubbing recording
// into a playable video through the runner, on the file thread. Answered with two texts: the
// video link ("" on failure) and the video value as the mixing left it; a list of another
// shape is answered at once with two empty texts.
#include "tavurin/bindings/binding_unit.h"

namespace binding_mixedmp3tomp4 {

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);
    void On_MixedMp3ToMp4(const tavbinding::Request& request, bool wellFormed);
    void On_ActivityMixedMp3ToMp4(const tavbinding::Request& request, bool wellFormed);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

}  // namespace binding_mixedmp3tomp4
