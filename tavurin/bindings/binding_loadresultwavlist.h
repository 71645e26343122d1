#pragma once
// binding_loadresultwavlist (browser process): "JsExt.LoadResultWavList" (the name or the name,
// "#" and an id; arguments not read) rebuilds the runner's upload queue from the pupil's
// database on the file thread and answers [true] once it is rebuilt.
#include "tavurin/bindings/binding_unit.h"

namespace binding_loadresultwavlist {

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);
    void On_LoadResultWavList(const tavbinding::Request& request);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

}  // namespace binding_loadresultwavlist
