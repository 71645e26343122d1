#pragma once
// UserFlagStore: the per-user one-time facts (a tip shown, a test taken, a stage joined), each
// an item of tav_initializeInfo in the per-user database. Made over the opened database; it
// keeps nothing between calls and creates the table when it is missing. Used by the thread
// that made it.
#include <optional>
#include <string>

#include "database/sql_database.h"

namespace tavstore {

class UserFlagStore {
  public:
    explicit UserFlagStore(sql::Database& db) : db_(db) {}

    // How many times the item is recorded; nothing when the database is closed or fails.
    std::optional<int> CountOf(const std::string& item);
    // The same without creating the table: nothing also when it is missing or unreadable.
    std::optional<int> ExistingCountOf(const std::string& item);
    // Records the item (again, when it is already there).
    bool Record(const std::string& item);
    // Records the item unless it is there; true when it is there afterwards.
    bool RecordOnce(const std::string& item);

  private:
    enum class Op { Count, Insert, InsertIfMissing };
    // The item's count (Count), or 1 when written and 0 when not; -1 on a closed database or
    // an error.
    int Run(const std::string& item, Op op);

    sql::Database& db_;
};

}  // namespace tavstore
