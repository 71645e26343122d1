#pragma once
// The databases the request classes hand to the stores: the per-user and system databases of
// the host.
#include "database/sql_database.h"

namespace httpclient {

// The per-user and system databases of the host (closed ones when no host is installed).
sql::Database& UserDatabase();
sql::Database& SystemDatabase();

}  // namespace httpclient
