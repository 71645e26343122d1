// Opening, creating and upgrading the system and per-user databases.
#include "tavurin/runner/runner_databases.h"

#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/name_constants.h"
#include "database/schema_upgrade.h"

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

// The upgrade works on a connection nobody else can reach yet, and closing never waits, so a
// caller that is in a transaction on an older connection when it asks for the database
// cannot deadlock here.

sql::Database& RunnerDatabases::OpenSystem(const std::string& programFolder, bool mayOpen) {
    if (!mayOpen) ++refused_;
    std::lock_guard<std::mutex> guard(systemLock_);
    if (system_.isOpen() || !mayOpen) return system_;
    // Without a program folder the path would name a file wherever the process happens to run.
    if (programFolder.empty()) {
        TAV_LOG("no program folder: %s stays closed", tavnames::kFileSystemDb);
        return system_;
    }
    OpenAndUpgrade(system_, programFolder + tavnames::kFileSystemDb, tabledef::SystemSchema());
    return system_;
}

sql::Database& RunnerDatabases::OpenUser(const std::string& programFolder, bool mayOpen,
                                         const std::function<int()>& currentUser) {
    if (!mayOpen) ++refused_;
    std::lock_guard<std::mutex> guard(userLock_);
    const int userId = currentUser();
    if (userId <= 0 || user_.isOpen() || !mayOpen) return user_;
    if (programFolder.empty()) {
        TAV_LOG("no program folder: the database of user %d stays closed", userId);
        return user_;
    }
    OpenAndUpgrade(user_, programFolder + std::to_string(userId) + ".db", tabledef::UserSchema());
    return user_;
}

void RunnerDatabases::SwitchUser(const std::function<void()>& change) {
    std::lock_guard<std::mutex> guard(userLock_);
    change();
    user_.close();
}

void RunnerDatabases::CloseAll() {
    system_.close();
    user_.close();
}
