#pragma once
// The list upsert shared by the request classes that store a list reply: in one transaction,
// optionally empty the table, then write each entry into the row whose key column equals the
// entry's key (updated when present, inserted otherwise). A failure anywhere rolls the whole
// call back, so a failed page leaves the rows of the previous synchronisation in place.
#include <cstdint>
#include <functional>

#include "database/sql.h"
#include "tavurin/httpclient/httpclient_support.h"

namespace httpclient {

struct UpsertSpec {
    const char* table;
    const sql::Field* definition;
    const char* keyColumn;  // column matched against the key
    const char* keyMember;  // member of the entry holding the integer key
    bool clearFirst = false;
};

// Fills one row from an entry; `insert` tells a new row from an existing one.
using RowFiller = std::function<void(const JsonValue& entry, sql::Record& row, bool insert)>;

// True when every entry was written and the transaction committed; false when the database is
// closed, the transaction cannot begin or commit, or a database error occurs (nothing kept).
bool UpsertList(sql::Database& db, const UpsertSpec& list, const JsonValue& entries,
                const RowFiller& fill);

// The per-user and system databases of the host (closed ones when no host is installed).
sql::Database& UserDatabase();
sql::Database& SystemDatabase();

}  // namespace httpclient
