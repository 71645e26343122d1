// Opening, creating and upgrading the system and per-user databases.
#include "tavurin/runner/runner_databases.h"

#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/name_constants.h"
#include "database/schema_upgrade.h"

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
    tabledef::OpenWithSchema(system_,
                             StringUtil::AnsiToUtf8(programFolder + tavnames::kFileSystemDb),
                             tabledef::SystemSchema());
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
    tabledef::OpenWithSchema(user_,
                             StringUtil::AnsiToUtf8(programFolder + std::to_string(userId) + ".db"),
                             tabledef::UserSchema());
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
