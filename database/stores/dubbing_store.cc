// DubbingStore: albums, films, dubbing results, recorded dubbings and unfinished work.
#include "database/stores/dubbing_store.h"

#include "common/log_helper.h"
#include "database/sql.h"
#include "database/stores/store_cells.h"
#include "database/stores/store_transaction.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

using cells::OptionalInteger;
using cells::OptionalText;

// An unset optional is written as an explicit NULL, so updating a stored row clears a value it
// held before; merely skipping the column would not say that the value is gone.
void SetOptional(sql::Record& row, const char* column, const std::optional<std::string>& text) {
    if (text)
        row.setString(column, *text);
    else
        row.setNull(column);
}

void SetOptional(sql::Record& row, const char* column, const std::optional<int64_t>& value) {
    if (value)
        row.setInteger(column, *value);
    else
        row.setNull(column);
}

// Writes each row into the row of the same key, updated or inserted, in one transaction.
template <typename Row, typename Fill>
bool SaveKeyed(sql::Database& db, const char* name, const sql::Field* fields, const char* keyColumn,
               const std::vector<Row>& rows, bool clearFirst, int64_t (*key)(const Row&),
               Fill fill) {
    // Every step sits in the one transaction: a false from any row ends the loop at once, and the
    // rows written before it are dropped together with the clearing. An empty list succeeds, and
    // with clearFirst it leaves an empty table.
    return StoreTransaction::Run(db, [&] {
        sql::Table table(db.handle(), name, fields);
        // The clearing has to stay inside the transaction. Run before it, a failure on a later row
        // would lose the old rows without storing the new ones.
        if (clearFirst && !table.truncate()) return false;
        // The column name is joined into the SQL text, so it must be a fixed name from the code;
        // only the key value is bound.
        const std::string where = std::string(keyColumn) + " == ?";
        for (const Row& r : rows) {
            // The lookup runs afresh for each row, so a key that occurs twice in the list ends as
            // one row: with keys 5, 8, 5 the third row finds the first one and writes over it.
            const bool written = cells::WriteRow(table, where, sql::Values{key(r)},
                                                 [&](sql::Record& row, bool insert) {
                                                     // On an update the row was found by this very key,
                                                     // so it is set only for an insert. The fill
                                                     // functions therefore leave the key column out.
                                                     if (insert) row.setInteger(keyColumn, key(r));
                                                     fill(row, r);
                                                 });
            if (!written) return false;
        }
        return true;
    });
}

// Reads the columns that SaveAlbums writes, matched by name. A column added to one must be added
// to the other and to the table definition, or its value is lost on the way.
AlbumRow AlbumOf(const sql::Record& r) {
    AlbumRow a;
    a.unitId = cells::Integer(r, "unitId");
    a.unitName = cells::Text(r, "unitName");
    a.previewImg = cells::Text(r, "previewImg");
    a.createTime = cells::Integer(r, "createTime");
    a.cartoonIds = cells::Text(r, "cartoonIds");
    a.enable = cells::Integer(r, "enable");
    a.isDelete = cells::Integer(r, "isDelete");
    a.priority = cells::Integer(r, "priority");
    a.cartoonCount = cells::Integer(r, "cartoonCount");
    return a;
}

// The last three columns are read as optionals, so a film stored without a filter or an album
// stays distinguishable from one stored with the value 0.
FilmTrackRow FilmOf(const sql::Record& r) {
    FilmTrackRow f;
    f.unitId = cells::Integer(r, "unitId");
    f.unitType = cells::Integer(r, "unitType");
    f.gradeId = cells::Integer(r, "gradeId");
    f.priority = cells::Integer(r, "priority");
    f.difficulty = cells::Integer(r, "difficulty");
    f.name = cells::Text(r, "name");
    f.video = cells::Text(r, "video");
    f.bgMusic = cells::Text(r, "bgMusic");
    f.previewImg = cells::Text(r, "previewImg");
    f.content = cells::Text(r, "content");
    f.datFile = cells::Text(r, "datFile");
    f.zipUrl = cells::Text(r, "zipUrl");
    f.enable = cells::Integer(r, "enable");
    f.isDel = cells::Integer(r, "isDel");
    f.isNew = cells::Integer(r, "isNew");
    f.voiceType = OptionalInteger(r, "voiceType");
    f.filmType = OptionalInteger(r, "filmType");
    f.albumUnitId = OptionalInteger(r, "albumUnitId");
    return f;
}

