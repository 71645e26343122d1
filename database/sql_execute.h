#pragma once
// Internal: runs SQL text on a connection, binding values and handing rows to a sink.
// Only the wrapper's own .cc files include this header.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "database/sql_value.h"

namespace sql {

class Connection;

// Receives the rows of the statements that return rows.
class RowSink {
  public:
    virtual ~RowSink() = default;
    // Before the first row of each statement (its columns may differ from the previous one's).
    virtual void columns(sqlite3_stmt* stmt) = 0;
    virtual void row(sqlite3_stmt* stmt) = 0;
};

struct ExecResult {
    int code = 1;          // SQLite's result code; SQLITE_OK on success
    int extendedCode = 0;  // SQLite's extended code
    std::string error;     // SQLite's message, empty on success
    int64_t lastInsertRowId = 0;
    int changes = 0;  // rows changed by the last statement
    bool ok() const { return code == SQLITE_OK; }
};

// Runs every statement of `sql` in turn under the connection's lock. `params` (may be null)
// are bound to the placeholders of the statements in order and must match their number.
// With `cache`, a text that is one statement keeps its prepared statement for reuse.
// A null or closed connection gives SQLITE_MISUSE with an empty error text.
ExecResult Execute(const std::shared_ptr<Connection>& conn, const std::string& sql,
                   const Values* params, RowSink* sink, bool cache);

}  // namespace sql
