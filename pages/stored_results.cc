/*
 * Reads stored tasks and results, turning a failed read into a log line and an empty answer. The
 * result lookups build on one another: the single-row one takes the front of the list one, which
 * first checks for an open database and an existing table.
 */
#include "pages/stored_results.h"

#include "common/log_helper.h"

namespace tavpages {

std::optional<tavstore::TaskRow> StoredTask(sql::Database& db, int64_t taskId) {
    if (!db.isOpen()) return std::nullopt;
    tavstore::TaskStore tasks(db);
    try {
        if (!tasks.Exists()) return std::nullopt;
        return tasks.Find(taskId);
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return std::nullopt;
    }
}

bool HasStoredResults(sql::Database& db) {
    // The && stops at a closed database, so no store is created on it.
    return db.isOpen() && tavstore::ResultStore(db).Exists();
}

std::vector<tavstore::ResultRow> StoredResults(sql::Database& db,
                                               const tavstore::ResultMatch& match) {
    if (!HasStoredResults(db)) return {};
    try {
        return tavstore::ResultStore(db).Find(match);
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return {};
    }
}

std::optional<tavstore::ResultRow> FirstStoredResult(sql::Database& db,
                                                     const tavstore::ResultMatch& match) {
    std::vector<tavstore::ResultRow> rows = StoredResults(db, match);
    if (rows.empty()) return std::nullopt;
    // Calling front() is valid only after the emptiness check above.
    return std::move(rows.front());
}

}  // namespace tavpages
