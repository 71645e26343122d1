// TavRunner: the renderer's upload and recording callbacks, the recording job and the road of
// its reports back to the renderer thread.
//
// The registries live on the renderer thread only. The recording job runs on a recording-queue
// worker and the level reports on the recorder's writer thread; both only build messages and
// hand them to DeliverRecordingMessage, which re-posts them to the renderer thread.
#include "tavurin/runner/tav_runner_renderer_bridge.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "platform/browser/browser.h"
#include "platform/browser/script_value.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/renderer_callbacks.h"
#include "tavurin/runner/tav_runner.h"

using tav::browser::ListValue;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;
using tav::browser::ScriptContextPtr;
using tav::browser::ScriptValuePtr;
using tav::browser::ValueType;

namespace {

constexpr char kUploadIdPrefix[] = "uploadwf_dl";
constexpr char kRecordingIdPrefix[] = "recording";
using tavnames::kStatusDecibel;
using tavnames::kStatusError;
using tavnames::kStatusOk;
// Told to the page when the recording queue refuses the job ("adding to the recording thread
// failed").
constexpr char kQueueRefusedUtf8[] = "加入录音线程失败";

bool IsCallable(const ScriptValuePtr& callback) { return callback && callback->IsFunction(); }

ProcessMessagePtr RecordingMessage(const std::string& name, const std::string& status,
                                   const std::string& callbackIdAnsi, int32_t browserId,
                                   int32_t level, const std::string& recordingId,
                                   const std::string& errorTextUtf8, int32_t sampleRate) {
    auto message = ProcessMessage::Create(name);
    ListValue& args = message->GetArgumentList();
    args.SetString(0, status);
    args.SetString(1, StringUtil::AnsiToUtf8(callbackIdAnsi));
    args.SetInt(2, browserId);
    args.SetInt(3, level);
    args.SetString(4, recordingId);
    args.SetString(5, errorTextUtf8);
    args.SetInt(6, sampleRate);
    return message;
}

// The runner whose recording queue runs each job, for the recorder's level reports (whose only
// user value is the job id). An entry lives while the job's recording runs.
std::mutex g_jobOwnersLock;
std::map<int32_t, TavRunner*> g_jobOwners;

class ScopedJobOwner {
  public:
    ScopedJobOwner(int32_t jobId, TavRunner* runner) : jobId_(jobId) {
        std::lock_guard<std::mutex> guard(g_jobOwnersLock);
        g_jobOwners[jobId_] = runner;
    }
    ~ScopedJobOwner() {
        std::lock_guard<std::mutex> guard(g_jobOwnersLock);
        g_jobOwners.erase(jobId_);
    }
    ScopedJobOwner(const ScopedJobOwner&) = delete;
    ScopedJobOwner& operator=(const ScopedJobOwner&) = delete;

  private:
    int32_t jobId_;
};

TavRunner* JobOwner(int32_t jobId) {
    std::lock_guard<std::mutex> guard(g_jobOwnersLock);
    auto it = g_jobOwners.find(jobId);
    return it == g_jobOwners.end() ? nullptr : it->second;
}

}  // namespace

// --- Uploads -------------------------------------------------------------------------------

std::string TavRunner::UploadWavFile(int32_t uploadId, const std::string& wavFile,
                                     int32_t browserId, const ScriptContextPtr& context,
                                     const ScriptValuePtr& callback) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // The request goes first, whether or not anyone waits for its answers.
    ScriptContextPtr caller = context ? context : tav::browser::ScriptContext::GetCurrent();
    tav::browser::FramePtr frame = caller ? caller->GetFrame() : nullptr;
    if ((!frame || !frame->IsValid()) && caller && caller->GetBrowser())
        frame = caller->GetBrowser()->GetMainFrame();
    if (frame) {
        auto request = ProcessMessage::Create(tavnames::kMsgWavUpload);
        request->GetArgumentList().SetString(0, wavFile);
        request->GetArgumentList().SetInt(1, uploadId);
        frame->SendProcessMessage(tav::browser::ProcessId::kBrowser, request);
    } else {
        TAV_LOG("UploadWavFile: no frame to send the request from");
    }

    if (!IsCallable(callback)) return {};
    const std::string callbackId = std::string(kUploadIdPrefix) + "#" + CreateUuid();
    callbacks_->AddUploadCallback(uploadId, wavFile, {callbackId, browserId}, {context, callback});
    return callbackId;
}

void TavRunner::OnWavUploadMessage(const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!message || message->GetName() != tavnames::kMsgWavUpload) return;
    const ListValue& args = message->GetArgumentList();
    if (!args.HasTypes({ValueType::kInt, ValueType::kString, ValueType::kInt, ValueType::kString}))
        return;
    const std::pair<int32_t, std::string> key{args.GetInt(0), args.GetString(1)};
    const std::string status = StringUtil::Utf8ToAnsi(args.GetString(3));

    // A callback may start another upload or release its page: call from a copy so the walk
    // never runs over a changed map.
    std::vector<PageCallback> callbacks;
    if (!callbacks_->UploadCallbacks(key.first, key.second, &callbacks)) return;
    for (const PageCallback& cb : callbacks) RendererCallbacks::CallPage(cb, message);

    if (tavnames::IsFinalStatus(status)) callbacks_->ForgetUpload(key.first, key.second);
}

bool TavRunner::RemoveWavUploadCallbacks(const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // The keys stay, even when empty: the upload's final answer removes them.
    callbacks_->RemoveUploadCallbacks(context);
    return true;
}

