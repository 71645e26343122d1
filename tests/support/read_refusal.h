#pragma once
// ReadRefusal: while it lives, every statement that reads a column of one table fails to
// prepare on the database's connection (SQLite's authorizer answers SQLITE_DENY), while
// statements that only write the table, as an insert of values does, go through. Tests use it
// to tell a store's "unreadable" from its "no row".
#include <sqlite3.h>

#include <string>
#include <utility>

#include "database/sql_connection.h"
#include "database/sql_database.h"

namespace tavtest {

class ReadRefusal {
  public:
    ReadRefusal(sql::Database& db, std::string table)
        : conn_(db.handle()), table_(std::move(table)) {
        // Setting an authorizer expires the statements prepared before, so cached ones are
        // prepared again under it.
        sqlite3_set_authorizer(conn_->db(), &ReadRefusal::Authorize, this);
    }
    ~ReadRefusal() { sqlite3_set_authorizer(conn_->db(), nullptr, nullptr); }
    ReadRefusal(const ReadRefusal&) = delete;
    ReadRefusal& operator=(const ReadRefusal&) = delete;

  private:
    static int Authorize(void* self, int action, const char* table, const char*, const char*,
                         const char*) {
        const auto* refusal = static_cast<const ReadRefusal*>(self);
        return action == SQLITE_READ && table && refusal->table_ == table ? SQLITE_DENY : SQLITE_OK;
    }

    sql::Handle conn_;
    std::string table_;
};

}  // namespace tavtest
