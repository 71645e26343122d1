// The companion's database and the client's scores as the companion reads them.
#include "database/stores/companion_store.h"

#include "common/log_helper.h"
#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "database/sql_check.h"
#include "database/stores/exam_score_row.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

using cells::Flag;
using cells::Integer;
using cells::Real;
using cells::Text;
using sql::Field;

// The field lists serve twice: Open creates and upgrades the tables from them, and the queries and
// inserts below read and fill records by the same names. Each starts with sql::UseKey and must end
// with sql::UseEnd, as the arrays are passed around as bare pointers without a length. A column
// renamed here must also be renamed in the readers, the inserts and the SQL texts.
const Field kSystem[] = {
    Field(sql::UseKey),
    Field("userId", sql::TypeInteger, sql::FlagNotNull),
    Field("userName", sql::TypeText, sql::FlagNotNull),
    Field("loginTime", sql::TypeText, sql::FlagNone),
    Field("accessId", sql::TypeText, sql::FlagNone),
    Field("accessKey", sql::TypeText, sql::FlagNone),
    Field("host", sql::TypeText, sql::FlagNone),
    Field("bucketName", sql::TypeText, sql::FlagNone),
    Field("timestamp", sql::TypeText, sql::FlagNone),
    Field(sql::UseEnd),
};

// In the three upload tables `isUploaded` is a state, not a flag: 0 is held back, 1 is to be put,
// 2 is put. FilesToUpload selects 1 alone, and MarkFilePut moves rows to 2.
const Field kEvaluate[] = {
    Field(sql::UseKey),
    Field("userId", sql::TypeInteger, sql::FlagNotNull),
    Field("testId", sql::TypeInteger, sql::FlagNotNull),
    Field("filePath", sql::TypeText, sql::FlagNotNull),
    Field("fileUploadDir", sql::TypeText, sql::FlagNotNull),
    Field("isUploaded", sql::TypeInteger, sql::FlagNotNull),
    Field(sql::UseEnd),
};

// Differs from kEvaluate by `itemId`, which is why FilesToUpload reads that column for file type 2
// alone.
const Field kNotEvaluate[] = {
    Field(sql::UseKey),
    Field("userId", sql::TypeInteger, sql::FlagNotNull),
    Field("testId", sql::TypeInteger, sql::FlagNotNull),
    Field("itemId", sql::TypeText, sql::FlagNotNull),
    Field("filePath", sql::TypeText, sql::FlagNotNull),
    Field("fileUploadDir", sql::TypeText, sql::FlagNotNull),
    Field("isUploaded", sql::TypeInteger, sql::FlagNotNull),
    Field(sql::UseEnd),
};

// Carries no pupil, test or upload folder, so a reader of the upload tables must not ask this one
// for them.
const Field kFound[] = {
    Field(sql::UseKey),
    Field("filePath", sql::TypeText, sql::FlagNotNull),
    Field("isUploaded", sql::TypeInteger, sql::FlagNotNull),
    Field(sql::UseEnd),
};

// The list itself does not make `key` unique, so Value orders by _ID and takes one row, and
// SetValue looks for an existing row before it adds one.
const Field kKeyValue[] = {
    Field(sql::UseKey),
    Field("key", sql::TypeText, sql::FlagNotNull),
    Field("value", sql::TypeText, sql::FlagNotNull),
    Field(sql::UseEnd),
};

