#pragma once
// Internal: the wrapper's log line for a statement that SQLite refused. Only the operation,
// the table name and SQLite's message are written, never values, which may be private.
#include <string>

namespace sql {

void LogFailure(const std::string& operation, const std::string& table, const std::string& error);

}  // namespace sql
