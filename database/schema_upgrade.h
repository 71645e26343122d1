#pragma once
// Creating and upgrading the local databases from the shared definitions: each table that is
// missing is created; a table written by an earlier release receives the columns it lacks
// (appended at its end, without NOT NULL); a view that is missing or lacks a column is
// created again. The state of a file is learnt from its tables and columns alone: no schema
// version is stored.
//
// Each function runs on an open database in one transaction, so an upgrade that is cut short
// leaves the file as it was. Failed statements are logged and counted; the rest still runs.
#include <span>
#include <string>

#include "database/sql_database.h"
#include "database/sql_field.h"
#include "database/table_definitions.h"

namespace tabledef {

// One step of an upgrade: a table (with the columns to add when it exists) or a view (with
// its select text and the columns that must be in it).
struct SchemaStep {
    const char* name;
    const sql::Field* fields;
    std::span<const AddedColumn> added;
    const char* viewSelect = nullptr;  // set for a view
    std::span<const char* const> viewColumns = {};
};

struct SchemaReport {
    int tablesCreated = 0;
    int columnsAdded = 0;
    int viewsCreated = 0;      // created or created again
    int failures = 0;          // statements SQLite refused
    std::string firstFailure;  // "<what> <table>: " + SQLite's text of the first of them
    bool ok() const { return failures == 0; }
};

// The steps of sys.db, of the per-user database and of setting.db: the file's entries of
// TableDefinitions(), in their order.
std::span<const SchemaStep> SystemSchema();
std::span<const SchemaStep> UserSchema();
std::span<const SchemaStep> SettingSchema();

// Runs the steps on an open connection (a closed one counts as one failure).
SchemaReport ApplySchema(const sql::Handle& handle, std::span<const SchemaStep> steps);
inline SchemaReport ApplySchema(sql::Database& db, std::span<const SchemaStep> steps) {
    return ApplySchema(db.handle(), steps);
}

// Opens the file (UTF-8 path) and runs the steps on the new connection before the database
// counts as open, so no other thread ever sees a half-created file. Statements that fail are
// logged and the file still opens; a file that cannot be opened is logged and leaves the
// database closed (false), so that the next call tries again.
bool OpenWithSchema(sql::Database& db, const std::string& utf8Path,
                    std::span<const SchemaStep> steps);

inline SchemaReport UpgradeSystemDatabase(sql::Database& db) {
    return ApplySchema(db, SystemSchema());
}
inline SchemaReport UpgradeUserDatabase(sql::Database& db) { return ApplySchema(db, UserSchema()); }
inline SchemaReport CreateSettingTables(sql::Database& db) {
    return ApplySchema(db, SettingSchema());
}

}  // namespace tabledef
