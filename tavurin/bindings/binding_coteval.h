#pragma once
// binding_coteval (browser process): "JsExt.CotEval" (or with "#" and an id) runs the outside
// evaluator on a three-part paper: (time limit s, unitId, unitType, second package file, first
// package file, ten recording names) → [ran and printed its 23 lines, JSON object of the 46
// texts it printed]. Runs on the file thread; a request of another shape is answered at once
// with false and empty texts.
#include "tavurin/bindings/binding_unit.h"

class TavRunner;

namespace binding_coteval {

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);
    void On_CotEval(const tavbinding::Request& request, bool wellFormed);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

// The runner's start-up hook for the evaluator's work folder: the browser process cleans it,
// a renderer only makes sure it exists (it never runs the evaluator and must not remove the
// files of a job the browser process is running).
void InstallWorkFolderService(TavRunner& runner, bool browserProcess);

}  // namespace binding_coteval
