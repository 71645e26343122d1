#pragma once
// The companion's database "examination.db": its seven table definitions, the opening that
// creates missing tables and adds the columns older files lack, and the companion's rule
// that a failing statement throws sql::Exception ("RecordSet::query: " + SQLite's text).
#include <string>

#include "database/sql.h"

namespace examprotect {

namespace examdb {
extern const sql::Field exam_system[];
extern const sql::Field exam_evaluate[];
extern const sql::Field exam_notevaluate[];
extern const sql::Field exam_found[];
extern const sql::Field exam_keyvalue[];
extern const sql::Field exam_evaluationscore[];
extern const sql::Field exam_evaluationlog[];
}  // namespace examdb

inline constexpr char kExamDatabaseFile[] = "examination.db";

// Opens `path` (UTF-8) and brings its tables up to date. Throws sql::Exception.
void OpenExamDatabase(sql::Database& db, const std::string& utf8Path);

// Throws sql::Exception "RecordSet::query: " + the table's error text when `ok` is false.
void CheckQuery(const sql::Table& table, bool ok);

// Runs one statement with bound values on its own record set (the rows a table holds stay
// valid); throws sql::Exception like CheckQuery on failure.
void ExecBound(const sql::Handle& handle, const std::string& statement, const sql::Values& values);

// "1" or "0" as the wrapper reads a bool column: a stored text "1" is true.
inline bool RecordBool(sql::Record* record, const char* column) {
    const sql::Value* v = record->getValue(column);
    return v && v->asBool();
}
inline int64_t RecordInt(sql::Record* record, const char* column) {
    const sql::Value* v = record->getValue(column);
    return v ? v->asInteger() : 0;
}
inline double RecordDouble(sql::Record* record, const char* column) {
    const sql::Value* v = record->getValue(column);
    return v ? v->asDouble() : 0;
}
inline std::string RecordString(sql::Record* record, const char* column) {
    const sql::Value* v = record->getValue(column);
    return v ? v->asString() : std::string();
}
inline bool RecordIsNull(sql::Record* record, const char* column) {
    const sql::Value* v = record->getValue(column);
    return !v || v->isNull();
}

}  // namespace examprotect
