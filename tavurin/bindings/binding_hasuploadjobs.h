#pragma once
// binding_hasuploadjobs (browser process): "JsExt.HasUploadJobs" answers [whether uploads are
// pending]; "JsExt.HasUploadJobsJson" answers [pending, the upload batch's progress JSON]. Both
// are matched as the name or the name, "#" and an id; their arguments are not read. The
// runner does the work on the file thread.
#include "tavurin/bindings/binding_unit.h"

namespace binding_hasuploadjobs {

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);
    void On_HasUploadJobs(const tavbinding::Request& request);
    void On_HasUploadJobsJson(const tavbinding::Request& request);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

}  // namespace binding_hasuploadjobs
