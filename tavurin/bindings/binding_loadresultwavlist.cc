#include "tavurin/bindings/binding_loadresultwavlist.h"

#include "tavurin/runner/tav_runner.h"

namespace binding_loadresultwavlist {

using tavbinding::Request;

MessageRouterDelegate::MessageRouterDelegate() {
    AddOperation("JsExt.LoadResultWavList", tavbinding::RunOn::kFileThread, tavbinding::AnyShape(),
                 [this](const Request& r, bool) { On_LoadResultWavList(r); });
}

void MessageRouterDelegate::On_LoadResultWavList(const Request& request) {
    TavRunner* runner = TavRunner::Get();
    request.ReplyBool(runner && runner->LoadResultWavList());
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates);
}

}  // namespace binding_loadresultwavlist
