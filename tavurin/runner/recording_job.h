#pragma once
// The one recording job of TavRunner's recording queue, whichever road the page took to it: the
// process message "JsExt.Recording" to the browser process (tavurin/bindings/binding_recording)
// or the script function of the renderer (TavRunner::StartRecording). A job records
// <program folder>temp/<new uuid> (raw 16-bit mono samples; the page saves it as WAV later),
// reports the recorder's levels while it records and then its end, each as a "JsExt.Recording"
// message of seven values: status ("TAV_DECIBEL", "TAV_OK", "TAV_ERROR"), callback id, browser id
// (tag), level in dB, the recording's file name, error text, sample rate.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/browser/values.h"

class TavRunner;
struct RecordJob;

namespace recordingjob {

// What differs between the two roads.
struct Road {
    // Brings one message of `job` to its page: a level report (the recorder's writer thread,
    // while the job records) or the end (the queue's worker).
    std::function<void(TavRunner& runner, const RecordJob& job,
                       const tav::browser::ProcessMessagePtr& message)>
        send;
    // The browser process's recorder is set up by the first recording (its device list) and
    // takes the saved microphone anew each time: the page chooses and saves it through the
    // renderer's recorder, so a choice loaded earlier may be stale.
    bool setUpRecorder = false;
    // The error text (system code page) when the process has no recorder or no program folder.
    std::string unavailableText;
};

// One message; the callback id and the error text as the message carries them (UTF-8).
tav::browser::ProcessMessagePtr Message(const std::string& name, const std::string& status,
                                        const std::string& callbackId, int32_t browserId,
                                        int32_t level, const std::string& fileName,
                                        const std::string& errorText, int32_t sampleRate);

// Runs the recording job `jobId` of `runner` (a worker of its recording queue), blocking for
// the whole recording, and removes the job when it has sent its end. Nothing happens for a job
// that is not known.
void Run(TavRunner& runner, int32_t jobId, const Road& road);

}  // namespace recordingjob
