#pragma once
// Helpers of the stores: one transaction around a store operation, the write of one row found
// by a bound condition (updated when present, inserted otherwise) and the reading of columns of
// a loaded row. Internal to database/stores.
#include <cstdint>
#include <functional>
#include <string>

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

// The columns of a loaded row: "" / 0 / false when the row lacks the column or it is null.
std::string TextOf(const sql::Record& row, const char* column);
int64_t IntegerOf(const sql::Record& row, const char* column);
double RealOf(const sql::Record& row, const char* column);
bool BoolOf(const sql::Record& row, const char* column);

// "?,?,?" for n values.
std::string Placeholders(size_t n);

}  // namespace tavstore