// Here `isUploaded` is written as 0 for a copy to send and 2 for a sent one, while the client's
// own table marks a sent score with 1; the two must not be mixed up when a query is moved from one
// to the other. `testId` and the texts may be null, which kSameScore allows for.
const Field kScores[] = {
    Field(sql::UseKey),
    Field("userId", sql::TypeInteger, sql::FlagNotNull),
    Field("paperId", sql::TypeInteger, sql::FlagNotNull),
    Field("paperScore", sql::TypeReal, sql::FlagNotNull),
    Field("evalScore", sql::TypeReal, sql::FlagNotNull),
    Field("evalScoreDetail", sql::TypeText, sql::FlagNone),
    Field("reportContent", sql::TypeText, sql::FlagNone),
    Field("evalTime", sql::TypeText, sql::FlagNone),
    Field("testId", sql::TypeInteger, sql::FlagNone),
    Field("answer", sql::TypeText, sql::FlagNone),
    Field("resultContent", sql::TypeText, sql::FlagNone),
    Field("isUploaded", sql::TypeInteger, sql::FlagNone),
    Field("isDel", sql::TypeInteger, sql::FlagNone),
    Field("uuid", sql::TypeText, sql::FlagNone),
    Field("machineId", sql::TypeText, sql::FlagNone),
    Field("tavAccessToken", sql::TypeText, sql::FlagNone),
    Field(sql::UseEnd),
};

// The four status columns may be null, so a query for unfinished rows has to test for null as well
// as for 0.
const Field kEvalLog[] = {
    Field(sql::UseKey),
    Field("userId", sql::TypeInteger, sql::FlagNotNull),
    Field("unitType", sql::TypeText, sql::FlagNone),
    Field("unitId", sql::TypeText, sql::FlagNone),
    Field("wavFileName", sql::TypeText, sql::FlagNone),
    Field("datFileName", sql::TypeText, sql::FlagNone),
    Field("score", sql::TypeReal, sql::FlagNone),
    Field("evalType", sql::TypeInteger, sql::FlagNone),
    Field("spendTime", sql::TypeInteger, sql::FlagNone),
    Field("wavOSSStatus", sql::TypeBool, sql::FlagNone),
    Field("datOSSStatus", sql::TypeBool, sql::FlagNone),
    Field("wavdatStatus", sql::TypeBool, sql::FlagNone),
    Field("evalStatus", sql::TypeBool, sql::FlagNone),
    Field("createTime", sql::TypeText, sql::FlagNotNull),
    Field("isDel", sql::TypeBool, sql::FlagNotNull),
    Field("recordId", sql::TypeText, sql::FlagNone),
    Field(sql::UseEnd),
};

// The tables that hold files to put, in the order of their file types 1 to 3.
struct UploadTable {
    // Joined unbound into the SQL texts of FilesToUpload and MarkFilePut, so it must stay a fixed
    // name from this table.
    const char* name;
    const Field* definition;
};
// The position gives the file type: FilesToUpload counts from 1 while it walks the array, so
// exam_found, the third entry, becomes type 3. Another order would change the types callers
// receive and make the reader ask for columns a table does not have.
const UploadTable kUploadTables[] = {
    {"exam_evaluate", kEvaluate},
    {"exam_notevaluate", kNotEvaluate},
    {"exam_found", kFound},
};

// Inserts one row filled by `fill`; throws when the write is refused.
template <typename Fill>
void Insert(sql::Table& table, Fill fill) {
    // The record takes its layout from the table's own fields, so `fill` can set only columns of
    // the definition the table was made with.
    sql::Record record(table.fields());
    fill(record);
    if (!table.addRecord(&record))
        throw StoreError(std::string("insert into ") + table.name() + ": " + table.errorMessage());
}

// For a single row: makes the table object for this one call. A caller with many rows makes the
// table once and uses the overload above, as AddEvaluated does.
template <typename Fill>
void Insert(sql::Database& db, const char* name, const Field* definition, Fill fill) {
    sql::Table table(db.handle(), name, definition);
    Insert(table, fill);
}

// Reads each column by name, so the statement must select them all; the login queries use `select
// *` for that.
CompanionLogin ReadLogin(const sql::Record& r) {
    CompanionLogin login;
    login.userId = Integer(r, "userId");
    login.userName = Text(r, "userName");
    login.loginTime = Text(r, "loginTime");
    login.accessId = Text(r, "accessId");
    login.accessKey = Text(r, "accessKey");
    login.host = Text(r, "host");
    login.bucketName = Text(r, "bucketName");
    login.timestamp = Text(r, "timestamp");
    return login;
}

