#pragma once
// Internal to the stores: the cells of a loaded row as plain values, and the row operations
// the stores share (a select made into rows, the change of a first matching row, the write of
// one row found by a bound condition). A missing row, a column the row lacks or a null cell
// reads as "" / 0 / false.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/sql.h"
#include "database/stores/store_transaction.h"

namespace tavstore::cells {

inline const sql::Value* Cell(const sql::Record& r, const char* column) {
    const sql::Value* v = r.getValue(column);
    return v && !v->isNull() ? v : nullptr;
}
inline const sql::Value* Cell(const sql::Record* r, const char* column) {
    return r ? Cell(*r, column) : nullptr;
}

// True when the row lacks the column or its value is null.
inline bool IsNull(const sql::Record* r, const char* column) { return !Cell(r, column); }
inline bool IsNull(const sql::Record& r, const char* column) { return !Cell(r, column); }

// The column's text as stored (UTF-8).
inline std::string Text(const sql::Record& r, const char* column) {
    const sql::Value* v = Cell(r, column);
    return v ? v->asString() : std::string();
}
inline std::string Text(const sql::Record* r, const char* column) {
    return r ? Text(*r, column) : std::string();
}

// The column's text or number, nothing when null.
inline std::optional<std::string> OptionalText(const sql::Record& r, const char* column) {
    const sql::Value* v = Cell(r, column);
    if (!v) return std::nullopt;
    return v->asString();
}
inline std::optional<std::string> OptionalText(const sql::Record* r, const char* column) {
    return r ? OptionalText(*r, column) : std::nullopt;
}
inline std::optional<int64_t> OptionalInteger(const sql::Record& r, const char* column) {
    const sql::Value* v = Cell(r, column);
    if (!v) return std::nullopt;
    return v->asInteger();
}

inline int64_t Integer(const sql::Record& r, const char* column) {
    const sql::Value* v = Cell(r, column);
    return v ? v->asInteger() : 0;
}
inline int64_t Integer(const sql::Record* r, const char* column) {
    return r ? Integer(*r, column) : 0;
}

inline double Real(const sql::Record& r, const char* column) {
    const sql::Value* v = Cell(r, column);
    return v ? v->asDouble() : 0;
}
inline double Real(const sql::Record* r, const char* column) { return r ? Real(*r, column) : 0; }

inline bool Flag(const sql::Record& r, const char* column) {
    const sql::Value* v = Cell(r, column);
    return v && v->asBool();
}
inline bool Flag(const sql::Record* r, const char* column) { return r && Flag(*r, column); }

// Whether a table of this name exists in the database.
bool TableExists(sql::Database& db, const char* table, const sql::Field* fields);

// Runs one statement that returns no rows, with `values` bound; returns the rows it changed.
// Throws sql::Exception ("<statement>: " + SQLite's text) when it fails.
int Run(sql::Database& db, const std::string& text, const sql::Values& values = {});

// The rows of one select over a table of this definition, each made by `read`. Throws
// sql::Exception ("select from <table>: " + SQLite's text) when it fails.
template <typename Row, typename Read>
std::vector<Row> Query(sql::Database& db, const char* table, const sql::Field* fields,
                       const std::string& text, const sql::Values& values, Read read) {
    sql::RecordSet set(db.handle(), fields);
    if (!set.query(text, values))
        throw sql::Exception(std::string("select from ") + table + ": " + set.errorMessage());
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(set.count()));
    for (int i = 0; i < set.count(); ++i) rows.push_back(read(*set.getRecord(i)));
    return rows;
}

// "?,?,?" for n values.
std::string Placeholders(size_t n);

// Fills one row; `insert` tells a new row from a stored one.
using RowFill = std::function<void(sql::Record& row, bool insert)>;

// Writes the first row of `table` matching `where` (with `values` bound) after `fill`, or
// inserts a new row filled by it. False when the look-up or the write fails. Only that row is
// loaded.
bool WriteRow(sql::Table& table, const std::string& where, const sql::Values& values,
              const RowFill& fill);

// Changes the first row of the table matching `where` and writes it back (only that row is
// loaded); false when the database is closed, no row matches or a statement fails.
bool ChangeFirstRow(sql::Database& db, const char* table, const sql::Field* fields,
                    const std::string& where, const sql::Values& values,
                    const std::function<void(sql::Record& row)>& change);

// The `limit` of a select that reads every row it matches.
constexpr int kEveryRow = -1;

// The rows of the table matching `where` (every row for ""), in `order`, each made by `make`,
// at most `limit` of them (the first ones) unless it is kEveryRow; nothing when the database is
// closed or a statement fails, so that an unreadable table is not taken for one without rows.
template <typename Row, typename Make>
std::optional<std::vector<Row>> TrySelectRows(sql::Database& db, const char* table,
                                              const sql::Field* fields, const std::string& where,
                                              const std::string& order, const sql::Values& values,
                                              Make make, int limit = kEveryRow) {
    if (!db.isOpen()) return std::nullopt;
    try {
        sql::Table t(db.handle(), table, fields);
        const bool read = limit == kEveryRow ? t.open(where, order, values)
                                             : t.openFirst(where, order, values, limit);
        if (!read) return std::nullopt;
        std::vector<Row> rows;
        rows.reserve(static_cast<size_t>(t.recordCount()));
        for (int i = 0; i < t.recordCount(); ++i) rows.push_back(make(*t.getRecord(i)));
        return rows;
    } catch (const sql::Exception&) {
        LogCaughtFailure(table);
        return std::nullopt;
    }
}

// The same rows; none when the database is closed or a statement fails.
template <typename Row, typename Make>
std::vector<Row> SelectRows(sql::Database& db, const char* table, const sql::Field* fields,
                            const std::string& where, const std::string& order,
                            const sql::Values& values, Make make, int limit = kEveryRow) {
    return TrySelectRows<Row>(db, table, fields, where, order, values, make, limit)
        .value_or(std::vector<Row>{});
}

// The first of those rows, the only one read; none when none matches, the database is closed
// or a statement fails.
template <typename Row, typename Make>
std::optional<Row> SelectFirst(sql::Database& db, const char* table, const sql::Field* fields,
                               const std::string& where, const std::string& order,
                               const sql::Values& values, Make make) {
    std::vector<Row> rows = SelectRows<Row>(db, table, fields, where, order, values, make, 1);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// Puts the first of the rows read into `*first` (nothing there when none was read); false when
// they could not be read.
template <typename Row>
bool ReadFirst(std::optional<std::vector<Row>> rows, std::optional<Row>* first) {
    first->reset();
    if (!rows) return false;
    if (!rows->empty()) *first = std::move(rows->front());
    return true;
}

// The first of the rows, if any.
template <typename Row>
std::optional<Row> FirstOf(std::vector<Row> rows) {
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

}  // namespace tavstore::cells
