/*
 * Passes one page request on to the runner and sends back the bool it returns; the constructor
 * ties the message name to the handler, and CreateDelegates puts the unit into the router's set.
 */
#include "tavurin/bindings/binding_loadresultwavlist.h"

#include "tavurin/runner/tav_runner.h"

namespace binding_loadresultwavlist {

using tavbinding::Request;

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    AddOperation("JsExt.LoadResultWavList", tavbinding::RunOn::kFileThread, tavbinding::AnyShape(),
                 [this](const Request& r, bool) { On_LoadResultWavList(r); });
}

void MessageRouterDelegate::On_LoadResultWavList(const Request& request) {
    request.ReplyBool(runner().LoadResultWavList());
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_loadresultwavlist
