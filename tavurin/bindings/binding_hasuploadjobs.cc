/*
 * Answers the page's two questions about pending uploads by asking the runner, which holds the
 * state; the delegate itself keeps none. The constructor ties each message name to its handler on
 * the file thread, and both handlers reply before they return.
 */
#include "tavurin/bindings/binding_hasuploadjobs.h"

#include "common/string_util.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_hasuploadjobs {

using tavbinding::Request;
using tavbinding::RunOn;

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    AddOperation("JsExt.HasUploadJobs", RunOn::kFileThread, tavbinding::AnyShape(),
                 [this](const Request& r, bool) { On_HasUploadJobs(r); });
    AddOperation("JsExt.HasUploadJobsJson", RunOn::kFileThread, tavbinding::AnyShape(),
                 [this](const Request& r, bool) { On_HasUploadJobsJson(r); });
}

void MessageRouterDelegate::On_HasUploadJobs(const Request& request) {
    request.ReplyBool(runner().HasUploadJobs());
}

void MessageRouterDelegate::On_HasUploadJobsJson(const Request& request) {
    std::string progress;
    // The runner fills progress through the reference. The text is sent whatever the flag says, so
    // the page has to read both values.
    const bool pending = runner().HasUploadJobsJson(progress);
    auto reply = request.NewReply();
    reply->GetArgumentList().SetBool(0, pending);
    reply->GetArgumentList().SetString(1, StringUtil::AnsiToUtf8(progress));
    request.Reply(reply);
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_hasuploadjobs