// Serves both the client's table and the companion's copies, so both must offer the columns named
// here.
ClientScore ReadScore(const sql::Record& r) {
    ClientScore s;
    // The cast assigns just the ExamScore part of `s`; the three account texts that ClientScore
    // adds are filled afterwards.
    static_cast<ExamScore&>(s) = cells::ReadExamScore(r);
    s.uuid = Text(r, "uuid");
    s.machineId = Text(r, "machineId");
    s.tavAccessToken = Text(r, "tavAccessToken");
    return s;
}

// Null marks come out as false, which agrees with the two log queries that treat null as not done.
// `isDel` is not carried into the row.
EvalLogRow ReadEvalLog(const sql::Record& r) {
    EvalLogRow row;
    row.id = Integer(r, "_ID");
    row.userId = Integer(r, "userId");
    row.unitType = Text(r, "unitType");
    row.unitId = Text(r, "unitId");
    row.wavFileName = Text(r, "wavFileName");
    row.datFileName = Text(r, "datFileName");
    row.score = Real(r, "score");
    row.evalType = Integer(r, "evalType");
    row.spendTime = Integer(r, "spendTime");
    row.wavOSSStatus = Flag(r, "wavOSSStatus");
    row.datOSSStatus = Flag(r, "datOSSStatus");
    row.wavdatStatus = Flag(r, "wavdatStatus");
    row.evalStatus = Flag(r, "evalStatus");
    row.createTime = Text(r, "createTime");
    row.recordId = Text(r, "recordId");
    return row;
}

// `where` and `name` become part of the statement, so they must be fixed texts; whatever comes
// from outside goes into `values`, one for each `?` in order.
bool Any(sql::Database& db, const char* name, const Field* definition, const std::string& where,
         const sql::Values& values) {
    // Only the number of rows counts: each is mapped to a dummy 0, and `limit 1` lets the search
    // stop at the first match. An empty result means no such row.
    return !cells::Query<int>(
                db, name, definition,
                std::string("select _ID from ") + name + " where " + where + " limit 1", values,
                [](const sql::Record&) { return 0; })
                .empty();
}

// The columns by which a companion's copy is the same score as the client's.
constexpr char kSameScore[] =
    "userId = ? and paperId = ? and paperScore = ? and evalScore = ? and ifnull(testId, 0) = ? "
    "and ifnull(evalScoreDetail, '') = ? and ifnull(resultContent, '') = ? and "
    "ifnull(reportContent, '') = ?";

// The values must stand in the order of the `?` marks in kSameScore: the result text comes before
// the report. The readers turn a null testId into 0 and null texts into "", and kSameScore folds
// the stored nulls the same way, so a copy with a null testId still matches a score whose testId
// is 0. The evaluation time is not compared.
sql::Values ScoreKey(int64_t userId, const ExamScore& s) {
    return sql::Values{userId,   s.paperId, s.paperScore, s.evalScore,
                       s.testId, s.detail,  s.result,     s.report};
}

}  // namespace

