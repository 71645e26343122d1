/*
 * Carries one queued recording from its job id to its final message. Run looks the job up,
 * prepares the temp folder and the recorder, blocks in StartRecord while level messages go out
 * through road.send, then sends the end and removes the job. Message builds both kinds of report,
 * so they share one layout. A known job gets an end message even when recording could not start.
 */
#include "tavurin/runner/recording_job.h"

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace recordingjob {

tav::browser::ProcessMessagePtr Message(const std::string& name, const std::string& status,
                                        const std::string& callbackId, int32_t browserId,
                                        int32_t level, const std::string& fileName,
                                        const std::string& errorText, int32_t sampleRate) {
    auto message = tav::browser::ProcessMessage::Create(name);
    tav::browser::ListValue& args = message->GetArgumentList();
    // The values carry no names, so the receiver can tell them apart only by index; a new value
    // belongs after index 6 to leave the others in place.
    args.SetString(0, status);
    args.SetString(1, callbackId);
    args.SetInt(2, browserId);
    args.SetInt(3, level);
    args.SetString(4, fileName);
    args.SetString(5, errorText);
    args.SetInt(6, sampleRate);
    return message;
}

void Run(TavRunner& runner, int32_t jobId, const Road& road) {
    const std::shared_ptr<RecordJob> job = runner.FindRecordingJob(jobId);
    if (!job) return;

    // Stays the reported error if the folder or the recorder is missing; otherwise it is cleared
    // below and StartRecord may fill it.
    std::string errorText = road.unavailableText;  // system code page
    int sampleRate = 0;
    bool ok = false;
    // The file is named by the UUID alone.
    const std::string recordingId = TavRunner::CreateUuid();
    const std::string appDir = runner.GetAppDir();
    tavurin::TavRecording* recorder = tavurin::TavRecording::Get();
    if (appDir.empty() || !recorder) {
        TAV_LOG("recording job %d: no program folder or no recorder", jobId);
    } else {
        errorText.clear();
        const std::string folder = appDir + tavnames::kFolderTemp + "/";
        if (!FileUtil::IsDirectory(folder) && !FileUtil::CreateDirectories(folder))
            TAV_LOG("cannot create %s", folder.c_str());
        if (road.setUpRecorder) {
            recorder->Init();
            recorder->ReloadMicrophoneSetting();
        }
        // The recorder reports no level after StartRecord has returned.
        ok = recorder->StartRecord(
            job->seconds, folder + recordingId, &errorText, &sampleRate,
            [&](int level, int) {
                // Runs while StartRecord is still blocking, which is why the lambda can capture
                // runner, job and road by reference.
                road.send(runner, *job,
                          Message(job->replyName, tavnames::kStatusDecibel, job->callbackId,
                                  job->browserId, level, "", "", 0));
            },
            jobId);
    }
    // The recording id goes out on failure as well, so the status has to be read before the file
    // name is used. The error text becomes UTF-8 only here.
    road.send(
        runner, *job,
        Message(job->replyName, ok ? tavnames::kStatusOk : tavnames::kStatusError, job->callbackId,
                job->browserId, 0, recordingId, StringUtil::AnsiToUtf8(errorText), sampleRate));
    // Comes after the end message, so the job can still be found by its id while that is being
    // sent.
    runner.RemoveRecordingJob(jobId);
}

}  // namespace recordingjob