MyDubResultRow MyDubResultOf(const sql::Record& r) {
    MyDubResultRow d;
    // SaveMyDubResults never writes this column, so a row read back can differ from the saved one
    // in rowId alone, which the defaulted comparison counts as unequal.
    d.rowId = cells::Integer(r, "_ID");
    d.resultId = cells::Integer(r, "resultId");
    d.userId = cells::Integer(r, "userId");
    d.cartoonId = cells::Integer(r, "cartoonId");
    d.score = cells::Real(r, "score");
    d.createTime = cells::Integer(r, "createTime");
    d.videoUrl = cells::Text(r, "videoUrl");
    d.resultUUID = cells::Text(r, "resultUUID");
    d.paramData = cells::Text(r, "paramData");
    d.eventData = cells::Text(r, "eventData");
    d.cartoonTitle = cells::Text(r, "cartoonTitle");
    d.previewImg = cells::Text(r, "previewImg");
    d.zipUrl = cells::Text(r, "zipUrl");
    return d;
}

// The _ID taken here is what later makes WriteSharedTrack update this row instead of adding one,
// so a caller that changes a dubbing should read it, alter the result and write that back. The
// optional columns keep NULL apart from an empty text or a 0.
SharedTrackRow SharedTrackOf(const sql::Record& r) {
    SharedTrackRow s;
    s.rowId = cells::Integer(r, "_ID");
    s.unitId = cells::Integer(r, "unitId");
    s.userId = cells::Integer(r, "userId");
    s.publicName = cells::Text(r, "publicName");
    s.publicType = cells::Integer(r, "publicType");
    s.mp3File = cells::Text(r, "mp3File");
    s.fraction = cells::Real(r, "fraction");
    s.taskTime = cells::Text(r, "taskTime");
    s.isPublished = cells::Flag(r, "isPublished");
    s.isReady = cells::Flag(r, "isReady");
    s.sendData = OptionalText(r, "sendData");
    s.isDel = cells::Flag(r, "isDel");
    s.unitType = OptionalInteger(r, "unitType");
    s.paramData = OptionalText(r, "paramData");
    s.serviceUrl = OptionalText(r, "serviceUrl");
    s.resultUuid = OptionalText(r, "resultUuid");
    return s;
}

// No row id is read: SaveDubTemp finds its row again through unitId, type, objId and paramData, so
// these four must come back unchanged for the same row to be updated.
DubTempRow DubTempOf(const sql::Record& r) {
    DubTempRow t;
    t.resultUuid = cells::Text(r, "resultUuid");
    t.objId = cells::Integer(r, "objId");
    t.unitId = cells::Integer(r, "unitId");
    t.type = cells::Text(r, "type");
    t.actionType = cells::Integer(r, "actionType");
    t.detailList = cells::Text(r, "detailList");
    t.paramData = cells::Text(r, "paramData");
    t.role = cells::Text(r, "role");
    return t;
}

}  // namespace

bool DubbingStore::SaveAlbums(const std::vector<AlbumRow>& rows, bool clearFirst) {
    // The row type is spelled out because it cannot be deduced from the key lambda: a lambda
    // converts to the function pointer parameter only once Row is known. For the same reason the
    // key lambda must capture nothing.
    return SaveKeyed<AlbumRow>(
        db_, "tav_cartoonAlbumList", tabledef::tav_cartoonAlbumList, "unitId", rows, clearFirst,
        [](const AlbumRow& a) { return a.unitId; },
        [](sql::Record& row, const AlbumRow& a) {
            row.setString("unitName", a.unitName);
            row.setString("previewImg", a.previewImg);
            row.setInteger("createTime", a.createTime);
            row.setString("cartoonIds", a.cartoonIds);
            row.setInteger("enable", a.enable);
            // The mark is stored as given and the row stays in the table; Albums leaves it out
            // when reading. An album therefore disappears from the list by being saved with
            // isDelete 1, or by being absent from a list saved with clearFirst.
            row.setInteger("isDelete", a.isDelete);
            row.setInteger("priority", a.priority);
            row.setInteger("cartoonCount", a.cartoonCount);
        });
}

