/*
 * Writes one log line for a refused statement, leaving out the table part when the table name is
 * empty.
 */
#include "database/sql_log.h"

#include "common/log_helper.h"

namespace sql {

void LogFailure(const std::string& operation, const std::string& table, const std::string& error) {
    if (table.empty())
        TAV_LOG("sql %s failed: %s", operation.c_str(), error.c_str());
    else
        TAV_LOG("sql %s on %s failed: %s", operation.c_str(), table.c_str(), error.c_str());
}

}  // namespace sql
