#pragma once
// sql::Table, the program's handle on one table or view of an open database: made on the
// stack for an operation or a few, from the connection, the table name and its definition
// array. Used by the thread that made it; several tables may work on one connection at once.
//
// Statements are SQL text as written below. Where and order texts are put in unchanged, so
// they must be constants; a value from outside goes into a "?" placeholder of the binding
// forms (open/deleteRecords/query with sql::Values). Inserts and updates always bind values.
#include <cstdint>
#include <string>
#include <vector>

#include "database/sql_record.h"

namespace sql {

struct ExecResult;
struct CachedStatement;

class Table {
  public:
    Table(Handle handle, std::string name, const Field* definition);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    std::string name() const { return name_; }
    // The table's columns; new records are made over them.
    const FieldSet* fields() const { return recordSet_.fields(); }

    // True when the table exists or was created from the definition.
    bool create();
    // Runs the caller's text; the rows become the loaded rows.
    bool query(const std::string& sql);
    bool query(const std::string& sql, const Values& values);
    // "select * from <name>[ where W][ order by O]"; the rows become the loaded rows.
    bool open();
    bool open(const std::string& where);
    bool open(const std::string& where, const std::string& order);
    bool open(const std::string& where, const Values& values);
    bool open(const std::string& where, const std::string& order, const Values& values);
    // open(W, O) that loads at most the first `limit` rows, those open would load first: the
    // select statement with " limit N". For a look-up that needs one row (or to tell one from
    // several) without loading every row that matches.
    bool openFirst(const std::string& where, const std::string& order, const Values& values,
                   int limit = 1);
    // How many rows open(W) would load, counted by SQLite ("select count(*) from <name>[ where
    // W]", `values` bound), without loading them; with a `limit` of 0 or more the count stops
    // there (1: whether any row matches). -1 when SQLite refuses the statement (errorMessage()
    // says why). The loaded rows stay.
    int64_t countRecords(const std::string& where, const Values& values, int64_t limit = -1);
    // "delete from <name>"; the loaded rows go too.
    bool truncate();
    // "delete from <name>[ where W]"; the loaded rows stay.
    bool deleteRecords(const std::string& where);
    bool deleteRecords(const std::string& where, const Values& values);

    int recordCount() const { return recordSet_.count(); }
    // A loaded row, valid until the next open, query, create, truncate or the table's end.
    Record* getRecord(int position) { return recordSet_.getRecord(position); }
    Record* getTopRecord() { return getRecord(0); }

    // Inserts the record's values (none gives false). lastInsertId() then gives the new _ID.
    bool addRecord(Record* record);
    // Writes every non-key column of the record to the row with its _ID. Refused (false,
    // nothing run) for a record without a key value or a table without a key column, and
    // false when no row has that _ID.
    bool updateRecord(Record* record);
    int64_t lastInsertId() const { return lastInsertId_; }
    // "update <name> set c1=?, c2=? where W": writes only the named columns of the matching
    // rows, so writers of other columns of the same row keep their values. `values` holds the
    // new values in column order, then those of W's placeholders. Refused (false, nothing run)
    // for no column or a column the table's definition lacks. changes() gives the rows written.
    bool updateColumns(const std::vector<std::string>& columns, const std::string& where,
                       const Values& values);
    int changes() const { return lastChanges_; }

    // Whether a table of this name exists, the name compared without letter case as SQLite
    // itself resolves names.
    bool exists();
    // Whether the stored table has a column of this name (PRAGMA table_info).
    bool columnExists(const std::string& column);
    // "ALTER TABLE '<name>' ADD <definition>".
    bool addColumn(const Field& field);

    // The table's name is the view's name.
    bool createView(const std::string& select);
    bool dropView();
    // Drop then create, as one step; false (and nothing created) when the drop fails.
    bool recreateView(const std::string& select);
    bool viewExists();
    bool viewHasColumn(const std::string& column);

    // SQLite's message of the last operation that failed through this table ("" after success).
    std::string errorMessage() const { return error_; }

    // The statement texts the operations run.
    std::string createStatement() const;
    std::string selectStatement(const std::string& where, const std::string& order) const;
    std::string deleteStatement(const std::string& where) const;
    std::string addColumnStatement(const Field& field) const;
    std::string createViewStatement(const std::string& select) const;
    std::string dropViewStatement() const;

  private:
    // Runs through the table's own record set (its rows become the loaded rows).
    bool runOwn(const std::string& sql, const Values* values, bool cache);
    // Runs a statement that returns no rows (the loaded rows stay); a failure is logged.
    bool runWrite(const std::string& sql, const Values* values, bool cache, const char* operation);
    // Keeps the outcome of a statement that returns no rows; a failure is logged.
    bool finishWrite(const ExecResult& result, const char* operation);
    // A count query through a temporary record set: true when it succeeded with a count > 0.
    bool countAboveZero(const std::string& sql, const Values& values);

    Handle handle_;
    std::string name_;
    RecordSet recordSet_;
    std::string error_;
    int64_t lastInsertId_ = 0;
    int lastChanges_ = 0;
    std::string insertSql_;                       // the insert text of records made over fields()
    CachedStatement* insertStatement_ = nullptr;  // where the connection keeps it prepared
};

}  // namespace sql