// Must run before a CompanionStore is used on the file, as the other methods expect the tables and
// their newer columns to be there.
void CompanionStore::Open(sql::Database& db, const std::string& utf8Path) {
    db.open(utf8Path);
    if (!db.isOpen()) throw StoreError("Database::open: " + db.errorMessage());
    // Columns added as TEXT to files made before they existed.
    static constexpr tabledef::AddedColumn kSystemAdded[] = {{"timestamp", sql::TypeText}};
    // These names also stand in kScores: the full list describes the table, this one the columns
    // an older file may lack. A later column belongs in both.
    static constexpr tabledef::AddedColumn kScoresAdded[] = {
        {"uuid", sql::TypeText}, {"machineId", sql::TypeText}, {"tavAccessToken", sql::TypeText}};
    static constexpr tabledef::AddedColumn kEvalLogAdded[] = {{"recordId", sql::TypeText}};
    const tabledef::SchemaStep steps[] = {
        {"exam_system", kSystem, kSystemAdded},
        {"exam_evaluate", kEvaluate, {}},
        {"exam_notevaluate", kNotEvaluate, {}},
        {"exam_found", kFound, {}},
        {"exam_keyvalue", kKeyValue, {}},
        {"exam_evaluationscore", kScores, kScoresAdded},
        {"exam_evaluationlog", kEvalLog, kEvalLogAdded},
    };
    // The guard starts its workers together and each opens the file: the tables are looked at
    // and made under the write lock, or a start that found a table missing would fail on it
    // once another start had made it, and go on without the tables after it.
    StoreTransaction transaction(db);
    // Goes through all seven steps in one transaction and gathers the outcome in the report.
    const tabledef::SchemaReport report = tabledef::ApplySchema(db, steps);
    // Throwing here passes over the Commit, so a failed step does not leave a half-upgraded file
    // behind.
    if (!report.ok()) throw StoreError(report.firstFailure);
    transaction.Commit();
}

// Nothing means the key has no row; a stored empty text is returned as "". Were a key present
// twice, the row with the lowest _ID would answer.
std::optional<std::string> CompanionStore::Value(const std::string& key) {
    return cells::FirstOf(cells::Query<std::string>(
        db_, "exam_keyvalue", kKeyValue,
        "select * from exam_keyvalue where key = ? order by _ID limit 1", sql::Values{key},
        [](const sql::Record& r) { return Text(r, "value"); }));
}

// Updates the key's row or adds one. The two kinds of failure differ: a failed lookup throws
// StoreError, a refused write returns false, so the caller has to check the result too.
bool CompanionStore::SetValue(const std::string& key, const std::string& value) {
    sql::Table table(db_.handle(), "exam_keyvalue", kKeyValue);
    if (!table.openFirst("key = ?", "", sql::Values{key}))
        throw StoreError("select from exam_keyvalue: " + table.errorMessage());
    // No top record means the key is new, and the code goes on to insert it.
    if (sql::Record* row = table.getTopRecord()) {
        row->setString("value", value);
        return table.updateRecord(row);
    }
    sql::Record fresh(table.fields());
    fresh.setString("key", key);
    fresh.setString("value", value);
    return table.addRecord(&fresh);
}

// Does not go through Insert, which throws, because a refused write is answered with false here.
// Each call adds a row, even for a pupil who logged in before; the latest-login queries rely on
// that growing order.
bool CompanionStore::AddLogin(const CompanionLogin& login) {
    sql::Table table(db_.handle(), "exam_system", kSystem);
    sql::Record record(table.fields());
    record.setInteger("userId", login.userId);
    record.setString("userName", login.userName);
    record.setString("loginTime", login.loginTime);
    record.setString("accessId", login.accessId);
    record.setString("accessKey", login.accessKey);
    record.setString("host", login.host);
    record.setString("bucketName", login.bucketName);
    record.setString("timestamp", login.timestamp);
    return table.addRecord(&record);
}

std::vector<CompanionLogin> CompanionStore::Logins() {
    return cells::Query<CompanionLogin>(db_, "exam_system", kSystem,
                                        "select * from exam_system order by _ID", {}, ReadLogin);
}

// Latest means the highest _ID, that is, the row added last; `loginTime` is a text and is not
// compared.
std::optional<CompanionLogin> CompanionStore::LatestLogin() {
    return cells::FirstOf(cells::Query<CompanionLogin>(
        db_, "exam_system", kSystem, "select * from exam_system order by _ID desc limit 1", {},
        ReadLogin));
}

// The answer "" covers both a pupil without a login and a login stored without a timestamp, so
// callers cannot tell the two apart.
std::string CompanionStore::LatestTimestampOf(int64_t userId) {
    const std::optional<CompanionLogin> login = cells::FirstOf(cells::Query<CompanionLogin>(
        db_, "exam_system", kSystem,
        "select * from exam_system where userId = ? order by _ID desc limit 1", sql::Values{userId},
        ReadLogin));
    return login ? login->timestamp : std::string();
}

