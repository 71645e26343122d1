#pragma once
// Helpers of the stores: one transaction around a store operation, the write of one row found
// by a bound condition (updated when present, inserted otherwise) and the reading of columns of
// a loaded row. Internal to database/stores.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/sql.h"

namespace tavstore {

// Runs `work` in one transaction on the open database. True when `work` returned true and the
// commit succeeded; false (everything rolled back) when the database is closed, the
// transaction cannot begin, `work` returns false or throws, or the commit fails.
bool InTransaction(sql::Database& db, const std::function<bool()>& work);

// Fills one row; `insert` tells a new row from a stored one.
using RowFill = std::function<void(sql::Record& row, bool insert)>;

// Writes the first row of `table` matching `where` (with `values` bound) after `fill`, or
// inserts a new row filled by it. False when the look-up or the write fails.
bool WriteRow(sql::Table& table, const std::string& where, const sql::Values& values,
              const RowFill& fill);

// Changes the first row of the table matching `where` and writes it back; false when the
// database is closed, no row matches or a statement fails.
bool ChangeFirstRow(sql::Database& db, const char* table, const sql::Field* fields,
                    const std::string& where, const sql::Values& values,
                    const std::function<void(sql::Record& row)>& change);

// The rows of the table matching `where` (every row for ""), in `order`, each made by `make`;
// none when the database is closed or a statement fails.
template <typename Row, typename Make>
std::vector<Row> SelectRows(sql::Database& db, const char* table, const sql::Field* fields,
                            const std::string& where, const std::string& order,
                            const sql::Values& values, Make make) {
    std::vector<Row> rows;
    if (!db.isOpen()) return rows;
    try {
        sql::Table t(db.handle(), table, fields);
        if (!t.open(where, order, values)) return rows;
        for (int i = 0; i < t.recordCount(); ++i) rows.push_back(make(*t.getRecord(i)));
    } catch (const sql::Exception&) {
        rows.clear();
    }
    return rows;
}

// The first of the rows, if any.
template <typename Row>
std::optional<Row> FirstOf(std::vector<Row> rows) {
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// The columns of a loaded row: "" / 0 / false when the row lacks the column or it is null.
std::string TextOf(const sql::Record& row, const char* column);
int64_t IntegerOf(const sql::Record& row, const char* column);
double RealOf(const sql::Record& row, const char* column);
bool BoolOf(const sql::Record& row, const char* column);

// "?,?,?" for n values.
std::string Placeholders(size_t n);

}  // namespace tavstore
