// ItemBankStore: the libraries and items of the three item banks.
#include "database/stores/item_bank_store.h"

#include <map>
#include <utility>

#include "common/log_helper.h"
#include "database/sql.h"
#include "database/stores/store_cells.h"
#include "database/stores/store_transaction.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

// The table names and field lists of one bank. The pointers refer to string literals and the
// static definitions, so a copy owns nothing and may be passed around freely.
struct BankTables {
    const char* catalog;
    const sql::Field* catalogFields;
    const char* items;
    const sql::Field* itemFields;
};

// The one place that ties a bank to its tables; the methods below work alike for each bank because
// they take their names from here. Listen leaves the switch and is answered by the final return,
// so that every path returns a value. A new enumerator needs its own case, or it would get the
// listening tables.
BankTables TablesOf(ItemBank bank) {
    switch (bank) {
        case ItemBank::Lexicon:
            return {"tav_lexiconLibCatalog", tabledef::tav_lexiconLibCatalog, "tav_lexiconLibItem",
                    tabledef::tav_lexiconLibItem};
        case ItemBank::Grammar:
            return {"tav_grammarLibCatalog", tabledef::tav_grammarLibCatalog, "tav_grammarLibItem",
                    tabledef::tav_grammarLibItem};
        case ItemBank::Listen:
            break;
    }
    return {"tav_listenLibCatalog", tabledef::tav_listenLibCatalog, "tav_listenLibItem",
            tabledef::tav_listenLibItem};
}

// Writes just what the server's catalogue supplies. libId and libXml_old are left to MergeCatalog,
// since an update must keep both and an insert must set both.
void FillLibrary(sql::Record& row, const LibraryRow& lib) {
    row.setString("libName", lib.libName);
    row.setString("gradRange", lib.gradRange);
    row.setInteger("schemeId", lib.schemeId);
    row.setString("libXml", lib.libXml);
    row.setString("libZip", lib.libZip);
    row.setString("tagScheme", lib.tagScheme);
}

// A new item row of the library; `contentPresent` marks its content file present.
void FillNewItem(sql::Record& row, int64_t libId, const LibraryItemRow& item, bool contentPresent) {
    // libId comes from the parameter and not from item.libId, so the rows land in the library
    // being merged or imported whatever the item carries.
    row.setInteger("libId", libId);
    row.setInteger("bookId", item.bookId);
    row.setString("bookName", item.bookName);
    row.setString("itemId", item.itemId);
    row.setString("itemCnt", item.itemCnt);
    row.setString("itemMp3", item.itemMp3);
    // Presence is the equality of the plain and the _old column. With itemCnt "a.zip", an import
    // stores "a.zip" in both and the item counts as present at once; a merge stores "" as the old
    // one, and the item stays out of the present queries until MarkItemFilePresent.
    row.setString("itemCnt_old", contentPresent ? item.itemCnt : std::string());
    row.setString("itemMp3_old", "");
    row.setInteger("hitCount", 0);
    row.setString("itemTags", item.itemTags);
}

// Row maker that Libraries hands to SelectRows; it copies the values, so the result outlives the
// table it was read from.
LibraryRow LibraryOf(const sql::Record& r) {
    LibraryRow lib;
    lib.rowId = cells::Integer(r, "_ID");
    lib.libId = cells::Integer(r, "libId");
    lib.libName = cells::Text(r, "libName");
    lib.gradRange = cells::Text(r, "gradRange");
    lib.schemeId = cells::Integer(r, "schemeId");
    lib.libXml = cells::Text(r, "libXml");
    lib.libZip = cells::Text(r, "libZip");
    lib.tagScheme = cells::Text(r, "tagScheme");
    lib.libXml_old = cells::Text(r, "libXml_old");
    return lib;
}

// Row maker shared by the item reads, PresentItems included, so a column added to LibraryItemRow
// needs to be read only here.
LibraryItemRow ItemOf(const sql::Record& r) {
    LibraryItemRow item;
    item.rowId = cells::Integer(r, "_ID");
    item.libId = cells::Integer(r, "libId");
    item.bookId = cells::Integer(r, "bookId");
    item.bookName = cells::Text(r, "bookName");
    item.itemId = cells::Text(r, "itemId");
    item.itemCnt = cells::Text(r, "itemCnt");
    item.itemMp3 = cells::Text(r, "itemMp3");
    item.itemTags = cells::Text(r, "itemTags");
    item.itemCnt_old = cells::Text(r, "itemCnt_old");
    item.itemMp3_old = cells::Text(r, "itemMp3_old");
    item.hitCount = cells::Integer(r, "hitCount");
    return item;
}

