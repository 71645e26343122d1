/*
 * Matches incoming process messages to registered operations and runs each handler where its
 * operation asks. AddOperation fills the table that OnProcessMessageReceived searches on the UI
 * thread. Dispatch then checks the argument shape and either posts the handler with a copied
 * request or calls it in place. Handlers answer through the reply methods of Request.
 */
#include "tavurin/bindings/binding_unit.h"

#include "common/string_util.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "tavurin/runner/tav_runner.h"

namespace tavbinding {

using tav::browser::ListValue;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;
using tav::browser::ThreadId;

ProcessMessagePtr Request::NewReply() const { return ProcessMessage::Create(name()); }

void Request::Reply(const ProcessMessagePtr& reply) const { SendReply(browser, frame, reply); }

void Request::ReplyString(const std::string& ansiText) const {
    Reply(StringReply(name(), ansiText));
}

void Request::ReplyBool(bool value) const {
    auto reply = NewReply();
    reply->GetArgumentList().SetBool(0, value);
    Reply(reply);
}

void Request::ReplyInt(int value) const {
    auto reply = NewReply();
    reply->GetArgumentList().SetInt(0, value);
    Reply(reply);
}

// The lambda holds its own vector because the array behind an initializer_list ends with the
// caller's expression, while the shape is called later.
Shape ShapeOf(std::initializer_list<Arg> kinds) {
    std::vector<Arg> copy(kinds);
    return [copy](const ListValue& args) { return HasShape(args, copy); };
}

Shape AnyShape() {
    return [](const ListValue&) { return true; };
}

UnitDelegate::~UnitDelegate() = default;

void UnitDelegate::AddOperation(std::string name, RunOn runOn, Shape shape, Handler handler,
                                NameForm form) {
    operations_.push_back({std::move(name), form, runOn, std::move(shape), std::move(handler)});
}

bool UnitDelegate::OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                            const tav::browser::FramePtr& frame,
                                            tav::browser::ProcessId,
                                            const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!message) return false;
    // The first match in registration order takes the message, so a later operation that matches
    // the same name is not reached.
    for (const Operation& op : operations_) {
        const bool matches = op.form == NameForm::kExactName
                                 ? message->GetName() == op.name
                                 : MessageNameMatches(message->GetName(), op.name);
        if (matches) {
            Dispatch(op, Request{browser, frame, message});
            return true;
        }
    }
    return false;
}

void UnitDelegate::Dispatch(const Operation& op, const Request& request) {
    // An empty shape accepts any list. A malformed request skips both posting branches and runs
    // its handler on the calling thread with false, so handlers must test the flag before they
    // read arguments.
    const bool wellFormed = !op.shape || op.shape(request.args());
    if (wellFormed && op.runOn == RunOn::kCloudEvaluation) {
        if (std::shared_ptr<UnitDelegate> self = weak_from_this().lock()) {
            Request copy{request.browser, request.frame, request.message->Copy()};
            const Handler handler = op.handler;
            if (runner_.PostCloudEvaluation([self, handler, copy] { handler(copy, true); })) return;
        }
    }
    // A cloud evaluation operation gets here when its post was refused or no shared owner exists,
    // and then falls back to the file thread.
    const bool onFileThread = op.runOn == RunOn::kFileThread || op.runOn == RunOn::kCloudEvaluation;
    if (wellFormed && onFileThread && !tav::browser::CurrentlyOn(ThreadId::kFile)) {
        if (std::shared_ptr<UnitDelegate> self = weak_from_this().lock()) {
            // The task owns its copy of the request; the sender may reuse its message. The
            // delegate stays alive through the task's reference.
            Request copy{request.browser, request.frame, request.message->Copy()};
            const Handler handler = op.handler;
            if (tav::browser::PostTask(ThreadId::kFile,
                                       [self, handler, copy] { handler(copy, true); }))
                return;
        }
        // No file thread takes the task (the framework is shutting down): the work runs here,
        // so that the request is still answered.
        const tav::browser::ScopedThreadStandIn stand_in(ThreadId::kFile);
        // Runs before stand_in leaves scope, and needs no copy of the request because the call
        // ends before Dispatch returns.
        op.handler(request, wellFormed);
        return;
    }
    // Reached by malformed requests, by operations bound to neither background route, and by
    // file-thread work already on that thread.
    op.handler(request, wellFormed);
}

}  // namespace tavbinding
