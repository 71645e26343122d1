#pragma once
// PlaylistStore: the pupil's play lists of unit audio files (tav_playlist, and their entries in
// tav_playwavlist) in the per-user database. Made over the opened database; it keeps nothing
// between calls. Used by the thread that made it. Ids and names are UTF-8 texts as stored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"

namespace tavstore {

struct PlaylistRow {
    std::string playListId;
    std::string playListName;
};

struct PlaylistEntryRow {
    int64_t id = 0;  // the row's _ID, by which an entry is removed
    int64_t unitId = 0;
    int64_t type = 0;  // the unit type
    std::string wavUrl;
};

class PlaylistStore {
  public:
    explicit PlaylistStore(sql::Database& db) : db_(db) {}

    // Every list in stored order; none when there are none, the table is missing or a
    // database error occurs.
    std::vector<PlaylistRow> Lists();
    // The name of the list; nothing when there is no such list (or an error).
    std::optional<std::string> ListName(const std::string& playListId);
    // The list's entries in stored order; nothing when the entry table is missing or a
    // database error occurs.
    std::optional<std::vector<PlaylistEntryRow>> Entries(const std::string& playListId);

    // The operations below give false when their table is missing or a database error occurs.
    // Puts the file into the list as the unit's one entry: a former entry of the unit goes,
    // in the same transaction, so a failed write keeps it.
    bool SetUnitEntry(const std::string& playListId, int64_t unitId, int64_t type,
                      const std::string& wavUrl);
    bool RemoveEntry(int64_t id);
    // Adds the list, with copies of the entries of `clonedPlayListId` when it is not empty.
    bool CreateList(const std::string& playListId, const std::string& playListName,
                    const std::string& clonedPlayListId);
    // Renames the list; true also when there is no such list.
    bool RenameList(const std::string& playListId, const std::string& playListName);
    // Removes the list's row (its entries stay: see ClearList).
    bool DeleteList(const std::string& playListId);
    bool ClearList(const std::string& playListId);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
