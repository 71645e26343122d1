#pragma once
// Reading and writing a test database as plain text rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/sql.h"

namespace tavtest {

// Rows of a statement, each column as text ("<null>" for SQL NULL); "<error> ..." on failure.
inline std::vector<std::vector<std::string>> Query(const sql::Database& db,
                                                   const std::string& sql) {
    sql::RecordSet set(db.handle());
    std::vector<std::vector<std::string>> rows;
    if (!set.query(sql)) return {{"<error> " + set.errorMessage()}};
    for (int i = 0; i < set.count(); ++i) {
        std::vector<std::string> row;
        const sql::Record* record = set.getRecord(i);
        for (int c = 0; c < record->valueCount(); ++c) {
            const sql::Value* v = record->getValueAt(c);
            row.push_back(v->isNull() ? "<null>" : v->asString());
        }
        rows.push_back(row);
    }
    return rows;
}

// The first column of the first row, "<none>" when there is none.
inline std::string QueryOne(const sql::Database& db, const std::string& sql) {
    auto rows = Query(db, sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

inline void Exec(const sql::Database& db, const std::string& sql) {
    sql::RecordSet set(db.handle());
    ASSERT_TRUE(set.query(sql)) << sql << ": " << set.errorMessage();
}

}  // namespace tavtest