// Gives one bound value per id, in the same order; the text it is used with must hold
// Placeholders(ids.size()) for them.
sql::Values IdValues(const std::vector<int64_t>& ids) {
    return sql::Values(ids.begin(), ids.end());
}

}  // namespace

// Sorts the stored rows into matched and stale, deletes the stale ones, then inserts what was not
// matched. For stored libraries 1, 2 and a list of 2, 3, library 2 is updated, 1 is deleted and
// returned, and 3 is inserted. With replaceAll, 1 and 2 are both deleted and returned, and 2 and 3
// are inserted.
std::optional<std::vector<int64_t>> ItemBankStore::MergeCatalog(
    ItemBank bank, const std::vector<LibraryRow>& libraries, bool replaceAll) {
    const BankTables t = TablesOf(bank);
    std::map<int64_t, const LibraryRow*> listed;
    // The map points into `libraries`, which must stay unchanged while the transaction runs.
    for (const LibraryRow& lib : libraries) listed[lib.libId] = &lib;
    std::vector<int64_t> stale;
    const bool ok = StoreTransaction::Run(db_, [&] {
        // The list lives outside the lambda because it is also the result; clearing it here
        // ensures that it holds only what this run finds.
        stale.clear();
        sql::Table catalog(db_.handle(), t.catalog, t.catalogFields);
        if (!catalog.open()) return false;
        std::map<int64_t, bool> matched;
        for (int i = 0; i < catalog.recordCount(); ++i) {
            sql::Record* row = catalog.getRecord(i);
            const int64_t libId = cells::Integer(*row, "libId");
            const auto found = listed.find(libId);
            if (replaceAll || found == listed.end()) {
                stale.push_back(libId);
                continue;
            }
            FillLibrary(*row, *found->second);  // libXml_old stays as stored
            if (!catalog.updateRecord(row)) return false;
            matched[libId] = true;
        }
        // The stale rows go before the new ones come: with replaceAll a library listed again
        // is stale and new at once, and must not be deleted right after its insert.
        if (!stale.empty()) {
            // One condition serves both tables, as catalogue and item rows carry the same libId.
            // Deleting from both in this transaction leaves no items behind without their library.
            const std::string where = "libId in(" + cells::Placeholders(stale.size()) + ")";
            sql::Table items(db_.handle(), t.items, t.itemFields);
            if (!catalog.deleteRecords(where, IdValues(stale)) ||
                !items.deleteRecords(where, IdValues(stale)))
                return false;
        }
        for (const LibraryRow& lib : libraries) {
            // Matched libraries were already updated in place. After replaceAll nothing is
            // matched, so the whole list is inserted.
            if (matched.count(lib.libId)) continue;
            sql::Record row(catalog.fields());
            row.setInteger("libId", lib.libId);
            FillLibrary(row, lib);
            row.setString("libXml_old", "");
            if (!catalog.addRecord(&row)) return false;
        }
        return true;
    });
    // An empty list means that the merge succeeded and deleted nothing; only nullopt means
    // failure.
    if (!ok) return std::nullopt;
    return stale;
}

// `listed` starts with every item of the file and shrinks as stored rows claim theirs; what is
// left over is new. For stored items A, B and a file of B, C, B is updated, C is inserted and A is
// deleted.
bool ItemBankStore::MergeItems(ItemBank bank, int64_t libId,
                               const std::vector<LibraryItemRow>& items, bool replaceAll) {
    const BankTables t = TablesOf(bank);
    return StoreTransaction::Run(db_, [&] {
        std::map<std::pair<int64_t, std::string>, const LibraryItemRow*> listed;
        // An item is known by book id and item id together, so the same itemId in two books makes
        // two items.
        for (const LibraryItemRow& item : items) listed[{item.bookId, item.itemId}] = &item;
        sql::Table table(db_.handle(), t.items, t.itemFields);
        if (!table.open("libId == ?", sql::Values{libId})) return false;
        std::vector<int64_t> stale;
        for (int i = 0; i < table.recordCount(); ++i) {
            sql::Record* row = table.getRecord(i);
            // replaceAll makes every look-up miss, so all stored rows become stale and the whole
            // file is inserted with empty _old columns and a hitCount of 0.
            const auto found =
                replaceAll
                    ? listed.end()
                    : listed.find({cells::Integer(*row, "bookId"), cells::Text(*row, "itemId")});
            if (found == listed.end()) {
                // Holds row ids, not item ids. The deletion at the end can therefore run after the
                // inserts without touching a new row for the same item.
                stale.push_back(cells::Integer(*row, "_ID"));
                continue;
            }
            // The _old columns name the files present locally and hitCount is the pupil's:
            // both stay as stored.
            const LibraryItemRow& item = *found->second;
            row->setString("bookName", item.bookName);
            row->setString("itemCnt", item.itemCnt);
            row->setString("itemMp3", item.itemMp3);
            row->setString("itemTags", item.itemTags);
            if (!table.updateRecord(row)) return false;
            listed.erase(found);  // a second stored row of the same item is stale
        }
        // Goes through `items` and not the map, whose key order would replace the order of the
        // file.
        for (const LibraryItemRow& item : items) {
            const auto left = listed.find({item.bookId, item.itemId});
            if (left == listed.end()) continue;
            sql::Record row(table.fields());
            FillNewItem(row, libId, *left->second, false);
            if (!table.addRecord(&row)) return false;
            listed.erase(left);
        }
        // With nothing stale the delete is skipped, as there would be no id to put in the list.
        return stale.empty() ||
               table.deleteRecords("_ID in(" + cells::Placeholders(stale.size()) + ")",
                                   IdValues(stale));
    });
}

