#include "database/stores/catalogue_store.h"

#include "database/sql_table.h"
#include "database/stores/store_support.h"
#include "database/table_definitions.h"

namespace stores {

namespace {

// The row of the table whose `keyColumn` equals `key`, loaded into `table`, or `fresh` (then
// `*insert` is set) when there is none; nullptr when the lookup fails.
sql::Record* RowOfKey(sql::Table& table, const char* keyColumn, int64_t key, sql::Record& fresh,
                      bool* insert) {
    if (!table.open(std::string(keyColumn) + " == ?", sql::Values{key})) return nullptr;
    sql::Record* row = table.getTopRecord();
    *insert = row == nullptr;
    return *insert ? &fresh : row;
}

bool Write(sql::Table& table, sql::Record* row, bool insert) {
    return insert ? table.addRecord(row) : table.updateRecord(row);
}

// True when a row of the table matches; false on none or an error.
bool AnyRow(sql::Database& db, const char* name, const sql::Field* definition,
            const std::string& where, const sql::Values& values) {
    if (!db.isOpen()) return false;
    try {
        sql::Table table(db.handle(), name, definition);
        return table.open(where, values) && table.recordCount() > 0;
    } catch (const sql::Exception&) {
        return false;
    }
}

}  // namespace

bool CatalogueStore::SavePartAbcUnits(const std::vector<PartAbcUnitRow>& units, bool clearFirst) {
    return InTransaction(db_, [&] {
        sql::Table table(db_.handle(), "tav_partabccatalog", tabledef::tav_partabccatalog);
        if (clearFirst && !table.truncate()) return false;
        for (const PartAbcUnitRow& unit : units) {
            sql::Record fresh(table.fields());
            bool insert = false;
            sql::Record* row = RowOfKey(table, "unitId", unit.unitId, fresh, &insert);
            if (!row) return false;
            if (insert) row->setInteger("unitId", unit.unitId);
            row->setInteger("unitType", unit.unitType);
            row->setString("unitName", unit.unitName);
            row->setString("picurl", unit.picurl);
            row->setString("gradeName", unit.gradeName);
            row->setString("content", unit.content);
            row->setString("zipFile", unit.zipFile);
            row->setBool("isDel", unit.isDel);
            row->setInteger("isFilter", unit.isFilter);
            if (!Write(table, row, insert)) return false;
        }
        return true;
    });
}

bool CatalogueStore::SaveWordExBooks(const std::vector<WordExBookRow>& books, bool clearFirst,
                                     const std::string& version) {
    return InTransaction(db_, [&] {
        sql::Table table(db_.handle(), "tav_wordExBookCatalog", tabledef::tav_wordExBookCatalog);
        if (clearFirst && !table.truncate()) return false;
        for (const WordExBookRow& book : books) {
            sql::Record fresh(table.fields());
            bool insert = false;
            sql::Record* row = RowOfKey(table, "bookId", book.bookId, fresh, &insert);
            if (!row) return false;
            row->setInteger("bookId", book.bookId);
            row->setString("bookName", book.bookName);
            row->setString("lessonList", book.lessonList);
            if (!Write(table, row, insert)) return false;
        }
        sql::Table ext(db_.handle(), "tav_system_ext", tabledef::tav_system_ext);
        if (!ext.exists()) return true;
        if (!ext.open()) return false;
        sql::Record fresh(ext.fields());
        sql::Record* row = ext.getTopRecord();
        const bool insert = row == nullptr;
        if (insert) row = &fresh;
        row->setString("wordExVerMd5", version);
        return Write(ext, row, insert);
    });
}

bool CatalogueStore::IsWordExCatalogueDue(const std::string& version) {
    if (!db_.isOpen()) return false;
    try {
        sql::Table ext(db_.handle(), "tav_system_ext", tabledef::tav_system_ext);
        if (!ext.exists() || !ext.open()) return false;
        if (ext.recordCount() == 0) return true;
        const sql::Record* row = ext.getRecord(0);
        return !rows::IsNull(row, "wordExVerMd5") && rows::Text(row, "wordExVerMd5") != version;
    } catch (const sql::Exception&) {
        return false;
    }
}

bool CatalogueStore::IsWordExBook(int64_t bookId) {
    return AnyRow(db_, "tav_wordExBookCatalog", tabledef::tav_wordExBookCatalog, "bookId == ?",
                  sql::Values{bookId});
}

bool CatalogueStore::IsListedBook(int64_t bookId) {
    return AnyRow(db_, "tav_bookcatalog", tabledef::tav_bookcatalog, "bookId == ? AND isDel <> 1",
                  sql::Values{bookId});
}

bool CatalogueStore::AddExerciseBooks(const std::vector<int64_t>& bookIds, bool clearFirst) {
    return InTransaction(db_, [&] {
        sql::Table table(db_.handle(), "tav_bookexercise", tabledef::tav_bookexercise);
        if (clearFirst && !table.truncate()) return false;
        for (int64_t bookId : bookIds) {
            if (!table.open("bookId == ?", sql::Values{bookId})) return false;
            if (table.recordCount() > 0) continue;
            sql::Record row(table.fields());
            row.setInteger("bookId", bookId);
            row.setBool("isDel", false);
            if (!table.addRecord(&row)) return false;
        }
        return true;
    });
}

}  // namespace stores
