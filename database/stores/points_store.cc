// PointsStore: the server's point totals and the points earned here.
#include "database/stores/points_store.h"

#include "common/log_helper.h"
#include "database/sql.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

// Tells two kinds of failure apart by using separate try blocks: an exception while the
// transaction starts gives NotStored, one from a later statement gives Failed.
PointsStore::SaveResult PointsStore::SaveServerPoints(const std::vector<ServerPoints>& totals) {
    if (!db_.isOpen()) return SaveResult::NotStored;
    // Held in an optional outside both blocks, so that it can be made in the first and is still
    // alive in the second.
    std::optional<sql::Transaction> transaction;
    try {
        transaction.emplace(db_);
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return SaveResult::NotStored;
    }
    try {
        sql::Table table(db_.handle(), "tav_integrationvalue", tabledef::tav_integrationvalue);
        for (const ServerPoints& p : totals) {
            const bool written = cells::WriteRow(table, "actionType == ? and relationId == ?",
                                                 sql::Values{p.actionType, p.relationId},
                                                 [&](sql::Record& row, bool insert) {
                                                     // A new row starts as not deleted, which ServerTotal
                                                     // requires. An existing row gets only a new
                                                     // actionValue and keeps its isDel mark.
                                                     if (insert) {
                                                         row.setInteger("actionType", p.actionType);
                                                         row.setInteger("relationId", p.relationId);
                                                         row.setInteger("isDel", 0);
                                                     }
                                                     row.setDouble("actionValue", p.value);
                                                 });
            // Leaving without tryCommit also gives up the totals written earlier in this loop.
            if (!written) return SaveResult::NotStored;
        }
        return transaction->tryCommit() ? SaveResult::Stored : SaveResult::NotStored;
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return SaveResult::Failed;
    }
}

// A stored total of 0 comes back as a value; nullopt means that no matching row could be read, so
// the caller can tell the two apart.
std::optional<double> PointsStore::ServerTotal(int64_t actionType, int64_t relationId) {
    if (!db_.isOpen()) return std::nullopt;
    try {
        sql::Table values(db_.handle(), "tav_integrationvalue", tabledef::tav_integrationvalue);
        if (!values.exists() ||
            !values.openFirst("isDel == 0 AND actionType == ? AND relationId == ?", "",
                              sql::Values{actionType, relationId}) ||
            values.recordCount() == 0)
            return std::nullopt;
        return cells::Real(*values.getTopRecord(), "actionValue");
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return std::nullopt;
    }
}

// Adds a row on each call and merges nothing: two calls for the same item leave two records, and
// PendingPoints adds up both.
bool PointsStore::AddPendingPoints(int64_t actionType, int64_t relationId, int64_t level,
                                   double fraction) {
    if (!db_.isOpen()) return false;
    try {
        sql::Table records(db_.handle(), "tav_integrationvaluerecord",
                           tabledef::tav_integrationvaluerecord);
        if (!records.exists()) return false;
        sql::Record row(records.fields());
        row.setInteger("actionType", actionType);
        row.setInteger("relationId", relationId);
        row.setInteger("level", level);
        row.setDouble("fraction", fraction);
        // Both marks must be 0 for PendingPoints to count the row. They also keep it through
        // ResetStore::ClearUserRecords, which deletes from this table only rows with isUploaded or
        // isDel equal to 1.
        row.setInteger("isUploaded", 0);
        row.setInteger("isDel", 0);
        return records.addRecord(&row);
    } catch (const sql::Exception& e) {
        TAV_REPORT_ONCE("points earned are not stored: %s", e.message().c_str());
        return false;
    }
}

// Works the sum out from the level of each matching row; the stored fraction is not read. Once a
// record is marked uploaded or deleted, it no longer counts.
double PointsStore::PendingPoints(int64_t actionType, int64_t relationId) {
    if (!db_.isOpen()) return 0.0;
    try {
        sql::Table records(db_.handle(), "tav_integrationvaluerecord",
                           tabledef::tav_integrationvaluerecord);
        if (!records.exists() ||
            !records.open("isUploaded == 0 AND isDel == 0 AND actionType == ? AND relationId == ?",
                          sql::Values{actionType, relationId}))
            return 0.0;
        double sum = 0.0;
        for (int i = 0; i < records.recordCount(); ++i) {
            const int64_t level = cells::Integer(*records.getRecord(i), "level");
            // Levels 1, 2, 2 and 3 give 0.5 + 1.0 + 1.0 + 0.0 = 2.5. A level other than 1 or 2
            // adds nothing, and halves are exact in a double, so the sum gathers no rounding
            // error.
            sum += level == 1 ? 0.5 : (level == 2 ? 1.0 : 0.0);
        }
        return sum;
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return 0.0;
    }
}

}  // namespace tavstore
