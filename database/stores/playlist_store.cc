/*
 * Stores play lists in two tables joined by playListId: one holds the names, the other the audio
 * entries. Each operation is a lambda handed to OnLists or OnEntries, which pass it to OnTable for
 * the shared checks and error handling. Reading methods fill a local variable from inside the
 * lambda, while changing methods return the lambda's result. The two tables are cleared
 * separately, so removing a list completely takes both DeleteList and ClearList.
 */
#include "database/stores/playlist_store.h"

#include "common/log_helper.h"
#include "database/sql_table.h"
#include "database/stores/store_cells.h"
#include "database/stores/store_transaction.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

// Runs `write` on the table when the database is open and the table exists; false otherwise
// and on a database error.
template <typename Write>
bool OnTable(sql::Database& db, const char* name, const sql::Field* definition, Write&& write) {
    // Tested before db.handle() is used. Together with the exists() test below, it lets the
    // lambdas of this file use the table without checking either again.
    if (!db.isOpen()) return false;
    try {
        sql::Table table(db.handle(), name, definition);
        if (!table.exists()) return false;
        return write(table);
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s: %s", name, e.message().c_str());
        return false;
    }
}

// Ties the table name to its field definition in one place, so that a caller cannot pair the wrong
// two.
template <typename Write>
bool OnEntries(sql::Database& db, Write&& write) {
    return OnTable(db, "tav_playwavlist", tabledef::tav_playwavlist, write);
}

template <typename Write>
bool OnLists(sql::Database& db, Write&& write) {
    return OnTable(db, "tav_playlist", tabledef::tav_playlist, write);
}

}  // namespace

// The result of OnLists is not needed: a closed database, a missing table and a table without rows
// all leave the vector empty.
std::vector<PlaylistRow> PlaylistStore::Lists() {
    std::vector<PlaylistRow> lists;
    OnLists(db_, [&](sql::Table& table) {
        if (!table.open()) return false;
        for (int i = 0; i < table.recordCount(); ++i) {
            const sql::Record* row = table.getRecord(i);
            // Filled by position, so the order must follow the members of PlaylistRow; both are
            // strings, and a swap would still compile.
            lists.push_back({cells::Text(row, "playListId"), cells::Text(row, "playListName")});
        }
        return true;
    });
    return lists;
}

std::optional<std::string> PlaylistStore::ListName(const std::string& playListId) {
    std::optional<std::string> name;
    OnLists(db_, [&](sql::Table& table) {
        if (!table.openFirst("playListId = ?", "", sql::Values{playListId}) ||
            table.recordCount() == 0)
            return false;
        // Assigned only when a row was found, so a list stored with an empty name still gives a
        // value, unlike an unknown list.
        name = cells::Text(table.getRecord(0), "playListName");
        return true;
    });
    return name;
}

std::optional<std::vector<PlaylistEntryRow>> PlaylistStore::Entries(const std::string& playListId) {
    std::vector<PlaylistEntryRow> entries;
    const bool read = OnEntries(db_, [&](sql::Table& table) {
        // An open that answers false counts as a list without entries, not as a failure; the
        // caller then gets an empty vector instead of nullopt.
        if (!table.open("playListId = ?", sql::Values{playListId})) return true;
        for (int i = 0; i < table.recordCount(); ++i) {
            const sql::Record* row = table.getRecord(i);
            // The first three values are all int64_t, so their order must match PlaylistEntryRow:
            // id, unitId, type.
            entries.push_back({cells::Integer(row, "_ID"), cells::Integer(row, "unitId"),
                               cells::Integer(row, "type"), cells::Text(row, "wavUrl")});
        }
        return true;
    });
    if (!read) return std::nullopt;
    return entries;
}

bool PlaylistStore::SetUnitEntry(const std::string& playListId, int64_t unitId, int64_t type,
                                 const std::string& wavUrl) {
    return OnEntries(db_, [&](sql::Table& table) {
        return StoreTransaction::Run(db_, [&] {
            // The entry is identified by list, unit and type together. If a list holds unit 5 with
            // types 1 and 2, setting unit 5 type 1 replaces the first and leaves the second. The
            // replaced row's _ID goes with it, so ids read earlier through Entries have to be read
            // again before RemoveEntry.
            if (!table.deleteRecords("playListId == ? AND unitId == ? AND type == ?",
                                     sql::Values{playListId, unitId, type}))
                return false;
            sql::Record row(table.fields());
            row.setString("playListId", playListId);
            row.setInteger("unitId", unitId);
            row.setInteger("type", type);
            row.setString("wavUrl", wavUrl);
            return table.addRecord(&row);
        });
    });
}

bool PlaylistStore::RemoveEntry(int64_t id) {
    return OnEntries(
        db_, [&](sql::Table& table) { return table.deleteRecords("_ID == ?", sql::Values{id}); });
}

bool PlaylistStore::CreateList(const std::string& playListId, const std::string& playListName,
                               const std::string& clonedPlayListId) {
    // The list and its copied entries land together: a refused write keeps neither.
    return OnLists(db_, [&](sql::Table& lists) {
        return StoreTransaction::Run(db_, [&] {
            sql::Record row(lists.fields());
            row.setString("playListId", playListId);
            row.setString("playListName", playListName);
            if (!lists.addRecord(&row)) return false;
            if (clonedPlayListId.empty()) return true;
            sql::Table entries(db_.handle(), "tav_playwavlist", tabledef::tav_playwavlist);
            // Without an entry table or a readable source list there is nothing to copy; true
            // still lets the new list itself be kept.
            if (!entries.exists() ||
                !entries.open("playListId == ?", sql::Values{clonedPlayListId}))
                return true;
            for (int i = 0; i < entries.recordCount(); ++i) {
                const sql::Record* source = entries.getRecord(i);
                // A fresh record is built because the copy belongs to the new playListId and must
                // not carry the source row's _ID. Only the text of wavUrl is copied, so both lists
                // then name the same file.
                sql::Record copy(entries.fields());
                copy.setString("playListId", playListId);
                copy.setInteger("unitId", cells::Integer(source, "unitId"));
                copy.setInteger("type", cells::Integer(source, "type"));
                copy.setString("wavUrl", cells::Text(source, "wavUrl"));
                if (!entries.addRecord(&copy)) return false;
            }
            return true;
        });
    });
}

bool PlaylistStore::RenameList(const std::string& playListId, const std::string& playListName) {
    return OnLists(db_, [&](sql::Table& lists) {
        if (lists.openFirst("playListId == ?", "", sql::Values{playListId}) &&
            lists.recordCount() > 0) {
            sql::Record* row = lists.getTopRecord();
            row->setString("playListName", playListName);
            return lists.updateRecord(row);
        }
        return true;
    });
}

// Entries can still return the rows of a deleted list, and a list created later under the same id
// would show them again.
bool PlaylistStore::DeleteList(const std::string& playListId) {
    return OnLists(db_, [&](sql::Table& lists) {
        return lists.deleteRecords("playListId == ?", sql::Values{playListId});
    });
}

bool PlaylistStore::ClearList(const std::string& playListId) {
    return OnEntries(db_, [&](sql::Table& entries) {
        return entries.deleteRecords("playListId == ?", sql::Values{playListId});
    });
}

}  // namespace tavstore
