#pragma once
// Joining, cutting, delaying and mixing of MP3 recordings with the media tool, for the
// page's "JsExt.RecordCombine", "JsExt.RecordIntercept" and "JsExt.RecordCombineEx".
// Each operation is the work of one request; the binding unit carries the messages.
#include <functional>
#include <string>

namespace binding_recordsave {

using UuidSource = std::function<std::string()>;

// Folders under the program folder `appDir` (which ends with "/"); each result ends with "/".
std::string UnitPackageFolder(const std::string& appDir, int unitType, int unitId);
// "" when `activity` is not a single folder name.
std::string ActivityFolder(const std::string& appDir, const std::string& activity);
std::string DubbingFolder(const std::string& appDir);

// Time texts of a cut for ffmpeg: "00:" and the seconds below one minute, else minutes ":"
// seconds (hours ":" minutes ":" seconds from one hour); fractions are kept to the
// millisecond (65.7 gives "1:5.7", 125 gives "2:5", 2.5 gives "00:2.5").
std::string CutTimeText(double seconds);
// Delay of the mixed-in track in whole milliseconds, rounded (2.3 gives "2300"; negative
// delays give "0").
std::string DelayText(double seconds);

// Joins the "@"-separated MP3 names of the unit package folder (empty, unsafe or missing
// names are skipped) into a new UUID-named MP3 there. Answers its name ("<uuid>.mp3"), or ""
// when nothing could be joined or ffmpeg failed.
std::string JoinRecordings(const std::string& appDir, const std::string& fileList, int unitId,
                           int unitType, const UuidSource& uuid);

// Cuts `duration` seconds from `start` out of the package's MP3 `name` into
// "<outputNumber>.mp3" in the same folder. Answers that name, or "" (zero, negative or
// non-finite times, an unsafe name, ffmpeg failed).
std::string CutRecording(const std::string& appDir, const std::string& name, double start,
                         double duration, int unitId, int unitType, int outputNumber);

// Delays the second track by `delaySeconds` and mixes it into the first (the mix takes the
// first track's length) as a new UUID-named MP3 in the dubbing folder. The file list holds
// at least two "@"-separated names: entry 0 is the first track, from `packageFolder` when
// `firstFromPackage` is non-zero, else from the dubbing folder; entry 1 is the second track,
// from the dubbing folder when `secondFromDubbing` is non-zero, else from `packageFolder`.
// After a good mix the delayed intermediate and a first track from the dubbing folder are
// deleted; package files are never deleted. Answers "<uuid>.mp3", or "0.0" on failure.
// The build of the mix waits `mixWaitMs` first.
std::string DelayMix(const std::string& appDir, const std::string& packageFolder,
                     const std::string& fileList, double delaySeconds, int firstFromPackage,
                     int secondFromDubbing, const UuidSource& uuid, int mixWaitMs = 3000);

}  // namespace binding_recordsave