bool DubbingStore::SaveFilmTracks(const std::vector<FilmTrackRow>& rows, bool clearFirst) {
    return SaveKeyed<FilmTrackRow>(
        db_, "tav_filmtrackNewcatalog", tabledef::tav_filmtrackNewcatalog, "unitId", rows,
        clearFirst, [](const FilmTrackRow& f) { return f.unitId; },
        [](sql::Record& row, const FilmTrackRow& f) {
            row.setInteger("unitType", f.unitType);
            row.setInteger("gradeId", f.gradeId);
            row.setInteger("priority", f.priority);
            row.setInteger("difficulty", f.difficulty);
            row.setString("name", f.name);
            row.setString("video", f.video);
            row.setString("bgMusic", f.bgMusic);
            row.setString("previewImg", f.previewImg);
            row.setString("content", f.content);
            row.setString("datFile", f.datFile);
            row.setString("zipUrl", f.zipUrl);
            row.setInteger("enable", f.enable);
            row.setInteger("isDel", f.isDel);
            row.setInteger("isNew", f.isNew);
            // These three are skipped when unset, not written as NULL, because each list knows
            // only some of them. A film saved first with its voiceType and then from an album's
            // list, which sets only albumUnitId, must not have its voiceType wiped by the second
            // save.
            if (f.voiceType) row.setInteger("voiceType", *f.voiceType);
            if (f.filmType) row.setInteger("filmType", *f.filmType);
            if (f.albumUnitId) row.setInteger("albumUnitId", *f.albumUnitId);
        });
}

bool DubbingStore::SaveMyDubResults(const std::vector<MyDubResultRow>& rows, bool clearFirst) {
    // Rows are matched by resultId alone, so each result needs its own. Several rows left at the
    // default 0 would share a single stored row, the last one winning.
    return SaveKeyed<MyDubResultRow>(
        db_, "tav_filmMyDubUpload", tabledef::tav_filmMyDubUpload, "resultId", rows, clearFirst,
        [](const MyDubResultRow& d) { return d.resultId; },
        [](sql::Record& row, const MyDubResultRow& d) {
            row.setInteger("userId", d.userId);
            row.setInteger("cartoonId", d.cartoonId);
            row.setDouble("score", d.score);
            row.setInteger("createTime", d.createTime);
            row.setString("videoUrl", d.videoUrl);
            row.setString("resultUUID", d.resultUUID);
            row.setString("paramData", d.paramData);
            row.setString("eventData", d.eventData);
            row.setString("cartoonTitle", d.cartoonTitle);
            row.setString("previewImg", d.previewImg);
            row.setString("zipUrl", d.zipUrl);
        });
}

std::vector<AlbumRow> DubbingStore::Albums() {
    // In SQL a comparison with NULL is not true, so this condition passes 0 but neither 1 nor
    // NULL. The enable column is not tested; a caller that cares must look at it in the row.
    return cells::SelectRows<AlbumRow>(db_, "tav_cartoonAlbumList", tabledef::tav_cartoonAlbumList,
                                       "isDelete <> 1", "", sql::Values{}, AlbumOf);
}

std::vector<FilmTrackRow> DubbingStore::AlbumFilms(int64_t albumUnitId) {
    // Only films saved with albumUnitId set can match, as NULL equals nothing. isDel is not part
    // of the condition, so the rows carry it for the caller to check.
    return cells::SelectRows<FilmTrackRow>(db_, "tav_filmtrackNewcatalog",
                                           tabledef::tav_filmtrackNewcatalog, "albumUnitId = ?", "",
                                           sql::Values{albumUnitId}, FilmOf);
}

