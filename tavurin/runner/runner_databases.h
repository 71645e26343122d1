#pragma once
// RunnerDatabases: the process's two local databases, sys.db in the program folder and
// "<user id>.db" of the current user, each opened, created and upgraded by its first use.
// Only the browser process may own the files: it alone builds this service, and a caller
// that may not open them asks with `mayOpen` false and gets the closed databases back.
//
// Threads: any thread. One thread at a time opens a database; the others ask again once it
// has finished, so no thread sees a half-created file and no two threads open it at once. The
// opening and upgrade run without the opener's lock held: a caller inside a transaction of a
// database (holding its connection's lock) may ask for it, and only ever waits for an opening
// that needs nothing that caller holds.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "database/sql_database.h"

class RunnerDatabases {
  public:
    // sys.db of `programFolder` (ending in "/"); stays closed without a folder or when the
    // file cannot be opened (the next call tries again): callers test isOpen().
    sql::Database& OpenSystem(const std::string& programFolder, bool mayOpen);
    // "<user id>.db" of the user `currentUser` names (read under the opener's lock while no
    // opening is under way, so a change of user never meets an opening half done); closed while
    // it names nobody (<= 0).
    sql::Database& OpenUser(const std::string& programFolder, bool mayOpen,
                            const std::function<int()>& currentUser);
    // Runs `change` (the change of the current user) under the user opener's lock and closes
    // the per-user database, so that the next OpenUser opens the file of the user now
    // current. Waits only for an opening under way; a transaction in progress ends on the old
    // connection.
    void SwitchUser(const std::function<void()>& change);
    // Closes both; waits for a statement in progress. For the shut-down.
    void CloseAll();
    // How often a database was asked for where it may not be opened (`mayOpen` false): each
    // such request is work that belongs to the browser process. For diagnostics and tests.
    size_t RefusedRequests() const { return refused_.load(); }

  private:
    // One database and its opener: `lock` guards `opening`, set while one thread opens it.
    struct Opener {
        sql::Database db;
        std::mutex lock;
        std::condition_variable opened;
        bool opening = false;
    };
    // Waits under `guard` (of `opener.lock`) until no opening is under way.
    static void WaitForOpening(Opener& opener, std::unique_lock<std::mutex>& guard);
    // Runs `open` on the database: called under `guard` with no opening under way, it lets go
    // of the lock for the opening and takes it back before it returns or throws.
    static void OpenUnlocked(Opener& opener, std::unique_lock<std::mutex>& guard,
                             const std::function<void(sql::Database&)>& open);

    Opener system_;
    Opener user_;
    std::atomic<size_t> refused_{0};
};
