// Helpers of the stores.
#include "database/stores/keyed_rows.h"

#include <stdexcept>

namespace tavstore {

// Each return before tryCommit leaves the transaction uncommitted, and its end of scope rolls the
// work back. Exceptions from `work`, such as std::bad_alloc, become false as well.
bool InTransaction(sql::Database& db, const std::function<bool()>& work) {
    if (!db.isOpen()) return false;
    try {
        sql::Transaction transaction(db);
        if (!work()) return false;
        return transaction.tryCommit();
    } catch (const sql::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// A failed look-up must not go on to the insert, which could add a second row for the same key.
// When several rows match, only the first is changed.
bool WriteRow(sql::Table& table, const std::string& where, const sql::Values& values,
              const RowFill& fill) {
    if (!table.open(where, values)) return false;
    if (sql::Record* row = table.getTopRecord()) {
        fill(*row, false);
        return table.updateRecord(row);
    }
    // `fill` must also set the key columns when its flag is true, as `where` puts nothing into the
    // new row.
    sql::Record fresh(table.fields());
    fill(fresh, true);
    return table.addRecord(&fresh);
}

// Never inserts: no match is a failure here, unlike in WriteRow.
bool ChangeFirstRow(sql::Database& db, const char* table, const sql::Field* fields,
                    const std::string& where, const sql::Values& values,
                    const std::function<void(sql::Record& row)>& change) {
    if (!db.isOpen()) return false;
    try {
        sql::Table t(db.handle(), table, fields);
        if (!t.open(where, values) || t.recordCount() == 0) return false;
        sql::Record* row = t.getTopRecord();
        change(*row);
        return t.updateRecord(row);
    } catch (const sql::Exception&) {
        return false;
    }
}

// Like the three readers below, it tests the pointer first, for a column the row lacks, and then
// for null.
std::string TextOf(const sql::Record& row, const char* column) {
    const sql::Value* value = row.getValue(column);
    return value && !value->isNull() ? value->asString() : std::string();
}

int64_t IntegerOf(const sql::Record& row, const char* column) {
    const sql::Value* value = row.getValue(column);
    return value && !value->isNull() ? value->asInteger() : 0;
}

double RealOf(const sql::Record& row, const char* column) {
    const sql::Value* value = row.getValue(column);
    return value && !value->isNull() ? value->asDouble() : 0.0;
}

bool BoolOf(const sql::Record& row, const char* column) {
    const sql::Value* value = row.getValue(column);
    return value && !value->isNull() && value->asBool();
}

// Gives "" for 0, "?" for 1 and "?,?" for 2; the caller must bind exactly n values.
std::string Placeholders(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += i ? ",?" : "?";
    return text;
}

}  // namespace tavstore
