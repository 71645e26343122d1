#pragma once
// Publishing a pupil's recordings as MP3 files: encoded from the recording in temp/ (or the
// silent filler blank.mp3 when there is none), placed in the upload folder under task_wav_up/
// and in the playback folder film_wav_dl/, and recorded in tav_filmsharedtrack under the
// public address the file will have in the cloud storage. UI thread.
#include <cstdint>
#include <optional>
#include <string>

class TavRunner;

namespace tav::bridge {

// The record key of a recording: "0@<name>@<score field>@1@0".
std::string RecordKey(const std::string& name, const std::string& scoreField);
// "<stem>@<user id>@<key>.mp3".
std::string Mp3Name(const std::string& stem, int userId, const std::string& key);

// The cartoon dubbing of a score request: the recording `files` (system code page) goes
// into its emptied upload folder, the record is written and the flag "a result row was
// saved" set. Answers the public address, or nullopt when `files` is no plain file name
// (nothing is touched then).
std::optional<std::string> PublishCartoonRecording(TavRunner& runner, const std::string& files,
                                                   int32_t unitId, int32_t unitType, double score);

}  // namespace tav::bridge