// Stored with `isUploaded` 0, which keeps the file out of FilesToUpload until ReleaseUnevaluated
// raises it to 1 for the whole upload folder.
void CompanionStore::AddUnevaluated(const ExamRecording& recording) {
    Insert(db_, "exam_notevaluate", kNotEvaluate, [&](sql::Record& record) {
        record.setInteger("userId", recording.userId);
        record.setInteger("testId", recording.testId);
        record.setString("itemId", recording.itemId);
        record.setString("fileUploadDir", recording.uploadDir);
        record.setString("filePath", recording.filePath);
        record.setInteger("isUploaded", 0);
    });
}

// The rows start at 1 and so are due at once. If one insert throws, the Commit is not reached and
// none of the recordings is kept. `itemId` is not stored, as exam_evaluate has no such column.
void CompanionStore::AddEvaluated(const std::vector<ExamRecording>& recordings) {
    StoreTransaction transaction(db_);
    sql::Table table(db_.handle(), "exam_evaluate", kEvaluate);
    for (const ExamRecording& recording : recordings) {
        Insert(table, [&](sql::Record& record) {
            record.setInteger("userId", recording.userId);
            record.setInteger("testId", recording.testId);
            record.setString("fileUploadDir", recording.uploadDir);
            record.setString("filePath", recording.filePath);
            record.setInteger("isUploaded", 1);
        });
    }
    transaction.Commit();
}

// The condition on 0 matters: without it, rows already at 2 would fall back to 1 and their files
// would be put a second time. Calling it again for the same folder changes nothing.
void CompanionStore::ReleaseUnevaluated(const std::string& uploadDir) {
    cells::Run(db_,
               "update exam_notevaluate set isUploaded = 1 where fileUploadDir = ? and "
               "isUploaded = 0",
               sql::Values{uploadDir});
}

bool CompanionStore::IsEvaluated(const std::string& filePath) {
    return Any(db_, "exam_evaluate", kEvaluate, "filePath = ?", sql::Values{filePath});
}

// With the tail "a.wav", 5 bytes long, substr starts 5 bytes before the end of the path, so
// "x/a.wav" matches and "x/a.mp3" does not. A path shorter than the tail yields fewer bytes and
// cannot be equal. The tail is bound twice, once for its length and once for the comparison.
bool CompanionStore::IsEvaluatedIn(const std::string& uploadDir, const std::string& tail) {
    // Every path ends with nothing, a missing one too.
    if (tail.empty())
        return Any(db_, "exam_evaluate", kEvaluate, "fileUploadDir = ?", sql::Values{uploadDir});
    // The path's last bytes are the tail's, compared as bytes (a blob's substr and length count
    // bytes, a text's characters); a missing path ends with no tail.
    return Any(db_, "exam_evaluate", kEvaluate,
               "fileUploadDir = ? and substr(cast(filePath as blob), -length(cast(? as blob))) = "
               "cast(? as blob)",
               sql::Values{uploadDir, tail, tail});
}

// A path already in exam_found keeps its row and its mark, whatever `isUploaded` says now; so
// finding a file again does not reset one that was put. The other two upload tables are not looked
// at.
void CompanionStore::AddFound(const std::string& filePath, int isUploaded) {
    if (Any(db_, "exam_found", kFound, "filePath = ?", sql::Values{filePath})) return;
    Insert(db_, "exam_found", kFound, [&](sql::Record& record) {
        record.setString("filePath", filePath);
        record.setInteger("isUploaded", isUploaded);
    });
}

