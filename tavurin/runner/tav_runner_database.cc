// TavRunner: the system and per-user databases, forwarded to RunnerDatabases
// (runner_databases.h) with the program folder and the current user. The renderer's runner has
// none: the gate refuses its requests with a database that is never opened.
#include "tavurin/runner/runner_databases.h"
#include "tavurin/runner/tav_runner.h"

sql::Database& TavRunner::OpenSystemDatabase() {
    return databases_.CallOr(closedDatabase_, &RunnerDatabases::OpenSystem, appDir_, true);
}

sql::Database& TavRunner::OpenUserDatabase() {
    return databases_.CallOr(closedDatabase_, &RunnerDatabases::OpenUser, appDir_, true,
                             [this] { return static_cast<int>(curUserId_); });
}

size_t TavRunner::RefusedDatabaseRequests() const { return gate_.Refused(); }

void TavRunner::CloseUserDatabase(int userId) {
    // Also empties the maps that belonged to the previous user.
    if (RunnerDatabases* databases = databases_.get()) {
        databases->SwitchUser([this, userId] { curUserId_ = userId; });
    } else {
        curUserId_ = userId;
    }
}
