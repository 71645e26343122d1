// TavRunner: the system and per-user databases, forwarded to RunnerDatabases
// (runner_databases.h) with the program folder, the process's side and the current user.
#include "tavurin/runner/runner_databases.h"
#include "tavurin/runner/tav_runner.h"

sql::Database& TavRunner::OpenSystemDatabase() {
    return databases_->OpenSystem(appDir_, !inRenderer_);
}

sql::Database& TavRunner::OpenUserDatabase() {
    return databases_->OpenUser(appDir_, !inRenderer_,
                                [this] { return static_cast<int>(curUserId_); });
}

size_t TavRunner::RefusedDatabaseRequests() const { return databases_->RefusedRequests(); }

void TavRunner::CloseUserDatabase(int userId) {
    // Also empties the maps that belonged to the previous user.
    databases_->SwitchUser([this, userId] { curUserId_ = userId; });
}