// Collects the rows marked 1, table by table and by _ID within each, so evaluated recordings come
// before unevaluated ones and found files last. Nothing is changed by the reading: the rows come
// back on the next call until MarkFilePut is told of their paths.
std::vector<FileToUpload> CompanionStore::FilesToUpload() {
    std::vector<FileToUpload> files;
    int fileType = 0;
    for (const UploadTable& t : kUploadTables) {
        ++fileType;
        const std::vector<FileToUpload> rows = cells::Query<FileToUpload>(
            db_, t.name, t.definition,
            std::string("select * from ") + t.name + " where isUploaded = ? order by _ID",
            sql::Values{1}, [fileType](const sql::Record& r) {
                FileToUpload file;
                file.fileType = fileType;
                file.filePath = Text(r, "filePath");
                // exam_found lacks these three columns, so for type 3 the ids stay 0 and the
                // folder stays "".
                if (fileType != 3) {
                    file.userId = Integer(r, "userId");
                    file.testId = Integer(r, "testId");
                    file.uploadDir = Text(r, "fileUploadDir");
                }
                if (fileType == 2) file.itemId = Text(r, "itemId");
                return file;
            });
        files.insert(files.end(), rows.begin(), rows.end());
    }
    return files;
}

// The path alone does not tell which table holds it, so all three are updated. The old state is
// not tested: a held-back row goes from 0 to 2 as well, and a later ReleaseUnevaluated, which
// touches only rows at 0, will not queue it.
void CompanionStore::MarkFilePut(const std::string& filePath) {
    for (const UploadTable& t : kUploadTables)
        cells::Run(db_, std::string("update ") + t.name + " set isUploaded = 2 where filePath = ?",
                   sql::Values{filePath});
}

// Recognises a copy by its evaluation time, not by the scores and texts that kSameScore compares.
// Two attempts at one test with equal scores but different times therefore count as two copies.
bool CompanionStore::HasScoreCopy(int64_t userId, int64_t paperId, int64_t testId,
                                  const std::string& evalTime) {
    return Any(db_, "exam_evaluationscore", kScores,
               "userId = ? and paperId = ? and testId = ? and evalTime = ?",
               sql::Values{userId, paperId, testId, evalTime});
}

// Adds a row without looking for an equal one; a caller that wants no duplicates asks HasScoreCopy
// first. The pupil comes from `userId`, since the score itself is not asked for one.
void CompanionStore::AddScoreCopy(int64_t userId, const ClientScore& score, bool sent) {
    Insert(db_, "exam_evaluationscore", kScores, [&](sql::Record& record) {
        record.setInteger("userId", userId);
        cells::SetScoreColumns(record, score.testId, score.paperId, score.paperScore,
                               score.evalScore, score.detail, score.report, score.evalTime);
        record.setString("answer", "");
        record.setString("resultContent", score.result);
        // 2 makes HasSent find the copy and keeps it out of ScoresToSend; 0 queues it there.
        record.setInteger("isUploaded", sent ? 2 : 0);
        record.setInteger("isDel", 0);
        record.setString("uuid", score.uuid);
        record.setString("machineId", score.machineId);
        record.setString("tavAccessToken", score.tavAccessToken);
    });
}

// Each copy carries its _ID, which the caller hands to MarkScoreSent after sending; until then the
// copy is returned again. Rows with a null mark do not match the comparison with 0.
std::vector<ScoreCopy> CompanionStore::ScoresToSend() {
    return cells::Query<ScoreCopy>(
        db_, "exam_evaluationscore", kScores,
        "select * from exam_evaluationscore where isUploaded = ? and isDel = ? order by _ID",
        sql::Values{0, 0}, [](const sql::Record& r) {
            ScoreCopy copy;
            copy.id = Integer(r, "_ID");
            copy.userId = Integer(r, "userId");
            copy.score = ReadScore(r);
            return copy;
        });
}

// Writes 2, the value HasSent looks for; the client's own sent mark, 1, would not be recognised
// there.
void CompanionStore::MarkScoreSent(int64_t id) {
    cells::Run(db_, "update exam_evaluationscore set isUploaded = 2 where _ID = ?",
               sql::Values{id});
}