// --- Recordings ----------------------------------------------------------------------------

std::string TavRunner::StartRecording(double recordSecond, int32_t browserId,
                                      const ScriptContextPtr& context,
                                      const ScriptValuePtr& callback) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    std::string callbackId;
    if (IsCallable(callback)) {
        callbackId = std::string(kRecordingIdPrefix) + "#" + CreateUuid();
        callbacks_->AddRecordingCallback({callbackId, browserId}, {context, callback});
    }
    // The job keeps to this runner's queue and records: the worker is told which one.
    const bool posted =
        PostRecordingJob(tavnames::kMsgRecording, nullptr, RunnerJob(*this, RunRecordingJob),
                         callbackId, browserId, recordSecond);
    if (!posted) {
        TAV_LOG("StartRecording: the recording queue refused the job");
        DeliverRecordingMessage(
            *this, RecordingMessage(tavnames::kMsgRecording, kStatusError, callbackId, browserId, 0,
                                    "", kQueueRefusedUtf8, 0));
    }
    return callbackId;
}

bool TavRunner::StopRecording(const std::string& callbackId, int32_t browserId) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!callbacks_->RecordingCallback({callbackId, browserId})) return false;
    // The one recorder of the process, whichever recording it runs; the registration stays
    // until the job's final message.
    if (tavurin::TavRecording* recorder = tavurin::TavRecording::Get()) recorder->StopRecord();
    return true;
}

bool TavRunner::RemoveRecordingCallbacks(const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    callbacks_->RemoveRecordingCallbacks(context);
    return true;
}

void TavRunner::OnRecordingMessage(const std::string& callbackId, int32_t browserId,
                                   const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!message || message->GetName() != tavnames::kMsgRecording) return;
    const ListValue& args = message->GetArgumentList();
    if (!args.HasTypes({ValueType::kString, ValueType::kString, ValueType::kInt, ValueType::kInt,
                        ValueType::kString, ValueType::kString, ValueType::kInt}))
        return;
    const std::string status = args.GetString(0);
    const RendererCallbacks::CallbackKey key{callbackId, browserId};
    // A copy: the callback may start or stop recordings while it runs.
    const std::optional<PageCallback> callback = callbacks_->RecordingCallback(key);
    if (!callback) return;
    RendererCallbacks::CallPage(*callback, message);
    if (tavnames::IsFinalStatus(status)) callbacks_->ForgetRecording(key);
}

size_t TavRunner::WavUploadKeyCount() const { return callbacks_->UploadKeyCount(); }
size_t TavRunner::RecordingCallbackCount() const { return callbacks_->RecordingCallbackCount(); }

// --- Worker side ---------------------------------------------------------------------------

void RunRecordingJob(TavRunner& runner, int32_t jobId) {
    std::shared_ptr<RecordJob> job = runner.FindRecordingJob(jobId);
    if (!job) return;
    const std::string name = job->replyName;
    const std::string callbackId = job->callbackId;
    const int32_t browserId = job->browserId;
    const double seconds = job->seconds;

    std::string status = kStatusError;
    const std::string recordingId = TavRunner::CreateUuid();
    std::string errorText;
    int sampleRate = 0;
    // The program folder ends with "/"; the file is named by the UUID alone.
    const std::string folder = runner.GetAppDir() + "temp";
    if (!FileUtil::IsDirectory(folder) && !FileUtil::CreateDirectories(folder))
        TAV_LOG("cannot create %s", folder.c_str());
    const std::string path = folder + "/" + recordingId;

    if (tavurin::TavRecording* recorder = tavurin::TavRecording::Get()) {
        ScopedJobOwner owner(jobId, &runner);
        if (recorder->StartRecord(seconds, path, &errorText, &sampleRate, RecordingLevelCallback,
                                  jobId))
            status = kStatusOk;
    } else {
        // No recorder in this process: the recorder's own "not initialised" text.
        errorText = tavurin::TavRecording::GetAudioErrorTextZh(-10000);
    }

    DeliverRecordingMessage(runner,
                            RecordingMessage(name, status, callbackId, browserId, 0, recordingId,
                                             StringUtil::AnsiToUtf8(errorText), sampleRate));
    runner.RemoveRecordingJob(jobId);
}

void RecordingLevelCallback(int level, int jobId) {
    // Only a job inside its recording has an owner; a level reported after it is dropped.
    TavRunner* runner = JobOwner(jobId);
    if (!runner) return;
    std::shared_ptr<RecordJob> job = runner->FindRecordingJob(jobId);
    if (!job) return;
    DeliverRecordingMessage(
        *runner, RecordingMessage(job->replyName, kStatusDecibel, job->callbackId, job->browserId,
                                  level, "", "", 0));
}

void DeliverRecordingMessage(TavRunner& runner, const ProcessMessagePtr& message) {
    using tav::browser::ThreadId;
    if (!message) return;
    if (!tav::browser::CurrentlyOn(ThreadId::kRenderer)) {
        // The task carries the runner's handle: it may run after the runner is gone.
        if (!tav::browser::PostTask(ThreadId::kRenderer, [handle = runner.Handle(), message] {
                if (auto owner = handle.lock()) DeliverRecordingMessage(*owner, message);
            }))
            TAV_LOG("%s report dropped: no renderer thread", message->GetName().c_str());
        return;
    }
    const ListValue& args = message->GetArgumentList();
    runner.OnRecordingMessage(StringUtil::Utf8ToAnsi(args.GetString(1)), args.GetInt(2), message);
}
