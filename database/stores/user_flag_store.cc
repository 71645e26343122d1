/*
 * Counts and adds rows of tav_initializeInfo, one row for each time an item is recorded. CountOf,
 * Record and RecordOnce go through Run, which makes the table when it is missing and folds a
 * closed database and a thrown error into -1; they turn that into nothing or false.
 * ExistingCountOf has its own path because it must leave a missing table missing.
 */
#include "database/stores/user_flag_store.h"

#include "common/log_helper.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"

namespace tavstore {

int UserFlagStore::Run(const std::string& item, Op op) {
    if (!db_.isOpen()) return -1;
    try {
        sql::Table items(db_.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
        if (!items.exists()) items.create();
        // Insert skips the look-up, so recording an item twice leaves two rows and CountOf then
        // gives 2.
        if (op != Op::Insert) {
            // A look-up that fails counts as none. Whether the item is there is one row's
            // question.
            const int64_t found =
                items.countRecords("initItem == ?", sql::Values{item}, op == Op::Count ? -1 : 1);
            const int count = found < 0 ? 0 : static_cast<int>(found);
            if (op == Op::Count) return count;
            if (count > 0) return 1;
        }
        sql::Record row(items.fields());
        row.setString("initItem", item);
        row.setString("initValue", "true");
        return items.addRecord(&row) ? 1 : 0;
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return -1;
    }
}

std::optional<int> UserFlagStore::CountOf(const std::string& item) {
    const int count = Run(item, Op::Count);
    return count < 0 ? std::nullopt : std::optional<int>(count);
}

std::optional<int> UserFlagStore::ExistingCountOf(const std::string& item) {
    if (!db_.isOpen()) return std::nullopt;
    try {
        sql::Table items(db_.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
        if (!items.exists()) return std::nullopt;
        const int64_t count = items.countRecords("initItem = ?", sql::Values{item});
        // Unlike in Run, a failed look-up is nothing here and not 0, so an unreadable table does
        // not pass for an item never recorded.
        if (count < 0) return std::nullopt;
        return static_cast<int>(count);
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return std::nullopt;
    }
}

bool UserFlagStore::Record(const std::string& item) { return Run(item, Op::Insert) == 1; }

bool UserFlagStore::RecordOnce(const std::string& item) {
    return Run(item, Op::InsertIfMissing) == 1;
}

}  // namespace tavstore
