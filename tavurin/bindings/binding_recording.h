#pragma once
// binding_recording (browser process): "JsExt.Recording" starts a recording of the process's
// recorder as a job of TavRunner's recording queue; level reports and the final result go
// back to the page as "JsExt.Recording" messages. "JsExt.RecordingStop" ends the running
// recording. Both names are matched exactly.
//
// Replies ("JsExt.Recording", 7 values): status ("TAV_DECIBEL", "TAV_OK", "TAV_ERROR"),
// callback id, tag, level in dB, raw file name in the temp folder, error text, sample rate.
#include <cstdint>
#include <string>

#include "tavurin/bridge/tav_message_router.h"

class TavRunner;

namespace binding_recording {

class MessageRouterDelegate : public TavMessageRouter::Delegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : runner_(runner) {}
    // UI thread. True for both names, whether or not their arguments fit.
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;

  private:
    TavRunner& runner_;
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

// The job of one recording (a worker of the recording queue of `runner`): the recording job
// (tavurin/runner/recording_job.h) whose messages go to the browser that asked.
void RecordingJob(TavRunner& runner, int32_t jobId);

}  // namespace binding_recording
