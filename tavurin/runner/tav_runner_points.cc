// TavRunner: its points manager and the local integration values of practice items.
#include "common/string_util.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/tav_runner_store.h"

IntegralManager& TavRunner::Integrals() { return *integrals_; }

bool TavRunner::SaveIntegrationValue(int32_t actionType, int32_t relationId, int32_t level,
                                     double fraction) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table records(db.handle(), "tav_integrationvaluerecord",
                           tabledef::tav_integrationvaluerecord);
        if (!records.exists()) return false;
        sql::Record row(records.fields());
        row.setInteger("actionType", actionType);
        row.setInteger("relationId", relationId);
        row.setInteger("level", level);
        row.setDouble("fraction", fraction);
        row.setInteger("isUploaded", 0);
        row.setInteger("isDel", 0);
        return records.addRecord(&row);
    } catch (const sql::Exception&) {
        return false;
    }
}

double TavRunner::GetPendingIntegrationValue(int32_t actionType, int32_t relationId) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return 0.0;
    double sum = 0.0;
    try {
        sql::Table records(db.handle(), "tav_integrationvaluerecord",
                           tabledef::tav_integrationvaluerecord);
        if (!records.exists() ||
            !records.open("isUploaded == 0 AND isDel == 0 AND actionType == ? AND relationId == ?",
                          sql::Values{actionType, relationId})) {
            return 0.0;
        }
        for (int i = 0; i < records.recordCount(); ++i) {
            const int64_t level = runnerstore::Integer(records.getRecord(i), "level");
            sum += level == 1 ? 0.5 : (level == 2 ? 1.0 : 0.0);
        }
    } catch (const sql::Exception&) {
        return 0.0;
    }
    return sum;
}

double TavRunner::GetIntegrationValue(int32_t actionType, int32_t relationId) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return 0.0;
    double value = 0.0;
    try {
        sql::Table values(db.handle(), "tav_integrationvalue", tabledef::tav_integrationvalue);
        if (values.exists() &&
            values.open("isDel == 0 AND actionType == ? AND relationId == ?",
                        sql::Values{actionType, relationId}) &&
            values.recordCount() > 0) {
            value = runnerstore::Real(values.getTopRecord(), "actionValue");
        }
    } catch (const sql::Exception&) {
        return 0.0;
    }
    return value + GetPendingIntegrationValue(actionType, relationId);
}