bool CompanionStore::EvalLogsExist() {
    return cells::TableExists(db_, "exam_evaluationlog", kEvalLog);
}

// `row.id` is ignored, as the database gives the new row its key. The four marks are stored as
// passed, so a row added with all of them false appears in both log queries below.
void CompanionStore::AddEvalLog(const EvalLogRow& row) {
    Insert(db_, "exam_evaluationlog", kEvalLog, [&](sql::Record& record) {
        record.setInteger("userId", row.userId);
        record.setString("unitType", row.unitType);
        record.setString("unitId", row.unitId);
        record.setString("wavFileName", row.wavFileName);
        record.setString("datFileName", row.datFileName);
        record.setDouble("score", row.score);
        record.setInteger("evalType", row.evalType);
        record.setInteger("spendTime", row.spendTime);
        record.setBool("wavOSSStatus", row.wavOSSStatus);
        record.setBool("datOSSStatus", row.datOSSStatus);
        record.setBool("wavdatStatus", row.wavdatStatus);
        record.setBool("evalStatus", row.evalStatus);
        record.setString("createTime", row.createTime);
        record.setBool("isDel", false);
        record.setString("recordId", row.recordId);
    });
}

// One unfinished file is enough: a row with wavOSSStatus 1 and datOSSStatus null is returned, read
// as true and false, so the caller must check each mark before putting a file. The explicit null
// tests are needed because `null = 0` is not true in SQL. `isDel` is not tested.
std::vector<EvalLogRow> CompanionStore::EvalLogsWithFilesToPut() {
    return cells::Query<EvalLogRow>(
        db_, "exam_evaluationlog", kEvalLog,
        "select * from exam_evaluationlog where wavOSSStatus = 0 or datOSSStatus = 0 or "
        "wavOSSStatus is null or datOSSStatus is null order by _ID",
        {}, ReadEvalLog);
}

// Looks only at the two reporting marks, so a row may be listed here while its files are still
// waiting to be put.
std::vector<EvalLogRow> CompanionStore::EvalLogsToReport() {
    return cells::Query<EvalLogRow>(
        db_, "exam_evaluationlog", kEvalLog,
        "select * from exam_evaluationlog where wavdatStatus = 0 or evalStatus = 0 or "
        "wavdatStatus is null or evalStatus is null order by _ID",
        {}, ReadEvalLog);
}

// Each mark has its own complete statement, so no column name is put together at run time. A new
// EvalLogMark value needs a case here, or no column is set for it.
void CompanionStore::Mark(int64_t id, EvalLogMark mark) {
    const char* text = "";
    switch (mark) {
        case EvalLogMark::WavPut:
            text = "update exam_evaluationlog set wavOSSStatus = 1 where _ID = ?";
            break;
        case EvalLogMark::DatPut:
            text = "update exam_evaluationlog set datOSSStatus = 1 where _ID = ?";
            break;
        case EvalLogMark::DebugDataSent:
            text = "update exam_evaluationlog set wavdatStatus = 1 where _ID = ?";
            break;
        case EvalLogMark::LogSent:
            text = "update exam_evaluationlog set evalStatus = 1 where _ID = ?";
            break;
    }
    cells::Run(db_, text, sql::Values{id});
}

// The path may stand in either column, so both are tried, each update touching only its own mark.
// A failure in the first throws before the second runs.
void CompanionStore::MarkEvalLogFilePut(const std::string& filePath) {
    cells::Run(db_, "update exam_evaluationlog set wavOSSStatus = 1 where wavFileName = ?",
               sql::Values{filePath});
    cells::Run(db_, "update exam_evaluationlog set datOSSStatus = 1 where datFileName = ?",
               sql::Values{filePath});
}

// Unlike CompanionStore::Open, applies no schema: the tables belong to the client. Exists tells
// whether the score table is there before it is queried.
void ClientScoreStore::Open(sql::Database& db, const std::string& utf8Path) {
    db.open(utf8Path);
    if (!db.isOpen()) throw StoreError("Database::open: " + db.errorMessage());
}

