#pragma once
// DubbingStore: the dubbing area of the per-user database: the album catalogue
// (tav_cartoonAlbumList), the film catalogue (tav_filmtrackNewcatalog), the pupil's dubbing
// results known to the server (tav_filmMyDubUpload), the dubbings recorded here
// (tav_filmsharedtrack) and the unfinished dubbing work (tav_cartoonTempData).
//
// Thread safety: made on the stack over an opened database by the thread that uses it; each
// operation holds the connection's lock (a writing one in one transaction) while it runs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"

namespace tavstore {

// Texts are UTF-8 throughout.
struct AlbumRow {
    int64_t unitId = 0;
    std::string unitName, previewImg;
    int64_t createTime = 0;
    std::string cartoonIds;
    int64_t enable = 0, isDelete = 0, priority = 0, cartoonCount = 0;

    bool operator==(const AlbumRow&) const = default;
};

struct FilmTrackRow {
    int64_t unitId = 0;
    int64_t unitType = 131;
    int64_t gradeId = 0, priority = 0, difficulty = 0;
    std::string name, video, bgMusic, previewImg, content, datFile, zipUrl;
    int64_t enable = 0, isDel = 0, isNew = 0;
    // Written only when set: the by-type list gives the filters, an album's list its album.
    std::optional<int64_t> voiceType, filmType, albumUnitId;

    bool operator==(const FilmTrackRow&) const = default;
};

struct MyDubResultRow {
    int64_t rowId = 0;  // _ID, given by the store
    int64_t resultId = 0;
    int64_t userId = 0, cartoonId = 0;
    double score = 0;
    int64_t createTime = 0;  // milliseconds since 1970
    std::string videoUrl, resultUUID, paramData, eventData;
    std::string cartoonTitle, previewImg, zipUrl;  // of the dubbed film

    bool operator==(const MyDubResultRow&) const = default;
};

// One dubbing recorded here; an unset optional is a NULL column.
struct SharedTrackRow {
    int64_t rowId = 0;  // _ID; 0 for a row not stored yet
    int64_t unitId = 0, userId = 0;
    std::string publicName;
    int64_t publicType = 0;
    std::string mp3File;
    double fraction = 0;
    std::string taskTime;
    bool isPublished = false, isReady = false;
    std::optional<std::string> sendData;
    bool isDel = false;
    std::optional<int64_t> unitType;
    std::optional<std::string> paramData, serviceUrl, resultUuid;

    bool operator==(const SharedTrackRow&) const = default;
};

// Unfinished dubbing work of one unit.
struct DubTempRow {
    std::string resultUuid;
    int64_t objId = 0, unitId = 0;
    std::string type;
    int64_t actionType = 0;
    std::string detailList, paramData, role;

    bool operator==(const DubTempRow&) const = default;
};

// The film list's selection; a filter left unset selects every value.
struct FilmSelection {
    std::optional<std::string> difficulty, filmType;
    std::string voiceType;
};

class DubbingStore {
  public:
    explicit DubbingStore(sql::Database& db) : db_(db) {}

    // Each writes the rows in the order given into the row of the same key (unitId, unitId,
    // resultId), updated or inserted, in one transaction, with clearFirst emptying the table
    // first; false (nothing kept) when the database is closed or a statement fails.
    bool SaveAlbums(const std::vector<AlbumRow>& rows, bool clearFirst);
    bool SaveFilmTracks(const std::vector<FilmTrackRow>& rows, bool clearFirst);
    bool SaveMyDubResults(const std::vector<MyDubResultRow>& rows, bool clearFirst);

    // The albums not deleted, in stored order.
    std::vector<AlbumRow> Albums();
    // The films of an album, of the film list's selection and every film not deleted of a
    // unit type, in stored order.
    std::vector<FilmTrackRow> AlbumFilms(int64_t albumUnitId);
    std::vector<FilmTrackRow> SelectedFilms(int64_t unitType, const FilmSelection& selection);
    std::vector<FilmTrackRow> Films(int64_t unitType);
    // The pupil's results of one param data, in stored order.
    std::vector<MyDubResultRow> MyDubResults(const std::string& paramData);

    // The pupil's dubbing of a unit (of one public type, or of the given record key) in `*row`,
    // nothing there when the unit has none; false when the database is closed or the table
    // cannot be read, so that a caller does not add a second row for the unit.
    bool ReadSharedTrack(int64_t userId, int64_t unitId, std::optional<int64_t> publicType,
                         std::optional<SharedTrackRow>* row);
    bool ReadSharedTrackByKey(int64_t userId, int64_t unitId, const std::string& sendData,
                              std::optional<SharedTrackRow>* row);
    // The pupil's dubbing of a unit; none when absent or unreadable.
    std::optional<SharedTrackRow> FindSharedTrack(int64_t userId, int64_t unitId,
                                                  std::optional<int64_t> publicType = {});
    // Inserts a row without rowId, else writes every column of the stored row; false when the
    // database is closed or the write fails.
    bool WriteSharedTrack(const SharedTrackRow& row);
    // The dubbings not deleted (of one user, of one unit when given), newest row first.
    std::vector<SharedTrackRow> SharedTracks(std::optional<int64_t> userId,
                                             std::optional<int64_t> unitId);

    // Writes the work into the row of the same unit, type, object and param data (updated or
    // inserted); false when the database is closed or the write fails.
    bool SaveDubTemp(const DubTempRow& row);
    // The stored work of a unit, type and object; none when absent or unreadable.
    std::optional<DubTempRow> FindDubTemp(int64_t unitId, const std::string& type, int64_t objId);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
