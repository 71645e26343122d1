#pragma once
// The worker side of the renderer's recordings: the recording job and the road of its
// "JsExt.Recording" messages back to the renderer thread, where TavRunner::OnRecordingMessage
// hands them to the page's callback. None of these touches a callback registry off the renderer
// thread.
#include <cstdint>

#include "platform/browser/values.h"

class TavRunner;

// The recording job of TavRunner::StartRecording, run by a recording-queue worker with the
// job id: the recording job (recording_job.h) whose level reports and end go through
// DeliverRecordingMessage. Blocks for the whole recording; `runner` is the service object that
// posted the job.
void RunRecordingJob(TavRunner& runner, int32_t jobId);

// Brings a "JsExt.Recording" message to `runner`'s OnRecordingMessage on the renderer thread
// (argument 1 the callback id, argument 2 the browser id); from any other thread it posts itself
// there, and is dropped when the runner is gone by then. Any thread.
void DeliverRecordingMessage(TavRunner& runner, const tav::browser::ProcessMessagePtr& message);
