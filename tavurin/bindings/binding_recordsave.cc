#include "tavurin/bindings/binding_recordsave.h"

#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/name_constants.h"
#include "platform/browser/thread.h"
#include "tavurin/audio/record_combine.h"
#include "tavurin/audio/record_save.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_recordsave {

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;
using tav::browser::ListValue;
using tav::browser::ProcessMessagePtr;
using tav::browser::ThreadId;
using tavbinding::AnsiStringAt;
using tavbinding::Arg;
using tavbinding::HasShape;
using tavbinding::NumberAt;

namespace {

constexpr char kRecordSave[] = "JsExt.RecordSave";
constexpr char kRecordCombine[] = "JsExt.RecordCombine";
constexpr char kRecordIntercept[] = "JsExt.RecordIntercept";
constexpr char kRecordCombineEx[] = "JsExt.RecordCombineEx";

bool IsSaveShape(const ListValue& a) { return HasShape(a, {Arg::kString, Arg::kInt}); }
bool IsJoinShape(const ListValue& a) { return HasShape(a, {Arg::kString, Arg::kInt, Arg::kInt}); }
bool IsCutShape(const ListValue& a) {
    return HasShape(a, {Arg::kString, Arg::kNumber, Arg::kNumber, Arg::kInt, Arg::kInt, Arg::kInt});
}
bool IsUnitMixShape(const ListValue& a) {
    return HasShape(a, {Arg::kString, Arg::kInt, Arg::kInt, Arg::kNumber, Arg::kInt, Arg::kInt});
}
bool IsActivityMixShape(const ListValue& a) {
    return HasShape(a, {Arg::kString, Arg::kInt, Arg::kString, Arg::kNumber, Arg::kInt, Arg::kInt});
}

// The program folder, or "" when there is no runner or no folder (the work then fails).
std::string AppDir() {
    TavRunner* runner = TavRunner::Get();
    return runner ? runner->GetAppDir() : std::string();
}

void Answer(const BrowserPtr& browser, const FramePtr& frame, const ProcessMessagePtr& request,
            const std::string& ansiText) {
    tavbinding::SendReply(browser, frame, tavbinding::StringReply(request->GetName(), ansiText));
}

}  // namespace

bool MessageRouterDelegate::OnProcessMessageReceived(const BrowserPtr& browser, const FramePtr& frame,
                                                     tav::browser::ProcessId, const ProcessMessagePtr& message) {
    if (!message) return false;
    static const struct {
        const char* name;
        Handler handler;
    } kOperations[] = {
        {kRecordSave, &MessageRouterDelegate::On_RecordSave},
        {kRecordCombine, &MessageRouterDelegate::On_RecordCombine},
        {kRecordIntercept, &MessageRouterDelegate::On_RecordIntercept},
        {kRecordCombineEx, &MessageRouterDelegate::On_RecordCombineEx},
    };
    for (const auto& op : kOperations) {
        if (MessageNameMatches(message->GetName(), op.name)) {
            (this->*op.handler)(browser, frame, message);
            return true;
        }
    }
    return false;
}

bool MessageRouterDelegate::HopToFileThread(Handler handler, bool wellFormed, const BrowserPtr& browser,
                                            const FramePtr& frame, const ProcessMessagePtr& message) {
    if (!wellFormed || tav::browser::CurrentlyOn(ThreadId::kFile)) return false;
    std::shared_ptr<MessageRouterDelegate> self = weak_from_this().lock();
    if (!self) return false;
    // The task owns its copy of the request; the sender may reuse its message.
    ProcessMessagePtr copy = message->Copy();
    // When no file thread takes the task (the framework is shutting down) the work runs here,
    // so that the request is still answered.
    return tav::browser::PostTask(ThreadId::kFile, [self, handler, browser, frame, copy] {
        ((*self).*handler)(browser, frame, copy);
    });
}

