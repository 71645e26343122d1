#pragma once
// Internal to the stores: the cells of a loaded row as plain values. A column the row lacks
// or a null cell reads as "" or 0.
#include <cstdint>
#include <string>

#include "database/sql_record.h"

namespace tavstore::cells {

inline const sql::Value* Cell(const sql::Record& r, const char* column) {
    const sql::Value* v = r.getValue(column);
    return v && !v->isNull() ? v : nullptr;
}
inline std::string Text(const sql::Record& r, const char* column) {
    const sql::Value* v = Cell(r, column);
    return v ? v->asString() : std::string();
}
inline int64_t Integer(const sql::Record& r, const char* column) {
    const sql::Value* v = Cell(r, column);
    return v ? v->asInteger() : 0;
}
inline double Real(const sql::Record& r, const char* column) {
    const sql::Value* v = Cell(r, column);
    return v ? v->asDouble() : 0;
}
inline bool Flag(const sql::Record& r, const char* column) {
    const sql::Value* v = Cell(r, column);
    return v && v->asBool();
}

}  // namespace tavstore::cells
