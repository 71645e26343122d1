// TavRunner: opening, creating and upgrading the system and per-user databases.
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/name_constants.h"
#include "database/schema_upgrade.h"
#include "tavurin/runner/tav_runner.h"

namespace {

// Opens the file (path in the system code page) and brings its tables up to date before the
// database counts as open, so no other thread ever sees a half-created file. A failure is
// logged and leaves the database closed, so that the next call tries again.
void OpenAndUpgrade(sql::Database& db, const std::string& path,
                    std::span<const tabledef::SchemaStep> schema) {
    try {
        db.open(StringUtil::AnsiToUtf8(path), [&path, schema](const sql::Handle& handle) {
            tabledef::SchemaReport report = tabledef::ApplySchema(handle, schema);
            if (!report.ok())
                TAV_LOG("%d schema statements failed on %s", report.failures, path.c_str());
        });
    } catch (const sql::Exception& e) {
        TAV_LOG("cannot open %s: %s", path.c_str(), e.message().c_str());
    }
}

}  // namespace

// The opener's lock is held from the first test to the end of the upgrade. The upgrade works
// on a connection nobody else can reach yet, and closing never waits, so a caller that is in
// a transaction on an older connection when it asks for the database cannot deadlock here.

sql::Database& TavRunner::OpenSystemDatabase() {
    std::lock_guard<std::mutex> guard(systemDbLock_);
    if (systemDb_.isOpen() || inRenderer_) return systemDb_;
    // Without a program folder the path would name a file wherever the process happens to run.
    if (appDir_.empty()) {
        TAV_LOG("no program folder: %s stays closed", tavnames::kFileSystemDb);
        return systemDb_;
    }
    OpenAndUpgrade(systemDb_, appDir_ + tavnames::kFileSystemDb, tabledef::SystemSchema());
    return systemDb_;
}

sql::Database& TavRunner::OpenUserDatabase() {
    std::lock_guard<std::mutex> guard(userDbLock_);
    const int userId = curUserId_;
    if (userId <= 0 || userDb_.isOpen() || inRenderer_) return userDb_;
    if (appDir_.empty()) {
        TAV_LOG("no program folder: the database of user %d stays closed", userId);
        return userDb_;
    }
    OpenAndUpgrade(userDb_, appDir_ + std::to_string(userId) + ".db", tabledef::UserSchema());
    return userDb_;
}

void TavRunner::CloseUserDatabase(int userId) {
    // Under the opener's lock, so a change of user never meets an opening half done.
    std::lock_guard<std::mutex> guard(userDbLock_);
    curUserId_ = userId;  // also empties the maps that belonged to the previous user
    // Does not wait: a transaction in progress on another thread ends on the old connection.
    userDb_.close();
}
