#pragma once
// binding_wavupload (renderer process): takes the browser's "JsExt.WavUpload" answers (the name
// matched exactly) and hands each one of four values typed int, string, int, string to
// TavRunner::OnWavUploadMessage of the renderer's runner (the one the script functions register
// the callbacks with), which calls the page callbacks of that upload. The upload itself is the
// browser side's.
//
// Browser side: "JsExt.WavUpload" [file stem "<result UUID>@<user id>@<five item fields>",
// upload id] (the name or the name, "#" and an id) finds the stem's ".mp4", ".webm" or ".mp3"
// file in "task_wav_up/<result UUID>" and uploads it on the upload queue, to object storage
// when the pupil's storage settings are complete, else as a form post to the server. Answered
// [upload id, stem, rate, "TAV_OK"/"TAV_ERROR"], with [upload id, stem, speed, percent] while
// an HTTP post runs. A malformed stem or a missing recording is answered "TAV_OK" (nothing to
// upload), also a recording that is gone when its job runs; a failed upload leaves the file
// where it is, for a later attempt or the companion.
#include <cstdint>
#include <string>

#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bridge/renderer_delegate.h"

namespace binding_wavupload {

class RenderDelegate : public RendererAppDelegate {
  public:
    explicit RenderDelegate(TavRunner& runner) : runner_(runner) {}
    // True for "JsExt.WavUpload" whatever its arguments; a message of another shape is dropped.
    bool OnProcessMessageReceived(RendererApp* app, const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message) override;

  private:
    TavRunner& runner_;
};

void CreateRenderDelegates(RendererDelegateSet& delegates, TavRunner& runner);

// The file to upload for a stem under the program folder `appDir`: the ".mp4", else ".webm",
// else ".mp3" file; "" for a malformed stem or when none exists.
std::string FindUploadFile(const std::string& appDir, const std::string& stem);

// The jobs of the upload queue of `runner`.
void UploadByHttp(TavRunner& runner, int32_t jobId);
void UploadByOss(TavRunner& runner, int32_t jobId);

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);
    void On_WavUpload(const tavbinding::Request& request, bool wellFormed);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

}  // namespace binding_wavupload
