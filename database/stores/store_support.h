#pragma once
// Internal to the stores: reading the columns of a loaded row as plain values, and running a
// group of writes as one transaction.
#include <cstdint>
#include <optional>
#include <string>

#include "database/sql_database.h"
#include "database/sql_record.h"

namespace tavstore::rows {

// True when the row lacks the column or its value is null.
inline bool IsNull(const sql::Record* row, const char* column) {
    const sql::Value* value = row ? row->getValue(column) : nullptr;
    return !value || value->isNull();
}

// The column's text as stored (UTF-8); "" when null.
inline std::string Text(const sql::Record* row, const char* column) {
    return IsNull(row, column) ? std::string() : row->getValue(column)->asString();
}

// The column's text, nothing when null.
inline std::optional<std::string> OptionalText(const sql::Record* row, const char* column) {
    if (IsNull(row, column)) return std::nullopt;
    return row->getValue(column)->asString();
}

// The column as an integer; 0 when null.
inline int64_t Integer(const sql::Record* row, const char* column) {
    return IsNull(row, column) ? 0 : row->getValue(column)->asInteger();
}

inline double Real(const sql::Record* row, const char* column) {
    return IsNull(row, column) ? 0.0 : row->getValue(column)->asDouble();
}

inline bool Boolean(const sql::Record* row, const char* column) {
    return !IsNull(row, column) && row->getValue(column)->asBool();
}

}  // namespace tavstore::rows

namespace tavstore {

// Runs `write` in one transaction; false when the database is closed, the transaction cannot
// begin or commit, `write` gives false or a database error occurs (nothing kept).
template <typename Write>
bool RunInTransaction(sql::Database& db, Write&& write) {
    if (!db.isOpen()) return false;
    try {
        sql::Transaction transaction(db);
        if (!write()) return false;
        return transaction.tryCommit();
    } catch (const sql::Exception&) {
        return false;
    }
}

}  // namespace tavstore
