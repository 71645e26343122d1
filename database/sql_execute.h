#pragma once
// Internal: runs SQL text on a connection, binding values and handing rows to a sink.
// Only the wrapper's own .cc files include this header.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "database/sql_value.h"

namespace sql {

class Connection;
struct CachedStatement;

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

// The values bound to the placeholders of the statements of one text, in order.
class Binder {
  public:
    virtual ~Binder() = default;
    virtual size_t count() const = 0;
    // Binds the value at `position` to the placeholder `index` (counted from 1). Null values
    // need no call: every placeholder is null before the first is bound.
    virtual int bind(sqlite3_stmt* stmt, int index, size_t position) const = 0;
    // Binds the `count` values from `first` on to the placeholders 1 to count, stopping at the
    // first failure. Without `held` every placeholder is null before. With it, the statement
    // may still hold values of its last run at the placeholders whose bits are set in *held
    // (bit i for placeholder i + 1, all bits for "any"): a null value must then be bound as
    // null there, and *held becomes the placeholders that hold a value afterwards, so that the
    // statement can go back to the cache without clearing every binding.
    virtual int bindAll(sqlite3_stmt* stmt, size_t first, size_t count, uint64_t* held) const {
        if (held != nullptr) {
            if (*held != 0) sqlite3_clear_bindings(stmt);
            *held = ~uint64_t{0};
        }
        int rc = SQLITE_OK;
        for (size_t i = 0; i < count && rc == SQLITE_OK; ++i)
            rc = bind(stmt, static_cast<int>(i + 1), first + i);
        return rc;
    }
};

// A number that is not finite (infinite, or not a number) is never stored: a score worked out
// past the largest double would reach the pupil's results as "-Inf". Its binding fails with
// this code, and the statement with the message.
inline constexpr int kNotFiniteCode = SQLITE_MISMATCH;
inline constexpr char kNotFiniteMessage[] = "a number that is not finite cannot be stored";
inline int BindReal(sqlite3_stmt* stmt, int index, double x) {
    return std::isfinite(x) ? sqlite3_bind_double(stmt, index, x) : kNotFiniteCode;
}

// Binds one parameter (nothing to do for a null).
int BindParam(sqlite3_stmt* stmt, int index, const Param& param);
// Binds what Param::referTo would give for the value, without making the Param.
int BindValue(sqlite3_stmt* stmt, int index, const Value& value, FieldType columnType);

// Runs every statement of `sql` in turn under the connection's lock. The values of `params`
// are bound to the placeholders of the statements in order and must match their number.
// With `cache`, a text that is one statement keeps its prepared statement for reuse; a caller
// that runs the same text on the same connection again and again may pass `hint`, which
// remembers where the prepared statement is kept (Connection::take).
// A null or closed connection gives SQLITE_MISUSE with an empty error text.
ExecResult ExecuteBound(const std::shared_ptr<Connection>& conn, const std::string& sql,
                        const Binder& params, RowSink* sink, bool cache,
                        CachedStatement** hint = nullptr);
// The same with a list of values (may be null for none).
ExecResult Execute(const std::shared_ptr<Connection>& conn, const std::string& sql,
                   const Values* params, RowSink* sink, bool cache);

}  // namespace sql
