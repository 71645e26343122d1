/*
 * Turns points records and the single row of the daily awards' state into table rows and back,
 * through tables opened anew by each call. The state moves in a cycle: Info reads it together with
 * its row id, a changed copy goes back through ChangeInfo into the row of that id, and AddInfo
 * starts the cycle when Info found no row. Failure shows differently by method: AddRecord reports
 * a StoreError and answers false, while Info throws one.
 */
#include "database/stores/integral_store.h"

#include "common/log_helper.h"
#include "database/sql.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

// Leaves out _ID, by which ChangeInfo finds the row, and isDel, which AddInfo alone sets, so a
// change keeps the stored flag. Info must read each column written here: one it skipped would
// reach ChangeInfo with the struct's default and overwrite the stored value.
void WriteInfo(sql::Record& row, const IntegralInfo& info) {
    row.setString("loginGainTime", info.loginGainTime);
    row.setString("signInGainTime", info.signInGainTime);
    row.setString("highScoreGainTime", info.highScoreGainTime);
    row.setInteger("seriesHighScoreCount", info.seriesHighScoreCount);
    row.setString("seriesHighScoreTime", info.seriesHighScoreTime);
    row.setInteger("seriesNonZeroCount", info.seriesNonZeroCount);
    row.setString("seriesNonZeroTime", info.seriesNonZeroTime);
    row.setInteger("todayIntegralGained", info.todayIntegralGained);
}

}  // namespace

bool IntegralStore::AddRecord(const PointRecord& record) {
    if (!db_.isOpen()) return false;
    try {
        sql::Table records(db_.handle(), "tav_integalRecord", tabledef::tav_integalRecord);
        // A missing table ends here with false and no report; only a thrown StoreError is reported
        // below.
        if (!records.exists()) return false;
        sql::Record row(records.fields());
        row.setInteger("type", record.type);
        row.setInteger("objId", record.objId);
        row.setDouble("fraction", record.fraction);
        row.setDouble("integral", record.integral);
        row.setString("createTime", record.createTime);
        row.setString("remark", record.remark);
        row.setInteger("isUploaded", 0);
        row.setBool("isDel", false);
        row.setString("uuid", record.uuid);
        row.setString("tavAccessToken", record.tavAccessToken);
        row.setString("machineId", record.machineId);
        return records.addRecord(&row);
    } catch (const StoreError& e) {
        TAV_REPORT_ONCE("a points record is not stored: %s", e.message().c_str());
        return false;
    }
}

std::optional<IntegralInfo> IntegralStore::Info() {
    sql::Table info(db_.handle(), "tav_integralInfo", tabledef::tav_integralInfo);
    // A failed read must not look like an empty table, or a caller could answer it with AddInfo
    // and store a second state row.
    if (!info.openFirst("", "", sql::Values{}))
        throw StoreError("select from tav_integralInfo: " + info.errorMessage());
    const sql::Record* r = info.getTopRecord();
    if (!r) return std::nullopt;
    IntegralInfo out;
    out.id = cells::Integer(r, "_ID");
    out.loginGainTime = cells::Text(r, "loginGainTime");
    out.signInGainTime = cells::Text(r, "signInGainTime");
    out.highScoreGainTime = cells::Text(r, "highScoreGainTime");
    out.seriesHighScoreCount = cells::Integer(r, "seriesHighScoreCount");
    out.seriesHighScoreTime = cells::Text(r, "seriesHighScoreTime");
    out.seriesNonZeroCount = cells::Integer(r, "seriesNonZeroCount");
    out.seriesNonZeroTime = cells::Text(r, "seriesNonZeroTime");
    out.todayIntegralGained = cells::Integer(r, "todayIntegralGained");
    return out;
}

bool IntegralStore::AddInfo(const IntegralInfo& info) {
    sql::Table table(db_.handle(), "tav_integralInfo", tabledef::tav_integralInfo);
    sql::Record row(table.fields());
    WriteInfo(row, info);
    row.setBool("isDel", false);
    return table.addRecord(&row);
}

bool IntegralStore::ChangeInfo(const IntegralInfo& info) {
    return cells::ChangeFirstRow(db_, "tav_integralInfo", tabledef::tav_integralInfo, "_ID = ?",
                                 sql::Values{info.id},
                                 [&](sql::Record& row) { WriteInfo(row, info); });
}

}  // namespace tavstore
