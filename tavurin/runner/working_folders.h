#pragma once
// The working folders under the program folder that the service object and the binding units
// share, and the marker of a finished package import. Plain ASCII with static storage, read by
// any thread. A folder only one unit uses is named in that unit.
namespace tavnames {

inline constexpr char kFolderTemp[] = "temp";
inline constexpr char kFolderUnitZip[] = "unit_zip_dl";        // downloaded and unpacked packages
inline constexpr char kFolderCotEval[] = "coteval";            // runs of the outside evaluator
inline constexpr char kFolderFilmWav[] = "film_wav_dl";        // dubbing film media
inline constexpr char kFolderTaskWavUpload[] = "task_wav_up";  // task recordings to upload
inline constexpr char kFolderActivityImage[] = "activity_img_dl";
inline constexpr char kFolderInterfaceCache[] = "if_cache_dl";
inline constexpr char kFolderActivityRes[] = "AcitivityRes";  // spelled so in the packages
// Present in an unpacked package folder once its import has finished.
inline constexpr char kFileImportDone[] = "__tav__";

}  // namespace tavnames
