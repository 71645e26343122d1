/*
 * Describes the tables of the companion's database as column lists and brings a database file on
 * disk in line with them. OpenExamDatabase goes through a list that pairs each table with its
 * definition and with the columns older files may lack, and creates or extends tables inside one
 * transaction. CheckQuery and ExecBound turn a failed statement into sql::Exception, so a failure
 * anywhere in that walk leaves the function before the commit.
 */
#include "examprotect/exam_database.h"

#include <vector>

namespace examprotect {

namespace examdb {

using sql::Field;

// The definitions are handed on as bare pointers without a length, so the closing UseEnd entry has
// to stay last. A column added to one of these lists reaches files that already hold the table
// only if it is also named in addedColumns below, because create() runs for missing tables only.
const Field exam_system[] = {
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

const Field exam_evaluate[] = {
    Field(sql::UseKey),
    Field("userId", sql::TypeInteger, sql::FlagNotNull),
    Field("testId", sql::TypeInteger, sql::FlagNotNull),
    Field("filePath", sql::TypeText, sql::FlagNotNull),
    Field("fileUploadDir", sql::TypeText, sql::FlagNotNull),
    Field("isUploaded", sql::TypeInteger, sql::FlagNotNull),
    Field(sql::UseEnd),
};

// Same columns as exam_evaluate plus itemId, so one test can have rows for several items.
const Field exam_notevaluate[] = {
    Field(sql::UseKey),
    Field("userId", sql::TypeInteger, sql::FlagNotNull),
    Field("testId", sql::TypeInteger, sql::FlagNotNull),
    Field("itemId", sql::TypeText, sql::FlagNotNull),
    Field("filePath", sql::TypeText, sql::FlagNotNull),
    Field("fileUploadDir", sql::TypeText, sql::FlagNotNull),
    Field("isUploaded", sql::TypeInteger, sql::FlagNotNull),
    Field(sql::UseEnd),
};

const Field exam_found[] = {
    Field(sql::UseKey),
    Field("filePath", sql::TypeText, sql::FlagNotNull),
    Field("isUploaded", sql::TypeInteger, sql::FlagNotNull),
    Field(sql::UseEnd),
};

const Field exam_keyvalue[] = {
    Field(sql::UseKey),
    Field("key", sql::TypeText, sql::FlagNotNull),
    Field("value", sql::TypeText, sql::FlagNotNull),
    Field(sql::UseEnd),
};

const Field exam_evaluationscore[] = {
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

// recordId has to stay nullable: files made before it existed get it through addColumn, and their
// old rows then hold null there.
const Field exam_evaluationlog[] = {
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

}  // namespace examdb

namespace {

// One table to check at opening. An empty addedColumns means that an existing table is taken as it
// is.
struct TableUpgrade {
    const char* name;
    const sql::Field* definition;
    std::vector<const char*> addedColumns;  // added as TEXT to files made before they existed
};

}  // namespace

// The caller's statement has already run when this is entered, since `ok` is its result. The error
// text must therefore be read from the same table object, before another statement runs on it.
void CheckQuery(const sql::Table& table, bool ok) {
    if (!ok) throw sql::Exception("RecordSet::query: " + table.errorMessage());
}

void ExecBound(const sql::Handle& handle, const std::string& statement, const sql::Values& values) {
    sql::RecordSet set(handle);
    if (!set.query(statement, values))
        throw sql::Exception("RecordSet::query: " + set.errorMessage());
}

// Can be run on each start: tables and columns that are present are skipped, so an up-to-date file
// passes through unchanged.
void OpenExamDatabase(sql::Database& db, const std::string& utf8Path) {
    db.open(utf8Path);
    if (!db.isOpen()) throw sql::Exception("Database::open: " + db.errorMessage());
    const TableUpgrade tables[] = {
        {"exam_system", examdb::exam_system, {"timestamp"}},
        {"exam_evaluate", examdb::exam_evaluate, {}},
        {"exam_notevaluate", examdb::exam_notevaluate, {}},
        {"exam_found", examdb::exam_found, {}},
        {"exam_keyvalue", examdb::exam_keyvalue, {}},
        {"exam_evaluationscore",
         examdb::exam_evaluationscore,
         {"uuid", "machineId", "tavAccessToken"}},
        {"exam_evaluationlog", examdb::exam_evaluationlog, {"recordId"}},
    };
    // The guard starts its workers together and each opens the file: the tables are looked at
    // and made under the write lock, or a start that found a table missing would fail on it
    // once another start had made it, and go on without the tables after it.
    sql::Transaction transaction(db);
    // Example: a file whose exam_evaluationscore has uuid but neither machineId nor tavAccessToken
    // gets just those two columns.
    for (const TableUpgrade& t : tables) {
        sql::Table table(db.handle(), t.name, t.definition);
        if (!table.exists()) {
            CheckQuery(table, table.create());
            // A table made just now already has the later columns, as they are part of its
            // definition.
            continue;
        }
        for (const char* column : t.addedColumns) {
            // SQLite refuses to add a column that exists, so each one is looked up first.
            if (table.columnExists(column)) continue;
            CheckQuery(table, table.addColumn(sql::Field(column, sql::TypeText, sql::FlagNone)));
        }
    }
    // Reached only when each table went through, so the changes take effect together.
    transaction.commit();
}

}  // namespace examprotect
