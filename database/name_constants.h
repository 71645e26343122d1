#pragma once
// The fixed names that several units of the program work with: script message names, working
// folders and database files. Every name is plain ASCII with static storage, built before main
// and never changed, so any thread may read it. A request class holds its server path itself.
#include <string_view>

namespace tavnames {

// --- Message names, taken exactly ---------------------------------------------------------

inline constexpr char kMsgIfcDownload[] = "JsExt.IfcDownload";  // binding_ifcdownload
// binding_recording tests these two in this order; "JsExt.Recording" also names the recording
// events sent back to the page.
inline constexpr char kMsgRecording[] = "JsExt.Recording";
inline constexpr char kMsgRecordingStop[] = "JsExt.RecordingStop";
inline constexpr char kMsgUzfDownload[] = "JsExt.UzfDownload";  // package download and import
inline constexpr char kMsgWavUpload[] = "JsExt.WavUpload";      // renderer side of uploads

// The statuses of the reports a lasting job sends to the page (package downloads, uploads,
// recordings): its final "TAV_OK" or "TAV_ERROR", and the recorder's level reports.
inline constexpr char kStatusOk[] = "TAV_OK";
inline constexpr char kStatusError[] = "TAV_ERROR";
inline constexpr char kStatusDecibel[] = "TAV_DECIBEL";
// Whether a report's status ends its job.
inline bool IsFinalStatus(std::string_view status) {
    return status == kStatusOk || status == kStatusError;
}

// --- Working folders and files in the program folder -----------------------------------------

inline constexpr char kFolderTemp[] = "temp";
inline constexpr char kFolderUnitZip[] = "unit_zip_dl";        // downloaded and unpacked packages
inline constexpr char kFolderCotEval[] = "coteval";            // runs of the outside evaluator
inline constexpr char kFolderFilmWav[] = "film_wav_dl";        // dubbing film media
inline constexpr char kFolderTaskWavUpload[] = "task_wav_up";  // task recordings to upload
inline constexpr char kFolderActivityImage[] = "activity_img_dl";
inline constexpr char kFolderActivityImageTopic[] = "activity_img_dl/topic";
inline constexpr char kFolderActivityImageDubbing[] = "activity_img_dl/dubbing";
inline constexpr char kFolderActivityImageBook[] = "activity_img_dl/book";
inline constexpr char kFolderActivityImageBookExt[] = "activity_img_dl/bookext";
inline constexpr char kFolderActivityImagePhonics[] = "activity_img_dl/phonics";
inline constexpr char kFolderInterfaceCache[] = "if_cache_dl";
inline constexpr char kFolderWordExTemplate[] = "wordex_template";
inline constexpr char kFolderActivityRes[] = "AcitivityRes";  // spelled so in the packages
inline constexpr char kFileSystemDb[] = "sys.db";
inline constexpr char kFileSettingDb[] = "setting.db";

}  // namespace tavnames
