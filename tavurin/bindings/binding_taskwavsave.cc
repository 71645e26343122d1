#include "tavurin/bindings/binding_taskwavsave.h"

#include "tavurin/runner/tav_runner.h"

namespace binding_taskwavsave {

using tavbinding::Arg;
using tavbinding::Request;
using tavbinding::RunOn;

namespace {

const tavbinding::Shape kSaveShape = tavbinding::ShapeOf({Arg::kString, Arg::kInt, Arg::kString});

// The recording list is held in the system code page; the UUID is plain ASCII.
bool Save(const Request& request, bool wellFormed, bool ex) {
    TavRunner* runner = TavRunner::Get();
    if (!wellFormed || !runner) return false;
    const auto& args = request.args();
    const std::string uuid = args.GetString(0);
    const std::string list = tavbinding::AnsiStringAt(args, 2);
    return ex ? runner->TaskWavSaveEx(uuid, args.GetInt(1), list)
              : runner->TaskWavSave(uuid, args.GetInt(1), list);
}

}  // namespace

MessageRouterDelegate::MessageRouterDelegate() {
    AddOperation("JsExt.TaskWavSave", RunOn::kFileThread, kSaveShape,
                 [this](const Request& r, bool ok) { On_TaskWavSave(r, ok); });
    AddOperation("JsExt.TaskWavSaveEx", RunOn::kFileThread, kSaveShape,
                 [this](const Request& r, bool ok) { On_TaskWavSaveEx(r, ok); });
}

void MessageRouterDelegate::On_TaskWavSave(const Request& request, bool wellFormed) {
    request.ReplyBool(Save(request, wellFormed, false));
}

void MessageRouterDelegate::On_TaskWavSaveEx(const Request& request, bool wellFormed) {
    request.ReplyBool(Save(request, wellFormed, true));
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates);
}

}  // namespace binding_taskwavsave