void MessageRouterDelegate::On_RecordSave(const BrowserPtr& browser, const FramePtr& frame,
                                          const ProcessMessagePtr& message) {
    const ListValue& args = message->GetArgumentList();
    const bool wellFormed = IsSaveShape(args);
    if (HopToFileThread(&MessageRouterDelegate::On_RecordSave, wellFormed, browser, frame, message)) return;
    std::string reply;
    const std::string appDir = AppDir();
    if (wellFormed && !appDir.empty()) {
        reply = SaveRecording(appDir + tavnames::kFolderTemp + "/", AnsiStringAt(args, 0), args.GetInt(1));
        if (reply.empty()) TAV_LOG("saving the recording %s failed", AnsiStringAt(args, 0).c_str());
    }
    Answer(browser, frame, message, reply);
}

void MessageRouterDelegate::On_RecordCombine(const BrowserPtr& browser, const FramePtr& frame,
                                             const ProcessMessagePtr& message) {
    const ListValue& args = message->GetArgumentList();
    const bool wellFormed = IsJoinShape(args);
    if (HopToFileThread(&MessageRouterDelegate::On_RecordCombine, wellFormed, browser, frame, message)) return;
    std::string reply;
    const std::string appDir = AppDir();
    if (wellFormed && !appDir.empty())
        reply = JoinRecordings(appDir, AnsiStringAt(args, 0), args.GetInt(1), args.GetInt(2), &TavRunner::CreateUuid);
    Answer(browser, frame, message, reply);
}

void MessageRouterDelegate::On_RecordIntercept(const BrowserPtr& browser, const FramePtr& frame,
                                               const ProcessMessagePtr& message) {
    const ListValue& args = message->GetArgumentList();
    // Whole seconds arrive as integers; they are as well-formed as fractions and take the same
    // road, so no cut ever runs ffmpeg on the UI thread.
    const bool wellFormed = IsCutShape(args);
    if (HopToFileThread(&MessageRouterDelegate::On_RecordIntercept, wellFormed, browser, frame, message)) return;
    std::string reply;
    const std::string appDir = AppDir();
    if (wellFormed && !appDir.empty()) {
        reply = CutRecording(appDir, AnsiStringAt(args, 0), NumberAt(args, 1), NumberAt(args, 2), args.GetInt(3),
                             args.GetInt(4), args.GetInt(5));
    }
    Answer(browser, frame, message, reply);
}

void MessageRouterDelegate::On_RecordCombineEx(const BrowserPtr& browser, const FramePtr& frame,
                                               const ProcessMessagePtr& message) {
    const ListValue& args = message->GetArgumentList();
    const bool unitForm = IsUnitMixShape(args);
    const bool activityForm = !unitForm && IsActivityMixShape(args);
    if (HopToFileThread(&MessageRouterDelegate::On_RecordCombineEx, unitForm || activityForm, browser, frame,
                        message))
        return;
    if (!unitForm && !activityForm) return;  // no reply for a request of neither form

    TavRunner* runner = TavRunner::Get();
    const std::string fileList = AnsiStringAt(args, 0);
    const float delay = static_cast<float>(NumberAt(args, 3));
    const int32_t firstFromPackage = args.GetInt(4);
    const int32_t secondFromDubbing = args.GetInt(5);
    bool posted = false;
    if (runner && unitForm) {
        posted = runner->PostRecordCombineJob(message->GetName(), browser, &DelayMixJob, fileList, args.GetInt(2),
                                              args.GetInt(1), delay, firstFromPackage, secondFromDubbing);
    } else if (runner) {
        posted = runner->PostActivityRecordCombineJob(message->GetName(), browser, &ActivityDelayMixJob, fileList,
                                                      AnsiStringAt(args, 2), delay, firstFromPackage,
                                                      secondFromDubbing);
    }
    if (!posted) Answer(browser, frame, message, StringUtil::Utf8ToAnsi("加入测评队列失败"));
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates) {
    delegates.insert(std::make_shared<MessageRouterDelegate>());
}

}  // namespace binding_recordsave