// Builds the condition and its bound values side by side. For unitType 131, difficulty "2", no
// filmType and voiceType "1", the condition becomes "unitType = ? AND isDel <> 1 AND difficulty =
// ? AND voiceType = ?" with the values 131, "2", "1".
std::vector<FilmTrackRow> DubbingStore::SelectedFilms(int64_t unitType,
                                                      const FilmSelection& selection) {
    std::string where = "unitType = ? AND isDel <> 1";
    // Values are bound by position, so each added "?" needs its value appended in the same step
    // and the same order.
    sql::Values values{unitType};
    // The filters are texts, compared as SQLite compares a text with an integer column.
    if (selection.difficulty) {
        where += " AND difficulty = ?";
        values.emplace_back(*selection.difficulty);
    }
    if (selection.filmType) {
        where += " AND filmType = ?";
        values.emplace_back(*selection.filmType);
    }
    where += " AND voiceType = ?";
    // Unlike the two filters above, voiceType is not optional and always narrows the list; a film
    // whose voiceType column is NULL is never selected.
    values.emplace_back(selection.voiceType);
    return cells::SelectRows<FilmTrackRow>(db_, "tav_filmtrackNewcatalog",
                                           tabledef::tav_filmtrackNewcatalog, where, "", values,
                                           FilmOf);
}

std::vector<FilmTrackRow> DubbingStore::Films(int64_t unitType) {
    return cells::SelectRows<FilmTrackRow>(
        db_, "tav_filmtrackNewcatalog", tabledef::tav_filmtrackNewcatalog,
        "unitType = ? AND isDel <> 1", "", sql::Values{unitType}, FilmOf);
}

std::vector<MyDubResultRow> DubbingStore::MyDubResults(const std::string& paramData) {
    // The whole param data text must be equal, not just a part of it. userId is not tested, since
    // the database belongs to one user.
    return cells::SelectRows<MyDubResultRow>(db_, "tav_filmMyDubUpload",
                                             tabledef::tav_filmMyDubUpload, "paramData = ?", "",
                                             sql::Values{paramData}, MyDubResultOf);
}

bool DubbingStore::ReadSharedTrack(int64_t userId, int64_t unitId,
                                   std::optional<int64_t> publicType,
                                   std::optional<SharedTrackRow>* row) {
    // The condition and the values are chosen by the same test of publicType and must stay paired:
    // three placeholders with three values, or two with two. One row at most is read and no order
    // is asked for, so with several matches it is not defined which one comes back. Rows marked
    // isDel are found too.
    return cells::ReadFirst(
        cells::TrySelectRows<SharedTrackRow>(
            db_, "tav_filmsharedtrack", tabledef::tav_filmsharedtrack,
            publicType ? "userId == ? AND unitId == ? AND publicType == ?"
                       : "userId == ? AND unitId == ?",
            "", publicType ? sql::Values{userId, unitId, *publicType} : sql::Values{userId, unitId},
            SharedTrackOf, 1),
        row);
}

bool DubbingStore::ReadSharedTrackByKey(int64_t userId, int64_t unitId, const std::string& sendData,
                                        std::optional<SharedTrackRow>* row) {
    // A row whose sendData is NULL never matches here, whatever key is given, because SQL equality
    // with NULL is not true.
    return cells::ReadFirst(cells::TrySelectRows<SharedTrackRow>(
                                db_, "tav_filmsharedtrack", tabledef::tav_filmsharedtrack,
                                "userId == ? AND unitId == ? AND sendData == ?", "",
                                sql::Values{userId, unitId, sendData}, SharedTrackOf, 1),
                            row);
}

std::optional<SharedTrackRow> DubbingStore::FindSharedTrack(int64_t userId, int64_t unitId,
                                                            std::optional<int64_t> publicType) {
    std::optional<SharedTrackRow> row;
    // The result is dropped on purpose: after a failed read the row is simply still empty. A
    // caller that would insert when nothing is found must use ReadSharedTrack, which tells the two
    // cases apart.
    ReadSharedTrack(userId, unitId, publicType, &row);
    return row;
}

