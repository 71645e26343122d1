#pragma once
// tavstore::UserItemStore, the pupil's named settings and counters of the per-user database
// (tav_initializeInfo: one initItem name and its initValue text a row). The table is made when
// a call finds it missing. Every value is bound, never written into a text.
//
// Threading: used by the thread that made it; the database's own lock serialises statements.
#include <cstdint>
#include <optional>
#include <string>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"

namespace tavstore {

class UserItemStore {
  public:
    explicit UserItemStore(sql::Database& db) : db_(db) {}

    // Each call throws StoreError when the table cannot be made or read.
    // The value of the item's first row ("" when null); none without a row.
    std::optional<std::string> Value(const std::string& item);
    // Writes the value into the item's first row, or adds a row for the item; false when the
    // write was refused.
    bool SetValue(const std::string& item, const std::string& value);
    // Adds `count` to the number the item holds (a value that is no number counts as 0) and
    // returns the sum; a new item starts at `count`. Throws StoreError when the sum is not
    // written.
    int64_t AddToCount(const std::string& item, int64_t count);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
