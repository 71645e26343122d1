/*
 * Keeps one text value for each named item of tav_initializeInfo, with counters held as decimal
 * text. Each public call first runs Load, which makes a missing table and opens the item's first
 * row; the call then reads or updates that row, or adds one when recordCount() is 0. Nothing is
 * caught here, so a failed load reaches the caller as an exception.
 */
#include "database/stores/user_item_store.h"

#include <cstdlib>

#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

// The item's first row (if any) loaded into `items`, the table made first when missing.
void Load(sql::Table& items, const std::string& item) {
    if (!items.exists()) items.create();
    // Ordering by _ID makes the calls settle on the same row when an item has several. Finding no
    // row is not a failure: the load succeeds and the callers test recordCount().
    if (!items.openFirst("initItem == ?", "_ID", sql::Values{item}))
        throw StoreError("select from tav_initializeInfo: " + items.errorMessage());
}

}  // namespace

std::optional<std::string> UserItemStore::Value(const std::string& item) {
    sql::Table items(db_.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
    Load(items, item);
    if (items.recordCount() == 0) return std::nullopt;
    return cells::Text(*items.getTopRecord(), "initValue");
}

bool UserItemStore::SetValue(const std::string& item, const std::string& value) {
    sql::Table items(db_.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
    Load(items, item);
    if (items.recordCount() > 0) {
        sql::Record* row = items.getTopRecord();
        row->setString("initValue", value);
        return items.updateRecord(row);
    }
    sql::Record row(items.fields());
    row.setString("initItem", item);
    row.setString("initValue", value);
    return items.addRecord(&row);
}

int64_t UserItemStore::AddToCount(const std::string& item, int64_t count) {
    sql::Table items(db_.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
    Load(items, item);
    if (items.recordCount() == 0) {
        sql::Record row(items.fields());
        row.setString("initItem", item);
        row.setString("initValue", std::to_string(count));
        if (!items.addRecord(&row))
            throw StoreError("insert into tav_initializeInfo: " + items.errorMessage());
        return count;
    }
    sql::Record* row = items.getTopRecord();
    // atoi reads leading digits and gives 0 for a text without any: with `count` 5, a stored "12"
    // becomes "17" and a stored "true" becomes "5".
    const int64_t total = count + std::atoi(cells::Text(*row, "initValue").c_str());
    row->setString("initValue", std::to_string(total));
    // A sum that is not kept is not given as the item's count.
    if (!items.updateRecord(row))
        throw StoreError("update tav_initializeInfo: " + items.errorMessage());
    return total;
}

}  // namespace tavstore
