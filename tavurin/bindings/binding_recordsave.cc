/*
 * Turns the page's audio requests into calls of the audio functions or, for the mix, into a queued
 * job. The constructor ties each name to a shape and a handler, and the handler is told whether
 * the request fitted. Save, combine and intercept work in place and answer with the resulting
 * name, where an empty string stands for a wrong shape, a missing application folder or a failed
 * operation. The mix handler only posts the job, which answers later by itself.
 */
#include "tavurin/bindings/binding_recordsave.h"

#include "common/log_helper.h"
#include "common/string_util.h"
#include "platform/browser/thread_check.h"
#include "tavurin/audio/record_combine.h"
#include "tavurin/audio/record_save.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_recordsave {

using tav::browser::ListValue;
using tavbinding::AnsiStringAt;
using tavbinding::Arg;
using tavbinding::HasShape;
using tavbinding::NumberAt;
using tavbinding::Request;

namespace {

constexpr char kRecordSave[] = "JsExt.RecordSave";
// This is also the beginning of kRecordCombineEx; the two stay apart because a request matches the
// whole name or the name followed by "#".
constexpr char kRecordCombine[] = "JsExt.RecordCombine";
constexpr char kRecordIntercept[] = "JsExt.RecordIntercept";
constexpr char kRecordCombineEx[] = "JsExt.RecordCombineEx";

const tavbinding::Shape kSaveShape = tavbinding::ShapeOf({Arg::kString, Arg::kInt});
const tavbinding::Shape kJoinShape = tavbinding::ShapeOf({Arg::kString, Arg::kInt, Arg::kInt});
// Whole seconds arrive as integers; they are as well-formed as fractions and take the same
// road, so no cut ever runs ffmpeg on the UI thread.
const tavbinding::Shape kCutShape = tavbinding::ShapeOf(
    {Arg::kString, Arg::kNumber, Arg::kNumber, Arg::kInt, Arg::kInt, Arg::kInt});
// The two mix forms differ only in value 2, an integer unit type here and a folder text in the
// activity form, so no request fits both.
bool IsUnitMixShape(const ListValue& a) {
    return HasShape(a, {Arg::kString, Arg::kInt, Arg::kInt, Arg::kNumber, Arg::kInt, Arg::kInt});
}
bool IsActivityMixShape(const ListValue& a) {
    return HasShape(a, {Arg::kString, Arg::kInt, Arg::kString, Arg::kNumber, Arg::kInt, Arg::kInt});
}

}  // namespace

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    using tavbinding::RunOn;
    AddOperation(kRecordSave, RunOn::kFileThread, kSaveShape,
                 [this](const Request& r, bool ok) { On_RecordSave(r, ok); });
    AddOperation(kRecordCombine, RunOn::kFileThread, kJoinShape,
                 [this](const Request& r, bool ok) { On_RecordCombine(r, ok); });
    AddOperation(kRecordIntercept, RunOn::kFileThread, kCutShape,
                 [this](const Request& r, bool ok) { On_RecordIntercept(r, ok); });
    AddOperation(
        kRecordCombineEx, RunOn::kFileThread,
        [](const ListValue& a) { return IsUnitMixShape(a) || IsActivityMixShape(a); },
        [this](const Request& r, bool ok) { On_RecordCombineEx(r, ok); });
}

void MessageRouterDelegate::On_RecordSave(const Request& request, bool wellFormed) {
    // Only a well-formed request is moved to the file thread; the others are handled where they
    // came in, so the check must not cover them.
    if (wellFormed) TAV_DCHECK_CURRENTLY_ON(kFile);
    const ListValue& args = request.args();
    std::string reply;
    const std::string appDir = runner().GetAppDir();
    // The values are read only once the shape is known to fit. No separator is added between
    // appDir and the folder name, so one of the two has to bring it.
    if (wellFormed && !appDir.empty()) {
        reply = SaveRecording(appDir + tavnames::kFolderTemp + "/", AnsiStringAt(args, 0),
                              args.GetInt(1));
        if (reply.empty()) TAV_LOG("saving the recording %s failed", AnsiStringAt(args, 0).c_str());
    }
    request.ReplyString(reply);
}

void MessageRouterDelegate::On_RecordCombine(const Request& request, bool wellFormed) {
    if (wellFormed) TAV_DCHECK_CURRENTLY_ON(kFile);
    const ListValue& args = request.args();
    std::string reply;
    const std::string appDir = runner().GetAppDir();
    if (wellFormed && !appDir.empty())
        reply = JoinRecordings(appDir, AnsiStringAt(args, 0), args.GetInt(1), args.GetInt(2),
                               &TavRunner::CreateUuid);
    request.ReplyString(reply);
}

void MessageRouterDelegate::On_RecordIntercept(const Request& request, bool wellFormed) {
    if (wellFormed) TAV_DCHECK_CURRENTLY_ON(kFile);
    const ListValue& args = request.args();
    std::string reply;
    const std::string appDir = runner().GetAppDir();
    if (wellFormed && !appDir.empty()) {
        // Start and duration may come as integers or fractions, and NumberAt takes both: 3 becomes
        // 3.0 and 1.5 stays 1.5.
        reply = CutRecording(appDir, AnsiStringAt(args, 0), NumberAt(args, 1), NumberAt(args, 2),
                             args.GetInt(3), args.GetInt(4), args.GetInt(5));
    }
    request.ReplyString(reply);
}

void MessageRouterDelegate::On_RecordCombineEx(const Request& request, bool wellFormed) {
    if (!wellFormed) return;  // no reply for a request of neither form
    TAV_DCHECK_CURRENTLY_ON(kFile);
    const ListValue& args = request.args();
    const bool unitForm = IsUnitMixShape(args);

    TavRunner& runner = this->runner();
    const std::string fileList = AnsiStringAt(args, 0);
    const float delay = static_cast<float>(NumberAt(args, 3));
    const int32_t firstFromPackage = args.GetInt(4);
    const int32_t secondFromDubbing = args.GetInt(5);
    bool posted = false;
    if (unitForm) {
        // The page sends the unit id (value 1) before the unit type (value 2), but the type is
        // passed first here; both are integers, so the compiler would not notice an exchange. Name
        // and browser go along because the job needs them for its own reply.
        posted = runner.PostRecordCombineJob(
            request.name(), request.browser, RunnerJob(runner, DelayMixJob), fileList,
            args.GetInt(2), args.GetInt(1), delay, firstFromPackage, secondFromDubbing);
    } else {
        posted = runner.PostActivityRecordCombineJob(
            request.name(), request.browser, RunnerJob(runner, ActivityDelayMixJob), fileList,
            AnsiStringAt(args, 2), delay, firstFromPackage, secondFromDubbing);
    }
    // A posted job sends the answer itself, so replying here in that case would answer twice.
    if (!posted) request.ReplyString(StringUtil::Utf8ToAnsi("加入测评队列失败"));
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_recordsave
