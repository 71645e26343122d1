// Opening, creating and upgrading the system and per-user databases.
#include "tavurin/runner/runner_databases.h"

#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/name_constants.h"
#include "database/schema_upgrade.h"

// A caller may ask for a database while it is inside a transaction of that database or of an
// older connection to it, holding that connection's lock. The opener's lock is therefore never
// held while a connection's lock is taken (the upgrade takes the new connection's): callers
// that find an opening under way wait for it on the condition, without holding the lock, and
// the opening needs nothing they hold. Closing never waits.

void RunnerDatabases::WaitForOpening(Opener& opener, std::unique_lock<std::mutex>& guard) {
    opener.opened.wait(guard, [&opener] { return !opener.opening; });
}

void RunnerDatabases::OpenUnlocked(Opener& opener, std::unique_lock<std::mutex>& guard,
                                   const std::function<void(sql::Database&)>& open) {
    opener.opening = true;
    guard.unlock();
    struct Done {
        Opener& opener;
        std::unique_lock<std::mutex>& guard;
        ~Done() {
            guard.lock();
            opener.opening = false;
            opener.opened.notify_all();
        }
    } done{opener, guard};
    open(opener.db);
}

sql::Database& RunnerDatabases::OpenSystem(const std::string& programFolder, bool mayOpen) {
    if (!mayOpen) ++refused_;
    std::unique_lock<std::mutex> guard(system_.lock);
    WaitForOpening(system_, guard);
    if (system_.db.isOpen() || !mayOpen) return system_.db;
    // Without a program folder the path would name a file wherever the process happens to run.
    if (programFolder.empty()) {
        TAV_LOG("no program folder: %s stays closed", tavnames::kFileSystemDb);
        return system_.db;
    }
    const std::string path = StringUtil::AnsiToUtf8(programFolder + tavnames::kFileSystemDb);
    OpenUnlocked(system_, guard, [&path](sql::Database& db) {
        tabledef::OpenWithSchema(db, path, tabledef::SystemSchema());
    });
    return system_.db;
}

sql::Database& RunnerDatabases::OpenUser(const std::string& programFolder, bool mayOpen,
                                         const std::function<int()>& currentUser) {
    if (!mayOpen) ++refused_;
    std::unique_lock<std::mutex> guard(user_.lock);
    WaitForOpening(user_, guard);
    const int userId = currentUser();
    if (userId <= 0 || user_.db.isOpen() || !mayOpen) return user_.db;
    if (programFolder.empty()) {
        TAV_LOG("no program folder: the database of user %d stays closed", userId);
        return user_.db;
    }
    const std::string path = StringUtil::AnsiToUtf8(programFolder + std::to_string(userId) + ".db");
    OpenUnlocked(user_, guard, [&path](sql::Database& db) {
        tabledef::OpenWithSchema(db, path, tabledef::UserSchema());
    });
    return user_.db;
}

void RunnerDatabases::SwitchUser(const std::function<void()>& change) {
    std::unique_lock<std::mutex> guard(user_.lock);
    WaitForOpening(user_, guard);
    change();
    user_.db.close();
}

void RunnerDatabases::CloseAll() {
    system_.db.close();
    user_.db.close();
}