bool ClientScoreStore::Exists() {
    return cells::TableExists(db_, "tav_evaluationScore", tabledef::tav_evaluationScore);
}

std::vector<ClientScore> ClientScoreStore::Waiting() {
    return cells::Query<ClientScore>(
        db_, "tav_evaluationScore", tabledef::tav_evaluationScore,
        "select * from tav_evaluationScore where isUploaded = ? and isDel = ? order by _ID",
        sql::Values{0, 0}, ReadScore);
}

// Example: with sent and deleted rows for tests 7 and 9 and a live row for test 7, only the row of
// test 9 is returned. The ifnull inside the subquery is essential, since a single null in the list
// of a `not in` would leave no row matching; with it, scores without a test are grouped as test 0.
std::vector<ClientScore> ClientScoreStore::DeletedAfterSending() {
    return cells::Query<ClientScore>(
        db_, "tav_evaluationScore", tabledef::tav_evaluationScore,
        "select * from tav_evaluationScore where isDel = 1 and isUploaded = 1 and ifnull(testId, "
        "0) not in (select ifnull(testId, 0) from tav_evaluationScore where isDel = 0) order by "
        "_ID",
        {}, ReadScore);
}

// Sent is 1 in the client's table, not the 2 of the companion's copies.
std::vector<ClientScore> ClientScoreStore::SentOfPaper(int64_t paperId) {
    return cells::Query<ClientScore>(db_, "tav_evaluationScore", tabledef::tav_evaluationScore,
                                     "select * from tav_evaluationScore where isUploaded = ? and "
                                     "isDel = ? and paperId = ? order by _ID",
                                     sql::Values{1, 0, paperId}, ReadScore);
}

// An _ID that is unknown or already live matches no row, which is not an error and is not reported
// to the caller.
void ClientScoreStore::Restore(int64_t id) {
    cells::Run(db_, "update tav_evaluationScore set isDel = 0 where _ID = ? and isDel = 1",
               sql::Values{id});
}

// A failed open does not escape the constructor: `present_` stays false, and then HasSent answers
// false and MarkSent does nothing.
CompanionScores::CompanionScores(const std::string& path) {
    // A file that cannot be opened or is damaged (reported by the wrapper) is absent too: the
    // companion cannot send from it either.
    try {
        db_.open(path);
    } catch (const sql::Exception& e) {
        // A damaged file was reported by the wrapper already.
        if (!sql::IsDamageCode(e.code())) TAV_LOG_ONCE("%s", e.message().c_str());
        return;
    }
    // Both parts are needed: a file may open well and still lack the scores table.
    present_ = db_.isOpen() && cells::TableExists(db_, "exam_evaluationscore", kScores);
}

// A query that fails counts as not sent, just like a missing copy, so false is no proof that the
// server lacks the score.
bool CompanionScores::HasSent(int64_t userId, const ExamScore& score) {
    if (!present_) return false;
    sql::RecordSet sent(db_.handle());
    return sent.query(std::string("select _ID from exam_evaluationscore where ") + kSameScore +
                          " and isUploaded = 2 limit 1",
                      ScoreKey(userId, score)) &&
           sent.count() > 0;
}

void CompanionScores::MarkSent(int64_t userId, const ExamScore& score) {
    if (!present_) return;
    // A failure here only means the companion may send the score once more.
    sql::RecordSet mark(db_.handle());
    // The inner select picks the matching copy with the lowest _ID, so equal copies after it keep
    // their marks. Without a match it yields null, `_ID = null` holds for no row, and nothing is
    // written.
    mark.query(std::string("update exam_evaluationscore set isUploaded = 2 where _ID = (select "
                           "_ID from exam_evaluationscore where ") +
                   kSameScore + " order by _ID limit 1)",
               ScoreKey(userId, score));
}

}  // namespace tavstore
