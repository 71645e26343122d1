/*
 * Two page operations hand a recording, a music text and a video text to the runner and send back
 * what it made of them. They differ in what names the clip: two ints for a unit, one text for an
 * activity. Both handlers end in Answer, so the page gets the same two-value reply on every path.
 */
#include "tavurin/bindings/binding_mixedmp3tomp4.h"

#include "common/string_util.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_mixedmp3tomp4 {

using tavbinding::Arg;
using tavbinding::Request;
using tavbinding::RunOn;

namespace {

// Both values are converted from the system code page, since message texts are UTF-8. A refused
// request passes two empty texts, which keeps the reply's form the same.
void Answer(const Request& request, const std::string& link, const std::string& video) {
    auto reply = request.NewReply();
    reply->GetArgumentList().SetString(0, StringUtil::AnsiToUtf8(link));
    reply->GetArgumentList().SetString(1, StringUtil::AnsiToUtf8(video));
    request.Reply(reply);
}

}  // namespace

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    AddOperation(
        "JsExt.MixedMp3ToMp4", RunOn::kFileThread,
        tavbinding::ShapeOf({Arg::kInt, Arg::kInt, Arg::kString, Arg::kString, Arg::kString}),
        [this](const Request& r, bool ok) { On_MixedMp3ToMp4(r, ok); });
    AddOperation(
        "JsExt.ActivityMixedMp3ToMp4", RunOn::kFileThread,
        tavbinding::ShapeOf({Arg::kInt, Arg::kString, Arg::kString, Arg::kString, Arg::kString}),
        [this](const Request& r, bool ok) { On_ActivityMixedMp3ToMp4(r, ok); });
}

void MessageRouterDelegate::On_MixedMp3ToMp4(const Request& request, bool wellFormed) {
    if (!wellFormed) return Answer(request, "", "");
    const auto& args = request.args();
    // These are plain local strings and not const, because the runner may rewrite the video text
    // during the call; Answer reads it afterwards.
    std::string recording = args.GetString(2), music = args.GetString(3), video = args.GetString(4);
    const std::string link =
        runner().MixedMp3ToMp4(args.GetInt(0), args.GetInt(1), recording, music, video);
    Answer(request, link, video);
}

void MessageRouterDelegate::On_ActivityMixedMp3ToMp4(const Request& request, bool wellFormed) {
    if (!wellFormed) return Answer(request, "", "");
    // Index 1 is the activity folder, fetched in the system code page, unlike the three texts
    // after it.
    const auto& args = request.args();
    std::string recording = args.GetString(2), music = args.GetString(3), video = args.GetString(4);
    // The page's first value (an int) plays no part in an activity clip.
    const std::string link =
        runner().ActivityMixedMp3ToMp4(tavbinding::AnsiStringAt(args, 1), recording, music, video);
    Answer(request, link, video);
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_mixedmp3tomp4