// Unlike the merges, it compares nothing: the library's rows are deleted and written anew, so use
// counts restart at 0 and itemMp3_old is empty.
ItemBankStore::ImportOutcome ItemBankStore::ImportItems(ItemBank bank, int64_t libId,
                                                        const std::vector<LibraryItemRow>& items) {
    const BankTables t = TablesOf(bank);
    ImportOutcome outcome;
    outcome.stored = StoreTransaction::Run(db_, [&] {
        sql::Table table(db_.handle(), t.items, t.itemFields);
        if (!table.deleteRecords("libId = ?", sql::Values{libId})) return false;
        for (const LibraryItemRow& item : items) {
            sql::Record row(table.fields());
            FillNewItem(row, libId, item, true);
            if (!table.addRecord(&row)) return false;
        }
        sql::Table catalog(db_.handle(), t.catalog, t.catalogFields);
        // Marking is optional: a missing catalogue row or a refused update leaves `marked` false,
        // yet the lambda returns true and the items are committed.
        outcome.marked = false;
        if (catalog.openFirst("libId = ?", "", sql::Values{libId}) && catalog.recordCount() > 0) {
            sql::Record* row = catalog.getRecord(0);
            row->setString("libXml_old", cells::Text(*row, "libXml"));
            outcome.marked = catalog.updateRecord(row);
        }
        return true;
    });
    // `marked` was set before the commit. If the commit then fails, the mark is rolled back with
    // the items, so the outcome must be false for both.
    outcome.marked = outcome.stored && outcome.marked;
    return outcome;
}

// Copies the plain column as it stands in the row now, for example itemMp3 into itemMp3_old. If a
// later merge changes the plain name, the two differ again and the file no longer counts as
// present.
bool ItemBankStore::MarkItemFilePresent(ItemBank bank, int64_t rowId, ItemFile file) {
    const std::string column = file == ItemFile::Content ? "itemCnt" : "itemMp3";
    const BankTables t = TablesOf(bank);
    return cells::ChangeFirstRow(
        db_, t.items, t.itemFields, "_ID = ?", sql::Values{rowId}, [&](sql::Record& row) {
            row.setString(column + "_old", cells::Text(row, column.c_str()));
        });
}

// A stored 41 becomes 42. At 2147483647 the addition is done unsigned, where wrapping is defined,
// and the stored result is -2147483648.
bool ItemBankStore::AddItemUse(ItemBank bank, int64_t rowId) {
    const BankTables t = TablesOf(bank);
    return cells::ChangeFirstRow(
        db_, t.items, t.itemFields, "_ID=?", sql::Values{rowId}, [](sql::Record& row) {
            // The count wraps as the 32-bit counter it is.
            row.setInteger(
                "hitCount",
                static_cast<int32_t>(static_cast<uint32_t>(cells::Integer(row, "hitCount")) + 1u));
        });
}

// A flag that is false leaves its column alone, so content and audio can be forgotten separately.
bool ItemBankStore::ForgetItemFiles(ItemBank bank, int64_t rowId, bool content, bool audio) {
    const BankTables t = TablesOf(bank);
    return cells::ChangeFirstRow(db_, t.items, t.itemFields, "_ID = ?", sql::Values{rowId},
                                 [&](sql::Record& row) {
                                     if (content) row.setString("itemCnt_old", "");
                                     if (audio) row.setString("itemMp3_old", "");
                                 });
}

