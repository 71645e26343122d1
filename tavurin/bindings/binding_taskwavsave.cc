/*
 * Turns two page messages into runner calls that save a result's recordings. The constructor
 * registers both operations with the same argument shape and the file thread. Each handler passes
 * its own flag to one shared helper, which picks the runner call, and the boolean it returns
 * becomes the reply.
 */
#include "tavurin/bindings/binding_taskwavsave.h"

#include "tavurin/runner/tav_runner.h"

namespace binding_taskwavsave {

using tavbinding::Arg;
using tavbinding::Request;
using tavbinding::RunOn;

namespace {

const tavbinding::Shape kSaveShape = tavbinding::ShapeOf({Arg::kString, Arg::kInt, Arg::kString});

// The recording list is held in the system code page; the UUID is plain ASCII.
bool Save(TavRunner& runner, const Request& request, bool wellFormed, bool ex) {
    // The arguments may be read only past this check: a message of another shape still reaches the
    // handler, and this return gives it its false reply.
    if (!wellFormed) return false;
    const auto& args = request.args();
    const std::string uuid = args.GetString(0);
    const std::string list = tavbinding::AnsiStringAt(args, 2);
    return ex ? runner.TaskWavSaveEx(uuid, args.GetInt(1), list)
              : runner.TaskWavSave(uuid, args.GetInt(1), list);
}

}  // namespace

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    // The raw this stays valid on the file thread because Dispatch posts the handler together with
    // a shared reference to the delegate.
    AddOperation("JsExt.TaskWavSave", RunOn::kFileThread, kSaveShape,
                 [this](const Request& r, bool ok) { On_TaskWavSave(r, ok); });
    AddOperation("JsExt.TaskWavSaveEx", RunOn::kFileThread, kSaveShape,
                 [this](const Request& r, bool ok) { On_TaskWavSaveEx(r, ok); });
}

void MessageRouterDelegate::On_TaskWavSave(const Request& request, bool wellFormed) {
    request.ReplyBool(Save(runner(), request, wellFormed, false));
}

void MessageRouterDelegate::On_TaskWavSaveEx(const Request& request, bool wellFormed) {
    request.ReplyBool(Save(runner(), request, wellFormed, true));
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_taskwavsave
