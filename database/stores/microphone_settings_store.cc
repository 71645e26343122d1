/*
 * Keeps the microphone choice as a single row that Load reads and Save writes under the same
 * condition, so a later Save replaces the earlier settings. Open or EnsureTable has to provide the
 * table first, since Load and Save only look for it and do not create it. EnsureTable, Load and
 * Save test that the connection is open before they use its handle. They and Close turn an
 * sql::Exception into a log line, so a caller of Load or Save judges the outcome by the returned
 * value alone.
 */
#include "database/stores/microphone_settings_store.h"

#include "common/log_helper.h"
#include "database/schema_upgrade.h"
#include "database/sql_table.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

constexpr char kTable[] = "tav_microphoneInfo";
constexpr char kRowCondition[] = "userId = ?";

}  // namespace

bool MicrophoneSettingsStore::Open(sql::Database& db, const std::string& path) {
    // A connection that is already open is kept and path is not compared with it, so moving to
    // another file needs Close first.
    if (db.isOpen()) return true;
    return tabledef::OpenWithSchema(db, path, tabledef::SettingSchema());
}

void MicrophoneSettingsStore::Close(sql::Database& db) {
    try {
        db.close();
    } catch (const sql::Exception& e) {
        TAV_LOG("setting.db: %s", e.message().c_str());
    }
}

// Gives no result: after a failed create, Load still answers nothing and Save false, because both
// ask exists() again.
void MicrophoneSettingsStore::EnsureTable() {
    if (!db_.isOpen()) return;
    try {
        sql::Table table(db_.handle(), kTable, tabledef::tav_microphoneInfo);
        if (!table.exists()) table.create();
    } catch (const sql::Exception& e) {
        TAV_LOG("setting.db: %s", e.message().c_str());
    }
}

std::optional<MicrophoneSettingsRow> MicrophoneSettingsStore::Load() {
    if (!db_.isOpen()) return std::nullopt;
    try {
        sql::Table table(db_.handle(), kTable, tabledef::tav_microphoneInfo);
        // The tests run left to right and stop at the first that fails, so getRecord(0) is reached
        // only when there is a row at index 0.
        if (!table.exists() || !table.openFirst(kRowCondition, "", sql::Values{0}) ||
            table.recordCount() < 1)
            return std::nullopt;
        const sql::Record* row = table.getRecord(0);
        MicrophoneSettingsRow s;
        s.deviceCount = cells::Integer(row, "deviceCount");
        s.isDefaultDevice = cells::Flag(row, "isDefaultDevice");
        s.deviceId = cells::Integer(row, "deviceId");
        s.deviceName = cells::Text(row, "deviceName");
        s.deviceType = cells::Integer(row, "deviceType");
        s.deviceVolume = cells::Integer(row, "deviceVolume");
        s.isUseMME = cells::Flag(row, "isUseMME");
        s.isProcessAGC = cells::Flag(row, "isProcessAGC");
        s.isProcessEcho = cells::Flag(row, "isProcessEcho");
        s.isProcessNoise = cells::Flag(row, "isProcessNoise");
        return s;
    } catch (const sql::Exception& e) {
        TAV_LOG("tav_microphoneInfo: %s", e.message().c_str());
        return std::nullopt;
    }
}

bool MicrophoneSettingsStore::Save(const MicrophoneSettingsRow& s) {
    if (!db_.isOpen()) return false;
    try {
        sql::Table table(db_.handle(), kTable, tabledef::tav_microphoneInfo);
        if (!table.exists()) return false;
        return cells::WriteRow(table, kRowCondition, sql::Values{0},
                               [&](sql::Record& row, bool insert) {
                                   // Only a new row gets its key. With userId 0 it matches
                                   // kRowCondition, so the first Save inserts the row, and the
                                   // next one finds it and updates it.
                                   if (insert) row.setInteger("userId", 0);
                                   row.setInteger("deviceCount", s.deviceCount);
                                   row.setBool("isDefaultDevice", s.isDefaultDevice);
                                   row.setInteger("deviceId", s.deviceId);
                                   row.setString("deviceName", s.deviceName);
                                   row.setInteger("deviceType", s.deviceType);
                                   row.setInteger("deviceVolume", s.deviceVolume);
                                   row.setBool("isUseMME", s.isUseMME);
                                   row.setBool("isProcessAGC", s.isProcessAGC);
                                   row.setBool("isProcessEcho", s.isProcessEcho);
                                   row.setBool("isProcessNoise", s.isProcessNoise);
                               });
    } catch (const sql::Exception& e) {
        TAV_LOG("tav_microphoneInfo: %s", e.message().c_str());
        return false;
    }
}

}  // namespace tavstore