bool DubbingStore::WriteSharedTrack(const SharedTrackRow& s) {
    if (!db_.isOpen()) return false;
    try {
        sql::Table table(db_.handle(), "tav_filmsharedtrack", tabledef::tav_filmsharedtrack);
        sql::Record row(table.fields());
        // Left out for a new row, so that SQLite assigns the id. The new id is not handed back,
        // and writing the same struct again would add a second row; read the dubbing first to
        // update it.
        if (s.rowId != 0) row.setInteger("_ID", s.rowId);
        row.setInteger("unitId", s.unitId);
        row.setInteger("userId", s.userId);
        row.setString("publicName", s.publicName);
        row.setInteger("publicType", s.publicType);
        row.setString("mp3File", s.mp3File);
        row.setDouble("fraction", s.fraction);
        row.setString("taskTime", s.taskTime);
        row.setBool("isPublished", s.isPublished);
        row.setBool("isReady", s.isReady);
        SetOptional(row, "sendData", s.sendData);
        row.setBool("isDel", s.isDel);
        SetOptional(row, "unitType", s.unitType);
        SetOptional(row, "paramData", s.paramData);
        SetOptional(row, "serviceUrl", s.serviceUrl);
        SetOptional(row, "resultUuid", s.resultUuid);
        // The same test of rowId as above, so an update always has its _ID set in the record and
        // an insert never does.
        return s.rowId != 0 ? table.updateRecord(&row) : table.addRecord(&row);
    } catch (const sql::Exception& e) {
        TAV_REPORT_ONCE("the dubbing track is not stored: %s", e.message().c_str());
        return false;
    }
}

// Each given argument narrows the list. For user 7 and unit 12 the condition is "userId = ? AND
// isDel <> 1 AND unitId = ?" with the values 7, 12; with neither given it is just "isDel <> 1".
std::vector<SharedTrackRow> DubbingStore::SharedTracks(std::optional<int64_t> userId,
                                                       std::optional<int64_t> unitId) {
    std::string where = "isDel <> 1";
    sql::Values values;
    // This replaces the whole condition instead of extending it, so it has to come before the unit
    // is appended, while no value is bound yet.
    if (userId) {
        where = "userId = ? AND isDel <> 1";
        values.emplace_back(*userId);
    }
    if (unitId) {
        where += " AND unitId = ?";
        values.emplace_back(*unitId);
    }
    return cells::SelectRows<SharedTrackRow>(db_, "tav_filmsharedtrack",
                                             tabledef::tav_filmsharedtrack, where, "_ID DESC",
                                             values, SharedTrackOf);
}

bool DubbingStore::SaveDubTemp(const DubTempRow& t) {
    if (!db_.isOpen()) return false;
    try {
        sql::Table table(db_.handle(), "tav_cartoonTempData", tabledef::tav_cartoonTempData);
        // resultUuid, actionType, detailList and role are not part of the key: saving again with
        // the same four key values replaces them, while a different paramData makes a separate
        // row.
        return cells::WriteRow(table, "unitId == ? AND type == ? AND objId == ? AND paramData == ?",
                               sql::Values{t.unitId, t.type, t.objId, t.paramData},
                               [&](sql::Record& row, bool) {
                                   row.setString("resultUuid", t.resultUuid);
                                   // The key columns are set for an insert and an update alike; on
                                   // an update they only repeat the values the row was found by.
                                   row.setInteger("objId", t.objId);
                                   row.setInteger("unitId", t.unitId);
                                   row.setString("type", t.type);
                                   row.setInteger("actionType", t.actionType);
                                   row.setString("detailList", t.detailList);
                                   row.setString("paramData", t.paramData);
                                   row.setString("role", t.role);
                               });
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return false;
    }
}

std::optional<DubTempRow> DubbingStore::FindDubTemp(int64_t unitId, const std::string& type,
                                                    int64_t objId) {
    // paramData is not part of this lookup. If work was saved for the same unit, type and object
    // with two different param data, either row may come back, and the caller can tell which from
    // its paramData.
    return cells::SelectFirst<DubTempRow>(db_, "tav_cartoonTempData", tabledef::tav_cartoonTempData,
                                          "unitId = ? AND type = ? AND objId = ?", "",
                                          sql::Values{unitId, type, objId}, DubTempOf);
}

}  // namespace tavstore
