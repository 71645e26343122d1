/*
 * Reads the local rows that still wait for the server and flips a flag on a row once the caller
 * reports that it was accepted. The list reads go through Rows, which checks for the table, builds
 * the select and turns each record into a struct with the reader it is given. The expected order
 * is read, send, then mark with the id from the row that was read; a row whose mark never ran
 * comes back at the next read.
 */
#include "database/stores/sync_store.h"

#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/stores/exam_score_row.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

using cells::Integer;
using cells::Real;
using cells::Text;

using cells::TableExists;

// The rows of the table matching `where`, in `order`; nothing when the table is missing.
template <class Row, class Read>
std::vector<Row> Rows(sql::Database& db, const char* table, const sql::Field* definition,
                      const char* where, Read read, const char* order = "_ID") {
    // A missing table gives the same empty list as a table with no waiting rows. The check must
    // come first, since a select on an absent table fails instead of giving no rows.
    if (!TableExists(db, table, definition)) return {};
    // The table, condition and order become part of the statement text, so they must stay literals
    // of this code. PublishedDubbings, for one, ends in "where isReady = 1 and isPublished = 1
    // order by _ID DESC".
    return cells::Query<Row>(
        db, table, definition,
        std::string("select * from ") + table + " where " + where + " order by " + order, {}, read);
}

SharedDubbing ReadDubbing(const sql::Record& r) {
    SharedDubbing d;
    d.id = Integer(r, "_ID");
    d.unitId = Integer(r, "unitId");
    d.publicType = static_cast<int>(Integer(r, "publicType"));
    d.publicName = Text(r, "publicName");
    d.fraction = Real(r, "fraction");
    d.taskTime = Text(r, "taskTime");
    d.mp3File = Text(r, "mp3File");
    d.paramData = Text(r, "paramData");
    d.unitType = Integer(r, "unitType");
    d.resultUuid = Text(r, "resultUuid");
    d.sendData = Text(r, "sendData");
    return d;
}

}  // namespace

std::vector<SharedDubbing> SyncStore::DubbingsToPublish() {
    // SQL comparisons with null are not true, so a row whose isPublished is null appears neither
    // here nor in PublishedDubbings.
    return Rows<SharedDubbing>(db_, "tav_filmsharedtrack", tabledef::tav_filmsharedtrack,
                               "isReady = 1 and isPublished = 0", ReadDubbing);
}

bool SyncStore::HasDubbingsToPublish() {
    if (!TableExists(db_, "tav_filmsharedtrack", tabledef::tav_filmsharedtrack)) return false;
    sql::Table tracks(db_.handle(), "tav_filmsharedtrack", tabledef::tav_filmsharedtrack);
    const int64_t found = tracks.countRecords("isReady = 1 and isPublished = 0", sql::Values{}, 1);
    // A negative count stands for a failed statement. Without this throw the comparison below
    // would report the failure as nothing to publish.
    if (found < 0) throw StoreError("select from tav_filmsharedtrack: " + tracks.errorMessage());
    return found > 0;
}

std::vector<SharedDubbing> SyncStore::PublishedDubbings() {
    return Rows<SharedDubbing>(db_, "tav_filmsharedtrack", tabledef::tav_filmsharedtrack,
                               "isReady = 1 and isPublished = 1", ReadDubbing, "_ID DESC");
}

bool SyncStore::ClearDubbingRecording(const std::string& sendData) {
    if (!TableExists(db_, "tav_filmsharedtrack", tabledef::tav_filmsharedtrack)) return false;
    // The subselect narrows the update to the lowest matching _ID. If rows 4 and 9 both name the
    // recording, the first call empties row 4, the second row 9, and a third finds none and
    // returns false.
    return cells::Run(db_,
                      "update tav_filmsharedtrack set sendData = '' where _ID = (select _ID from "
                      "tav_filmsharedtrack where sendData = ? order by _ID limit 1)",
                      sql::Values{sendData}) == 1;
}

void SyncStore::MarkDubbingPublished(int64_t id) {
    // Moves the row from the result of DubbingsToPublish to that of PublishedDubbings. Repeating
    // it leaves the flag at 1, and an id without a row goes unreported because the result is
    // dropped.
    cells::Run(db_, "update tav_filmsharedtrack set isPublished = 1 where _ID = ?",
               sql::Values{id});
}

std::vector<ExamScore> SyncStore::ScoresToUpload() {
    return Rows<ExamScore>(db_, "tav_evaluationScore", tabledef::tav_evaluationScore,
                           "isUploaded = 0 and isDel = 0", cells::ReadExamScore);
}

void SyncStore::MarkScoreUploaded(int64_t id) {
    cells::Run(db_, "update tav_evaluationScore set isUploaded = 1 where _ID = ?", sql::Values{id});
}

std::vector<PointRecord> SyncStore::PointRecordsToUpload() {
    return Rows<PointRecord>(db_, "tav_integalRecord", tabledef::tav_integalRecord,
                             "isUploaded = 0 and isDel = 0", [](const sql::Record& r) {
                                 PointRecord p;
                                 p.id = Integer(r, "_ID");
                                 p.remark = Text(r, "remark");
                                 p.objId = Integer(r, "objId");
                                 p.fraction = Real(r, "fraction");
                                 p.createTime = Text(r, "createTime");
                                 p.integral = Real(r, "integral");
                                 p.type = static_cast<int>(Integer(r, "type"));
                                 p.uuid = Text(r, "uuid");
                                 p.machineId = Text(r, "machineId");
                                 p.tavAccessToken = Text(r, "tavAccessToken");
                                 return p;
                             });
}

void SyncStore::MarkPointRecordUploaded(int64_t id) {
    cells::Run(db_, "update tav_integalRecord set isUploaded = 1 where _ID = ?", sql::Values{id});
}

}  // namespace tavstore
