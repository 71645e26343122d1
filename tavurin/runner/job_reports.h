#pragma once
// How the lasting jobs of the browser process (package downloads, uploads, recordings) report
// to the page's callbacks in the renderer: the names of their messages, which are also the
// names of the page's requests, and the statuses of the reports. Plain ASCII with static
// storage, read by any thread.
#include <string_view>

namespace tavnames {

inline constexpr char kMsgRecording[] = "JsExt.Recording";
inline constexpr char kMsgUzfDownload[] = "JsExt.UzfDownload";  // package download and import
inline constexpr char kMsgWavUpload[] = "JsExt.WavUpload";

// A job's final "TAV_OK" or "TAV_ERROR", and the recorder's level reports.
inline constexpr char kStatusOk[] = "TAV_OK";
inline constexpr char kStatusError[] = "TAV_ERROR";
inline constexpr char kStatusDecibel[] = "TAV_DECIBEL";
// Whether a report's status ends its job.
inline bool IsFinalStatus(std::string_view status) {
    return status == kStatusOk || status == kStatusError;
}

}  // namespace tavnames
