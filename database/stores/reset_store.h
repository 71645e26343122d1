#pragma once
// tavstore::ResetStore, what clearing the pupil's resources and records empties: the
// catalogues, lists and records of the per-user database (keeping the rows the server has not
// received yet: scores, results and recordings still to upload, points records and dubbings
// waiting for the companion or the upload queue), and in the system database the machine's
// extra settings, the user's chosen books and catalogue stamps, and the item libraries.
//
// Threading: used by the thread that made it; the database's own lock serialises statements.
#include <cstdint>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"

namespace tavstore {

class ResetStore {
  public:
    // Each call stops at the first table it cannot empty and answers false; it throws
    // StoreError when the database is closed.
    // Over the per-user database.
    static bool ClearUserRecords(sql::Database& user);
    // Over the system database; writes only the cleared columns of the user's rows, whose
    // other columns other setters may write at the same time.
    static bool ClearSystemRecords(sql::Database& system, int64_t userId);
};

}  // namespace tavstore
