#pragma once
// binding_taskwavsave (browser process): "JsExt.TaskWavSave" and "JsExt.TaskWavSaveEx" (each
// the name or the name, "#" and an id), arguments [result UUID, non-zero integer, recording
// list]. On the file thread the runner encodes the task's recordings into the result's upload
// folder and stores the list in its row (the Ex form also ends the row's local-only state).
// Always answered with one boolean: false at once for a list of another shape.
#include "tavurin/bindings/binding_unit.h"

namespace binding_taskwavsave {

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);
    void On_TaskWavSave(const tavbinding::Request& request, bool wellFormed);
    void On_TaskWavSaveEx(const tavbinding::Request& request, bool wellFormed);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

}  // namespace binding_taskwavsave
