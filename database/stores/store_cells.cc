// The row operations the stores share.
#include "database/stores/store_cells.h"

#include "common/log_helper.h"

namespace tavstore::cells {

bool TableExists(sql::Database& db, const char* table, const sql::Field* fields) {
    sql::Table t(db.handle(), table, fields);
    return t.exists();
}

int Run(sql::Database& db, const std::string& text, const sql::Values& values) {
    sql::RecordSet set(db.handle());
    if (!set.query(text, values)) throw sql::Exception(text + ": " + set.errorMessage());
    return set.changes();
}

std::string Placeholders(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += i ? ",?" : "?";
    return text;
}

bool WriteRow(sql::Table& table, const std::string& where, const sql::Values& values,
              const RowFill& fill) {
    if (!table.openFirst(where, "", values)) return false;
    if (sql::Record* row = table.getTopRecord()) {
        fill(*row, false);
        return table.updateRecord(row);
    }
    sql::Record fresh(table.fields());
    fill(fresh, true);
    return table.addRecord(&fresh);
}

bool ChangeFirstRow(sql::Database& db, const char* table, const sql::Field* fields,
                    const std::string& where, const sql::Values& values,
                    const std::function<void(sql::Record& row)>& change) {
    if (!db.isOpen()) return false;
    try {
        sql::Table t(db.handle(), table, fields);
        if (!t.openFirst(where, "", values) || t.recordCount() == 0) return false;
        sql::Record* row = t.getTopRecord();
        change(*row);
        return t.updateRecord(row);
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s: %s", table, e.message().c_str());
        return false;
    }
}

}  // namespace tavstore::cells
