#include "database/stores/sync_store.h"

#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

std::string TextOf(const sql::Record& r, const char* column) {
    const sql::Value* v = r.getValue(column);
    return v && !v->isNull() ? v->asString() : std::string();
}
int64_t IntOf(const sql::Record& r, const char* column) {
    const sql::Value* v = r.getValue(column);
    return v ? v->asInteger() : 0;
}
double RealOf(const sql::Record& r, const char* column) {
    const sql::Value* v = r.getValue(column);
    return v ? v->asDouble() : 0;
}

bool TableExists(sql::Database& db, const char* name, const sql::Field* definition) {
    sql::Table table(db.handle(), name, definition);
    return table.exists();
}

// Runs the select over the table's definition and reads each row; nothing when the table is
// missing.
template <class Row, class Read>
std::vector<Row> Rows(sql::Database& db, const char* table, const sql::Field* definition,
                      const char* where, Read read) {
    std::vector<Row> rows;
    if (!TableExists(db, table, definition)) return rows;
    sql::RecordSet set(db.handle(), definition);
    if (!set.query(std::string("select * from ") + table + " where " + where + " order by _ID"))
        throw StoreError(std::string("select from ") + table + ": " + set.errorMessage());
    for (int i = 0; i < set.count(); ++i) rows.push_back(read(*set.getRecord(i)));
    return rows;
}

void Run(const sql::Handle& handle, const std::string& text, const sql::Values& values) {
    sql::RecordSet set(handle);
    if (!set.query(text, values)) throw StoreError(text + ": " + set.errorMessage());
}

// The columns by which a companion's copy is the same score as the client's.
constexpr char kSameScore[] =
    "userId = ? and paperId = ? and paperScore = ? and evalScore = ? and ifnull(testId, 0) = ? "
    "and ifnull(evalScoreDetail, '') = ? and ifnull(resultContent, '') = ? and "
    "ifnull(reportContent, '') = ?";

sql::Values ScoreKey(int64_t userId, const ExamScore& s) {
    return sql::Values{userId,   s.paperId, s.paperScore, s.evalScore,
                       s.testId, s.detail,  s.result,     s.report};
}

}  // namespace

std::vector<SharedDubbing> SyncStore::DubbingsToPublish() {
    return Rows<SharedDubbing>(db_, "tav_filmsharedtrack", tabledef::tav_filmsharedtrack,
                               "isReady = 1 and isPublished = 0", [](const sql::Record& r) {
                                   SharedDubbing d;
                                   d.id = IntOf(r, "_ID");
                                   d.unitId = IntOf(r, "unitId");
                                   d.publicType = static_cast<int>(IntOf(r, "publicType"));
                                   d.publicName = TextOf(r, "publicName");
                                   d.fraction = RealOf(r, "fraction");
                                   d.taskTime = TextOf(r, "taskTime");
                                   d.mp3File = TextOf(r, "mp3File");
                                   d.paramData = TextOf(r, "paramData");
                                   return d;
                               });
}

void SyncStore::MarkDubbingPublished(int64_t id) {
    Run(db_.handle(), "update tav_filmsharedtrack set isPublished = 1 where _ID = ?",
        sql::Values{id});
}

std::vector<ExamScore> SyncStore::ScoresToUpload() {
    return Rows<ExamScore>(db_, "tav_evaluationScore", tabledef::tav_evaluationScore,
                           "isUploaded = 0 and isDel = 0", [](const sql::Record& r) {
                               ExamScore s;
                               s.id = IntOf(r, "_ID");
                               s.paperId = IntOf(r, "paperId");
                               s.paperScore = RealOf(r, "paperScore");
                               s.evalScore = RealOf(r, "evalScore");
                               s.detail = TextOf(r, "evalScoreDetail");
                               s.result = TextOf(r, "resultContent");
                               s.report = TextOf(r, "reportContent");
                               s.testId = IntOf(r, "testId");
                               return s;
                           });
}

void SyncStore::MarkScoreUploaded(int64_t id) {
    Run(db_.handle(), "update tav_evaluationScore set isUploaded = 1 where _ID = ?",
        sql::Values{id});
}

std::vector<PointRecord> SyncStore::PointRecordsToUpload() {
    return Rows<PointRecord>(db_, "tav_integalRecord", tabledef::tav_integalRecord,
                             "isUploaded = 0 and isDel = 0", [](const sql::Record& r) {
                                 PointRecord p;
                                 p.id = IntOf(r, "_ID");
                                 p.remark = TextOf(r, "remark");
                                 p.objId = IntOf(r, "objId");
                                 p.fraction = RealOf(r, "fraction");
                                 p.createTime = TextOf(r, "createTime");
                                 p.integral = RealOf(r, "integral");
                                 p.type = static_cast<int>(IntOf(r, "type"));
                                 return p;
                             });
}

void SyncStore::MarkPointRecordUploaded(int64_t id) {
    Run(db_.handle(), "update tav_integalRecord set isUploaded = 1 where _ID = ?", sql::Values{id});
}

CompanionScores::CompanionScores(const std::string& path) {
    db_.open(path);
    present_ =
        db_.isOpen() && TableExists(db_, "exam_evaluationscore", tabledef::exam_evaluationscore);
}

bool CompanionScores::HasSent(int64_t userId, const ExamScore& score) {
    if (!present_) return false;
    sql::RecordSet sent(db_.handle());
    return sent.query(std::string("select _ID from exam_evaluationscore where ") + kSameScore +
                          " and isUploaded = 2",
                      ScoreKey(userId, score)) &&
           sent.count() > 0;
}

void CompanionScores::MarkSent(int64_t userId, const ExamScore& score) {
    if (!present_) return;
    // A failure here only means the companion may send the score once more.
    sql::RecordSet mark(db_.handle());
    mark.query(std::string("update exam_evaluationscore set isUploaded = 2 where _ID = (select "
                           "_ID from exam_evaluationscore where ") +
                   kSameScore + " order by _ID limit 1)",
               ScoreKey(userId, score));
}

}  // namespace tavstore
