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
        if (op != Op::Insert) {
            const int count =
                items.open("initItem == ?", sql::Values{item}) ? items.recordCount() : 0;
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
        if (!items.exists() || !items.open("initItem = ?", sql::Values{item})) return std::nullopt;
        return items.recordCount();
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
