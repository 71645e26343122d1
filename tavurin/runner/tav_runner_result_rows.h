#pragma once
// Helpers of the result savers and the upload queue: writing one row of tav_resultlist,
// checking names that the page hands in before they become parts of paths, and turning the
// recordings of a result into the MP3 files of its upload folder. Internal to tavurin/runner.
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/result_store.h"

namespace runnerresults {

// How a saver finds and names its row.
struct RowPlan {
    tavstore::ResultMatch match;     // the row to update; none set always inserts
    std::string uuid;                // UUID of an inserted row (system code page); never empty
    bool renewUuidOnUpdate = false;  // a found row gets `uuid` too
    // Always inserts, with `uuid` as the caller gave it, also an empty one (no lookup).
    bool insertAsGiven = false;
    // The page's own UUID argument: the answer for a found row stored without one (the row
    // keeps its empty identity; an empty answer there would tell the page nothing was saved).
    std::string pageUuid;
};

// Writes one row of tav_resultlist: the first row the plan's lookup names is updated,
// otherwise a row with the plan's UUID is inserted; `columns` are the columns but resultUuid.
// Returns the UUID the row holds afterwards (system code page), or "" when nothing was
// written: no open database, no table, a refused or failed statement (a row inserted as given
// with an empty UUID also answers ""). A found row
// answers with its own UUID, not the caller's: the page's later calls (upload, answers) must
// name the row that exists, and an empty or stale UUID from the page would name none. A found
// row that holds no UUID keeps it so and answers the plan's `pageUuid`.
std::string WriteResultRow(sql::Database& db, const RowPlan& plan,
                           const tavstore::SavedResult& columns);

// A UUID text 8-4-4-4-12 of hexadecimal digits (either case).
bool IsUuid(const std::string& text);

// Removes what encodings ended half-way (the program killed) left in the result folders of
// <program folder>task_wav_up/: "<name>.mp3.<pid>-<n>.part" files, and folders left empty by
// that. The browser process calls it at start, before any encoding can run.
void RemoveUnfinishedRecordings(const std::string& appDir);

// Fills the upload folder of a result (<program folder>task_wav_up/<uuid>/) from the
// ";"-separated recording list: the folder is created or emptied of its files, then each
// five-field item whose second field names a WAV recording in <program folder>temp/ is
// encoded to "<uuid>@<userId>@<item>.mp3" (mono, 32 kb/s, 16 kHz); a missing recording is
// replaced by a copy of <program folder>blank.mp3. Items of another shape, or whose second
// field is not a single path component, get no file.
// `claimed` receives the list the result may hold: `sendData` without the items whose file
// should have been made and was not (disk full, folder not writable); each of those is logged,
// and its recording in temp/ is left as it is. False when any item was left out.
bool WriteTaskRecordings(const std::string& appDir, const std::string& uuid, int userId,
                         const std::string& sendData, std::string& claimed);

// The folder "<program folder>task_wav_up/<key>".
std::string UploadFolder(const std::string& appDir, const std::string& key);

// Removes the folder when it holds nothing.
void RemoveFolderIfEmpty(const std::string& folder);

}  // namespace runnerresults
