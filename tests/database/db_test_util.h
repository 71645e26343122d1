#pragma once
// Helpers of the database tests: reading any statement's rows as texts, the stored schema of a
// table, and recording the statements a connection runs.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/sql.h"

namespace dbtest {

using Rows = std::vector<std::vector<std::string>>;

// Every row of `sql` with every column as text ("<null>" for SQL NULL), by position.
inline Rows Query(const sql::Database& db, const std::string& sql) {
    sql::RecordSet set(db.handle());
    Rows rows;
    if (!set.query(sql)) {
        rows.push_back({"<error> " + set.errorMessage()});
        return rows;
    }
    for (int i = 0; i < set.count(); ++i) {
        std::vector<std::string> row;
        sql::Record* record = set.getRecord(i);
        for (int c = 0; c < record->valueCount(); ++c) {
            const sql::Value* v = record->getValueAt(c);
            row.push_back(v->isNull() ? "<null>" : v->asString());
        }
        rows.push_back(row);
    }
    return rows;
}

inline std::string QueryOne(const sql::Database& db, const std::string& sql) {
    Rows rows = Query(db, sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

// "name TYPE[ NOT NULL][ PK]" of each stored column, in stored order, joined by ", ".
inline std::string StoredColumns(const sql::Database& db, const std::string& table) {
    std::string text;
    for (const auto& row : Query(db, "PRAGMA table_info('" + table + "')")) {
        if (row.size() < 6) return row.empty() ? "" : row[0];
        if (!text.empty()) text += ", ";
        text += row[1] + " " + row[2];
        if (row[5] != "0") text += " PRIMARY KEY";
        if (row[3] != "0") text += " NOT NULL";
    }
    return text;
}

// The names of the tables (or views) stored in the file, sorted.
inline std::vector<std::string> StoredNames(const sql::Database& db, const std::string& type) {
    std::vector<std::string> names;
    for (const auto& row :
         Query(db, "select name from sqlite_master where type = '" + type + "' order by name"))
        names.push_back(row[0]);
    return names;
}

// Collects the statements a database runs from now on.
class StatementLog {
  public:
    explicit StatementLog(sql::Database& db) : state_(std::make_shared<State>()) {
        auto state = state_;
        db.setTrace([state](const std::string& sql) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->statements.push_back(sql);
        });
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        std::vector<std::string> out;
        out.swap(state_->statements);
        return out;
    }

  private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> statements;
    };
    std::shared_ptr<State> state_;
};

}  // namespace dbtest
