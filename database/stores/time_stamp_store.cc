/*
 * Reads and writes single stamp columns in three tables chosen by name. Both methods first turn
 * the name into a table definition and stop quietly when the name is unknown or the table is
 * missing. They then split on tav_system, which has no user condition.
 */
#include "database/stores/time_stamp_store.h"

#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

const sql::Field* DefinitionOf(const std::string& table) {
    if (table == "tav_system") return tabledef::tav_system;
    if (table == "tav_user") return tabledef::tav_user;
    if (table == "tav_user_ext") return tabledef::tav_user_ext;
    return nullptr;
}

}  // namespace

std::string TimeStampStore::Stamp(const std::string& table, const std::string& column,
                                  int64_t userId) {
    const sql::Field* definition = DefinitionOf(table);
    if (!definition) return "";
    sql::Table stamps(db_.handle(), table, definition);
    if (!stamps.exists()) return "";
    const bool loaded =
        table == "tav_system" ? stamps.open() : stamps.open("userId == ?", sql::Values{userId});
    // A failed read, a missing row and an empty stamp all give "", so callers cannot tell them
    // apart.
    if (!loaded || stamps.recordCount() == 0) return "";
    return cells::Text(*stamps.getTopRecord(), column.c_str());
}

void TimeStampStore::SetStamp(const std::string& table, const std::string& column, int64_t userId,
                              const std::string& stamp) {
    const sql::Field* definition = DefinitionOf(table);
    if (!definition) return;
    sql::Table stamps(db_.handle(), table, definition);
    if (!stamps.exists()) return;
    if (table != "tav_system") {
        stamps.updateColumns({column}, "userId == ?", sql::Values{stamp, userId});
        return;
    }
    // On an empty table min(_ID) is null and matches nothing, so the update succeeds with 0
    // changes and a row is added. A failed update must not reach the insert, which could add a
    // second row.
    if (stamps.updateColumns({column}, "_ID == (select min(_ID) from tav_system)",
                             sql::Values{stamp}) &&
        stamps.changes() == 0) {
        sql::Record row(stamps.fields());
        row.setString(column, stamp);
        stamps.addRecord(&row);
    }
}

}  // namespace tavstore