// `rowId` is the catalogue row's _ID, not the libId. The name comes from the caller and not from
// the row: if the items of "a.xml" were merged while the row already says "b.xml", the columns
// still differ and the newer list remains to be fetched.
bool ItemBankStore::MarkItemListCurrent(ItemBank bank, int64_t rowId, const std::string& libXml) {
    const BankTables t = TablesOf(bank);
    return cells::ChangeFirstRow(db_, t.catalog, t.catalogFields, "_ID = ?", sql::Values{rowId},
                                 [&](sql::Record& row) { row.setString("libXml_old", libXml); });
}

std::vector<LibraryRow> ItemBankStore::Libraries(ItemBank bank) {
    const BankTables t = TablesOf(bank);
    return cells::SelectRows<LibraryRow>(db_, t.catalog, t.catalogFields, "", "", {}, LibraryOf);
}

std::vector<LibraryItemRow> ItemBankStore::Items(ItemBank bank) {
    const BankTables t = TablesOf(bank);
    return cells::SelectRows<LibraryItemRow>(db_, t.items, t.itemFields, "", "", {}, ItemOf);
}

std::optional<LibraryItemRow> ItemBankStore::FindItem(ItemBank bank, int64_t rowId) {
    const BankTables t = TablesOf(bank);
    return cells::SelectFirst<LibraryItemRow>(db_, t.items, t.itemFields, "_ID = ?", "",
                                              sql::Values{rowId}, ItemOf);
}

// An item whose content the server has changed drops out here until the new file is marked
// present, because its itemCnt_old still holds the earlier name.
std::vector<LibraryItemRow> ItemBankStore::PresentItemsOf(ItemBank bank, int64_t libId) {
    const BankTables t = TablesOf(bank);
    return cells::SelectRows<LibraryItemRow>(db_, t.items, t.itemFields,
                                             "libId == ? AND itemCnt == itemCnt_old", "",
                                             sql::Values{libId}, ItemOf);
}

// Counts in the database without loading rows. No libraries, a closed database, a negative count
// and a thrown sql::Exception all give 0, so 0 does not prove that nothing is present.
int ItemBankStore::CountPresentItems(ItemBank bank, const std::vector<int64_t>& libIds) {
    if (libIds.empty() || !db_.isOpen()) return 0;
    try {
        const BankTables t = TablesOf(bank);
        sql::Table items(db_.handle(), t.items, t.itemFields);
        const int64_t present = items.countRecords(
            "libId in(" + cells::Placeholders(libIds.size()) + ") AND itemCnt = itemCnt_old",
            IdValues(libIds));
        return present < 0 ? 0 : static_cast<int>(present);
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return 0;
    }
}

// Builds the statement itself because it needs a window of the rows. For libraries 4 and 7 and one
// tag the text holds "libId in(?,?)", "itemTags in(?)" and "limit ? offset ?", and the values are
// 4, 7, the tag, limit, offset.
std::vector<LibraryItemRow> ItemBankStore::PresentItems(ItemBank bank, const ItemQuery& query) {
    std::vector<LibraryItemRow> rows;
    if (query.libIds.empty() || !db_.isOpen()) return rows;
    const BankTables t = TablesOf(bank);
    std::string text = std::string("select * from ") + t.items + " where libId in(" +
                       cells::Placeholders(query.libIds.size()) + ") AND itemCnt = itemCnt_old";
    // Values are bound by position, so they must be appended in the order in which their marks
    // enter the text: ids, tags, limit, offset.
    sql::Values values = IdValues(query.libIds);
    if (!query.tags.empty()) {
        text += " AND itemTags in(" + cells::Placeholders(query.tags.size()) + ")";
        values.insert(values.end(), query.tags.begin(), query.tags.end());
    }
    if (query.unusedOnly) text += " AND hitCount=0";
    if (query.leastUsedFirst) text += " order by hitCount ASC";
    // SQL wants the window after any ordering. A query left at its default limit of 0 yields no
    // rows.
    text += " limit ? offset ?";
    values.emplace_back(query.limit);
    values.emplace_back(query.offset);
    try {
        sql::Table items(db_.handle(), t.items, t.itemFields);
        if (!items.query(text, values)) return rows;
        for (int i = 0; i < items.recordCount(); ++i) rows.push_back(ItemOf(*items.getRecord(i)));
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        // Rows read before the exception are dropped, so a caller gets the whole window or
        // nothing.
        rows.clear();
    }
    return rows;
}

}  // namespace tavstore
