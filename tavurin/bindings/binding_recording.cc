/*
 * Runs microphone recordings for the page and reports on them while they last. A start request
 * only queues a job in the runner; RecordingJob later finds it by id, records into the temp folder
 * and sends the final reply, while LevelReport sends the sound level in between. A stop request
 * reaches the recorder directly and has no reply of its own. Replies share one seven-value form,
 * so the page tells them apart by the status text and finds its caller by the callback id.
 */
#include "tavurin/bindings/binding_recording.h"

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "platform/browser/thread_check.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_recording {

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;
using tav::browser::ProcessMessagePtr;
using tavbinding::Arg;

namespace {

// Taken exactly, after "JsExt.Recording" (job_reports.h), which also names the replies.
constexpr char kRecordingStopMessage[] = "JsExt.RecordingStop";

// The seven values of every reply. Texts are UTF-8 here, as the message carries them.
ProcessMessagePtr Reply(const std::string& name, const char* status, const std::string& callbackId,
                        int32_t tag, int32_t level, const std::string& fileName,
                        const std::string& errorText, int32_t sampleRate) {
    // The index of each value is fixed, and values with no meaning for a status are filled with 0
    // or an empty text by the callers.
    auto reply = tav::browser::ProcessMessage::Create(name);
    auto& args = reply->GetArgumentList();
    args.SetString(0, status);
    args.SetString(1, callbackId);
    args.SetInt(2, tag);
    args.SetInt(3, level);
    args.SetString(4, fileName);
    args.SetString(5, errorText);
    args.SetInt(6, sampleRate);
    return reply;
}

void StartRequest(TavRunner& runner, const BrowserPtr& browser, const FramePtr& frame,
                  const ProcessMessagePtr& message) {
    const auto& args = message->GetArgumentList();
    if (!tavbinding::HasShape(args, {Arg::kString, Arg::kInt, Arg::kDouble})) return;
    const std::string callbackId = args.GetString(0);  // echoed as it came (UTF-8)
    const int32_t tag = args.GetInt(1);
    const double seconds = args.GetDouble(2);
    const JobTask job = RunnerJob(runner, RecordingJob);
    // Once the job is queued nothing is answered here, because the job sends the replies. Only a
    // failed queueing gets an error at once, with a text that is UTF-8 already and so needs no
    // conversion.
    if (runner.PostRecordingJob(message->GetName(), browser, job, callbackId, tag, seconds)) return;
    tavbinding::SendReply(browser, frame,
                          Reply(message->GetName(), tavnames::kStatusError, callbackId, tag, 0, "",
                                "加入录音线程失败", 0));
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
    // True marks the message as taken, even when its arguments had the wrong shape and nothing was
    // done; false is for a null message or a foreign name.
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

// Called back by the recorder during StartRecord. The job is looked up anew for each level, and
// with the job or its browser gone the level is dropped.
void LevelReport(TavRunner& runner, int level, int jobId) {
    auto job = runner.FindRecordingJob(jobId);
    if (!job || !job->browser) return;
    tavbinding::SendReply(job->browser, nullptr,
                          Reply(job->replyName, tavnames::kStatusDecibel, job->callbackId,
                                job->browserId, level, "", "", 0));
}

void RecordingJob(TavRunner& runner, int32_t jobId) {
    auto job = runner.FindRecordingJob(jobId);
    if (!job) return;

    std::string errorText;  // system code page
    int sampleRate = 0;
    bool ok = false;
    // Serves as the file's name without its folder, and is sent back in the final reply whether or
    // not the recording worked.
    const std::string uuid = TavRunner::CreateUuid();
    const std::string appDir = runner.GetAppDir();
    tavurin::TavRecording* recorder = tavurin::TavRecording::Get();
    if (appDir.empty() || !recorder) {
        TAV_LOG("recording job %d: no program folder or no recorder", jobId);
        errorText = StringUtil::Utf8ToAnsi("错误：默认麦克风不可用");
    } else {
        const std::string folder = appDir + tavnames::kFolderTemp + "/";
        if (!FileUtil::IsDirectory(folder)) FileUtil::CreateDirectories(folder);
        // The browser process's recorder is set up by its first recording (the device list),
        // and takes the saved choice anew each time: the page chooses and saves the microphone
        // through the renderer's recorder, so a choice loaded earlier may be stale.
        recorder->Init();
        recorder->ReloadMicrophoneSetting();
        // Works until the recording ends, by its length or by StopRecord, so the result, error
        // text and sample rate are final on return. The job id is passed along so that the
        // callback can find its job.
        ok = recorder->StartRecord(
            job->seconds, folder + uuid, &errorText, &sampleRate,
            [&runner](int level, int id) { LevelReport(runner, level, id); }, jobId);
    }
    if (job->browser) {
        tavbinding::SendReply(
            job->browser, nullptr,
            Reply(job->replyName, ok ? tavnames::kStatusOk : tavnames::kStatusError,
                  job->callbackId, job->browserId, 0, uuid, StringUtil::AnsiToUtf8(errorText),
                  sampleRate));
    }
    // Removed last, since LevelReport needs the entry while the recorder runs. This happens on
    // failure and without a browser too, so no finished job stays in the runner.
    runner.RemoveRecordingJob(jobId);
}

}  // namespace binding_recording
