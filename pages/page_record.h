#pragma once
// Column readers of loaded table rows for the page classes: texts come back in the system
// code page like every text a page hands to its template; a column the record lacks reads as
// the empty text or 0.
#include <cstdint>
#include <string>

#include "common/string_util.h"
#include "database/sql.h"

namespace tavpages {

inline std::string TextOf(const sql::Record& r, const char* name) {
    const sql::Value* v = r.getValue(name);
    return v ? StringUtil::Utf8ToAnsi(v->asString()) : std::string();
}

inline int64_t Int64Of(const sql::Record& r, const char* name) {
    const sql::Value* v = r.getValue(name);
    return v ? v->asInteger() : 0;
}

// The low 32 bits of an integer column.
inline int32_t IntOf(const sql::Record& r, const char* name) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Int64Of(r, name))));
}

inline double DoubleOf(const sql::Record& r, const char* name) {
    const sql::Value* v = r.getValue(name);
    return v ? v->asDouble() : 0.0;
}

}  // namespace tavpages
