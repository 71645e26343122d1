#pragma once
// tavstore::TimeStampStore, the synchronisation time stamps of the system database: the
// machine-wide ones in the first row of tav_system, the others in a user's row of tav_user or
// tav_user_ext, which the login creates (a stamp never adds a user row). Every value is bound,
// never written into a text; a column is written only when the table's definition names it.
//
// Threading: used by the thread that made it; the database's own lock serialises statements.
// Writers of different stamps of one row may run at the same time: each writes only its column.
#include <cstdint>
#include <string>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"

namespace tavstore {

class TimeStampStore {
  public:
    explicit TimeStampStore(sql::Database& db) : db_(db) {}

    // `table` is "tav_system", "tav_user" or "tav_user_ext"; any other names nothing. The
    // user id is not used for tav_system. Texts in UTF-8. Throws StoreError when the
    // database is closed.
    // The stamp ("" when null, or when the table or row is missing).
    std::string Stamp(const std::string& table, const std::string& column, int64_t userId);
    // Writes the stamp into the user's row, or into the first tav_system row (adding one when
    // there is none).
    void SetStamp(const std::string& table, const std::string& column, int64_t userId,
                  const std::string& stamp);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
