#pragma once
// Helpers shared by the store operations of TavRunner: reading columns of a loaded row.
// Internal to tavurin/runner.
#include <cstdint>
#include <string>

#include "common/string_util.h"
#include "database/sql_record.h"

namespace runnerstore {

// True when the row lacks the column or its value is null.
inline bool IsNull(const sql::Record* row, const char* column) {
    const sql::Value* value = row ? row->getValue(column) : nullptr;
    return !value || value->isNull();
}

// The column's text as stored (UTF-8); "" when null.
inline std::string Text(const sql::Record* row, const char* column) {
    return IsNull(row, column) ? std::string() : row->getValue(column)->asString();
}

// The column's text converted to the system code page; "" when null.
inline std::string AnsiText(const sql::Record* row, const char* column) {
    return StringUtil::Utf8ToAnsi(Text(row, column));
}

// The column as an integer; 0 when null.
inline int64_t Integer(const sql::Record* row, const char* column) {
    return IsNull(row, column) ? 0 : row->getValue(column)->asInteger();
}

inline double Real(const sql::Record* row, const char* column) {
    return IsNull(row, column) ? 0.0 : row->getValue(column)->asDouble();
}

}  // namespace runnerstore
