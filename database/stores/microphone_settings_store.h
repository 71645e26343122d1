#pragma once
// MicrophoneSettingsStore: the microphone the pupil chose and its processing (the one row of
// tav_microphoneInfo, user id 0, in setting.db). Made over the opened setting database; it
// keeps nothing between calls. Used by the thread that made it. A database error is logged
// and answered as nothing or false.
#include <cstdint>
#include <optional>
#include <string>

#include "database/sql_database.h"

namespace tavstore {

struct MicrophoneSettingsRow {
    int64_t deviceCount = 0;
    bool isDefaultDevice = false;
    int64_t deviceId = 0;
    std::string deviceName;  // UTF-8
    int64_t deviceType = 0;
    int64_t deviceVolume = 0;
    bool isUseMME = false;
    bool isProcessAGC = false;
    bool isProcessEcho = false;
    bool isProcessNoise = false;
};

class MicrophoneSettingsStore {
  public:
    explicit MicrophoneSettingsStore(sql::Database& db) : db_(db) {}

    // Opens setting.db at `path` (an OS path) when `db` is not open yet, creating the table
    // when the file lacks it; false (the error logged) when the file cannot be opened.
    static bool Open(sql::Database& db, const std::string& path);
    // Closes the connection; an error of the close is logged, never thrown.
    static void Close(sql::Database& db);

    // Creates the table when the file lacks it.
    void EnsureTable();
    // The saved settings; nothing when none are saved, the table is missing or on an error.
    std::optional<MicrophoneSettingsRow> Load();
    // Writes the settings into the row (added when there is none).
    bool Save(const MicrophoneSettingsRow& settings);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
