#pragma once
// The worker side of the renderer's recordings: the recording job, the recorder's level
// reports and the road of their "JsExt.Recording" messages back to the renderer thread, where
// TavRunner::OnRecordingMessage hands them to the page's callback. None of these touches a
// callback registry off the renderer thread.
#include <cstdint>

#include "platform/browser/values.h"

class TavRunner;

// The recording job of TavRunner::StartRecording, run by a recording-queue worker with the
// job id: records into <program folder>temp/<uuid> (raw 16-bit mono samples) and reports the
// end as "TAV_OK"/"TAV_ERROR" with the recording id, the recorder's error text and the sample
// rate. Blocks for the whole recording; `runner` is the service object that posted the job.
void RunRecordingJob(TavRunner& runner, int32_t jobId);

// The recorder's level callback (its user value is the job id): a "TAV_DECIBEL" message for the
// job's callback, to the runner whose job is recording. Nothing happens when the job is not
// known (any more) or has left its recording.
void RecordingLevelCallback(int level, int jobId);

// Brings a "JsExt.Recording" message to `runner`'s OnRecordingMessage on the renderer thread
// (argument 1 the callback id, argument 2 the browser id); from any other thread it posts itself
// there, and is dropped when the runner is gone by then. Any thread.
void DeliverRecordingMessage(TavRunner& runner, const tav::browser::ProcessMessagePtr& message);
