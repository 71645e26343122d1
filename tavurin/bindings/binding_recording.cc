#include "tavurin/bindings/binding_recording.h"

#include "common/string_util.h"
#include "platform/browser/thread_check.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/recording_job.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_recording {

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;
using tav::browser::ProcessMessagePtr;
using tavbinding::Arg;

namespace {

// Taken exactly, after "JsExt.Recording" (job_reports.h), which also names the replies.
constexpr char kRecordingStopMessage[] = "JsExt.RecordingStop";

// The browser road of the recording job: its messages go to the browser that asked.
recordingjob::Road BrowserRoad() {
    return {[](TavRunner&, const RecordJob& job, const ProcessMessagePtr& message) {
                if (job.browser) tavbinding::SendReply(job.browser, nullptr, message);
            },
            true, StringUtil::Utf8ToAnsi("错误：默认麦克风不可用")};
}

void StartRequest(TavRunner& runner, const BrowserPtr& browser, const FramePtr& frame,
                  const ProcessMessagePtr& message) {
    const auto& args = message->GetArgumentList();
    if (!tavbinding::HasShape(args, {Arg::kString, Arg::kInt, Arg::kDouble})) return;
    const std::string callbackId = args.GetString(0);  // echoed as it came (UTF-8)
    const int32_t tag = args.GetInt(1);
    const double seconds = args.GetDouble(2);
    const JobTask job = RunnerJob(runner, RecordingJob);
    if (runner.PostRecordingJob(message->GetName(), browser, job, callbackId, tag, seconds)) return;
    tavbinding::SendReply(browser, frame,
                          recordingjob::Message(message->GetName(), tavnames::kStatusError,
                                                callbackId, tag, 0, "", "加入录音线程失败", 0));
}

void StopRequest(const ProcessMessagePtr& message) {
    if (!tavbinding::HasShape(message->GetArgumentList(), {Arg::kString, Arg::kInt})) return;
    // No reply: the running job answers when its recording ends.
    if (tavurin::TavRecording* recorder = tavurin::TavRecording::Get()) recorder->StopRecord();
}

}  // namespace

bool MessageRouterDelegate::OnProcessMessageReceived(const BrowserPtr& browser,
                                                     const FramePtr& frame, tav::browser::ProcessId,
                                                     const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!message) return false;
    const std::string& name = message->GetName();
    if (name == tavnames::kMsgRecording) {
        StartRequest(runner_, browser, frame, message);
        return true;
    }
    if (name == kRecordingStopMessage) {
        StopRequest(message);
        return true;
    }
    return false;
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    delegates.insert(std::make_shared<MessageRouterDelegate>(runner));
}

void RecordingJob(TavRunner& runner, int32_t jobId) {
    recordingjob::Run(runner, jobId, BrowserRoad());
}

}  // namespace binding_recording
