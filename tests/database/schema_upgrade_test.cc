/*
 * Runs the schema upgrade functions on real SQLite files and compares what ends up stored with the
 * golden table list and the field definitions. The fixture gives a test one temporary directory
 * and one database. A test usually opens a file, sometimes fills it with an older schema, calls an
 * upgrade function and then reads the result back from SQLite itself rather than relying only on
 * the returned report. Two tests need no file, because they check the definitions that the
 * upgrades are built from.
 */
#include "database/schema_upgrade.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/sql.h"
#include "database/table_definitions.h"
#include "database/view_definitions.h"
#include "tests/database/db_test_util.h"
#include "tests/database/golden_schema.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A linear scan by exact, case-sensitive name. The result points into the golden array itself, and
// a name without a golden line gives null, which DefinitionsMatchTheGoldenColumns reports as its
// own failure.
const dbtest::GoldenTable* FindGolden(const std::string& name) {
    for (const auto& golden : dbtest::kGoldenTables)
        if (name == golden.name) return &golden;
    return nullptr;
}
// For callers that cannot go on without the entry: a missing name throws, and googletest turns the
// exception into a failure that shows the name.
const dbtest::GoldenTable& Golden(const std::string& name) {
    if (const dbtest::GoldenTable* golden = FindGolden(name)) return *golden;
    throw std::runtime_error("no golden table " + name);
}

// SQLite keeps a view's CREATE text without its trailing white space.
std::string StoredViewText(const std::string& name, const std::string& select) {
    std::string text = "CREATE VIEW " + name + " AS " + select;
    // Only spaces are cut, not line breaks or tabs. The text begins with CREATE, so a last
    // non-space character is found even for an empty select.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

using dbtest::GoldenNames;
using Kind = tabledef::DatabaseKind;

// googletest builds a new fixture object for each test, so a file name such as "4711.db" can be
// used by several tests without one seeing the tables of another.
class SchemaTest : public ::testing::Test {
  protected:
    sql::Database& Open(const std::string& file) {
        db_.open((dir_.path() / file).string());
        return db_;
    }
    // Takes several statements in one string, separated by semicolons. The ASSERT needs a void
    // method and leaves only this method: a failed statement marks the test as failed, but the
    // test's next line still runs.
    void Run(const std::string& statements) {
        sql::RecordSet set(db_.handle());
        ASSERT_TRUE(set.query(statements)) << set.errorMessage();
    }
    // The names of a table's or view's columns in stored order.
    std::vector<std::string> ColumnNames(const std::string& name) {
        std::vector<std::string> names;
        for (const auto& row : dbtest::Query(db_, "PRAGMA table_info('" + name + "')"))
            names.push_back(row.size() > 1 ? row[1] : row[0]);
        return names;
    }

    // Declared before db_ on purpose to keep: members are destroyed in reverse order, so the
    // database goes first, while the directory holding its file still exists.
    tavtest::TempDir dir_;
    sql::Database db_;
};

// Every golden table is defined once, with its number, file and columns; the numbers run
// from 1 without a gap, and only the views go without one.
TEST_F(SchemaTest, DefinitionsMatchTheGoldenColumns) {
    std::set<int> numbers;
    std::size_t tables = 0;
    for (const auto& definition : tabledef::TableDefinitions()) {
        SCOPED_TRACE(definition.name);
        // Compares addresses, not contents. If a name were defined twice, the lookup could return
        // only one of the two entries, and the other would fail here.
        EXPECT_EQ(tabledef::FindTableDefinition(definition.name), &definition);
        if (definition.isView()) {
            EXPECT_EQ(definition.number, 0);
            EXPECT_EQ(definition.database, Kind::User);
            continue;
        }
        ++tables;
        const dbtest::GoldenTable* golden = FindGolden(definition.name);
        // An ASSERT, because the next lines dereference the pointer.
        ASSERT_NE(golden, nullptr) << "a table without its golden line";
        EXPECT_EQ(definition.number, golden->number);
        EXPECT_EQ(definition.database, golden->database);
        // The whole column text is compared, so a changed order, type or NOT NULL fails just as a
        // missing column does.
        EXPECT_EQ(sql::FieldSet(definition.fields).definition(), golden->columns);
        EXPECT_TRUE(numbers.insert(definition.number).second) << "number given twice";
    }
    // The loop has shown that each table definition has a golden line and that names do not
    // repeat, so equal counts also rule out a golden table without a definition.
    EXPECT_EQ(tables, std::size(dbtest::kGoldenTables));
    // Must stop the test when the set is empty, since begin() and rbegin() are dereferenced next.
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(*numbers.begin(), 1);
    // With distinct numbers starting at 1, the largest equals the count only if none is skipped:
    // 1, 2, 4 gives a count of 3 but a largest number of 4.
    EXPECT_EQ(*numbers.rbegin(), static_cast<int>(numbers.size()));
    EXPECT_EQ(tabledef::FindTableDefinition("tav_testtimeinfo"), nullptr);  // exact names only
    // Tables with the same columns still have arrays of their own.
    EXPECT_NE(tabledef::tav_listenLibCatalog, tabledef::tav_lexiconLibCatalog);
}

// Pins the views' field lists without a database. NewUserDatabase then checks that the stored
// views have the same columns, so the 21 fields of the history view appear there again.
TEST_F(SchemaTest, ViewDefinitions) {
    sql::FieldSet list(tabledef::tav_qytklist_view);
    sql::FieldSet history(tabledef::tav_qytkhistory_view);
    EXPECT_EQ(list.count(), 1 + 17);
    EXPECT_EQ(history.count(), 1 + 20);
    EXPECT_EQ(list.getByName("showResult")->index(), 17);
    EXPECT_EQ(history.getByName("showResult")->index(), 19);
    EXPECT_EQ(history.getByName("evalScore")->definition(), "evalScore REAL");
    EXPECT_EQ(list.getByName("testId")->definition(), "testId INTEGER");
}

TEST_F(SchemaTest, NewSystemDatabase) {
    Open("sys.db");
    tabledef::SchemaReport report = tabledef::UpgradeSystemDatabase(db_);
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.tablesCreated, static_cast<int>(GoldenNames(Kind::System).size()));
    // A table made in this run already has its full set of columns and must not be counted as
    // upgraded too.
    EXPECT_EQ(report.columnsAdded, 0);
    // Comparing the complete lists also catches a table that belongs to another kind of database.
    EXPECT_EQ(dbtest::StoredNames(db_, "table"), GoldenNames(Kind::System));
    for (const auto& name : GoldenNames(Kind::System))
        EXPECT_EQ(dbtest::StoredColumns(db_, name), Golden(name).columns) << name;
}

// The opener runs the steps before the file counts as open; a file that is no database
// stays closed and is answered with false, never an exception.
TEST_F(SchemaTest, OpenWithSchemaCreatesTheTablesOrStaysClosed) {
    const std::string path = (dir_.path() / "sys.db").string();
    ASSERT_TRUE(tabledef::OpenWithSchema(db_, path, tabledef::SystemSchema()));
    EXPECT_EQ(dbtest::StoredNames(db_, "table"), GoldenNames(Kind::System));

    // A SQLite file starts with a fixed header text, which 4096 times 'x' does not have.
    dir_.write("broken.db", std::string(4096, 'x'));
    sql::Database broken;
    EXPECT_FALSE(tabledef::OpenWithSchema(broken, (dir_.path() / "broken.db").string(),
                                          tabledef::SystemSchema()));
    EXPECT_FALSE(broken.isOpen());
}

TEST_F(SchemaTest, NewSettingDatabase) {
    Open("setting.db");
    EXPECT_EQ(tabledef::CreateSettingTables(db_).tablesCreated,
              static_cast<int>(GoldenNames(Kind::Setting).size()));
    EXPECT_EQ(dbtest::StoredNames(db_, "table"), GoldenNames(Kind::Setting));
    EXPECT_EQ(dbtest::StoredColumns(db_, "tav_microphoneInfo"),
              Golden("tav_microphoneInfo").columns);
}

TEST_F(SchemaTest, NewUserDatabase) {
    Open("4711.db");
    tabledef::SchemaReport report = tabledef::UpgradeUserDatabase(db_);
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.tablesCreated, static_cast<int>(GoldenNames(Kind::User).size()));
    EXPECT_EQ(report.viewsCreated, 2);
    // The views are absent from this list because sqlite_master records them under a type of their
    // own.
    EXPECT_EQ(dbtest::StoredNames(db_, "table"), GoldenNames(Kind::User));
    for (const auto& name : GoldenNames(Kind::User))
        EXPECT_EQ(dbtest::StoredColumns(db_, name), Golden(name).columns) << name;
    EXPECT_THAT(dbtest::StoredNames(db_, "view"),
                ElementsAre("tav_qytkhistory_view", "tav_qytklist_view"));
    EXPECT_EQ(
        dbtest::QueryOne(db_, "select sql from sqlite_master where name = 'tav_qytklist_view'"),
        StoredViewText(tabledef::kQytkListViewName, tabledef::kQytkListViewSelect));
    // The views' columns are those of their definitions, in order.
    EXPECT_EQ(ColumnNames("tav_qytklist_view"), [] {
        std::vector<std::string> names;
        sql::FieldSet set(tabledef::tav_qytklist_view);
        for (int i = 0; i < set.count(); ++i) names.push_back(set.getByIndex(i)->name());
        return names;
    }());
    EXPECT_EQ(ColumnNames("tav_qytkhistory_view").size(), 21u);
}

TEST_F(SchemaTest, AnUpToDateFileGetsNoSchemaStatement) {
    Open("4711.db");
    tabledef::UpgradeUserDatabase(db_);
    // Both sets of tables go into the same file, so one statement log can cover the second run of
    // both upgrades.
    tabledef::UpgradeSystemDatabase(db_);
    // Started only after the first runs, whose CREATE statements would otherwise be in the log.
    dbtest::StatementLog log(db_);
    tabledef::SchemaReport report = tabledef::UpgradeUserDatabase(db_);
    EXPECT_EQ(report.tablesCreated + report.columnsAdded + report.viewsCreated, 0);
    report = tabledef::UpgradeSystemDatabase(db_);
    EXPECT_EQ(report.tablesCreated + report.columnsAdded + report.viewsCreated, 0);
    // The zero counts alone would not show a statement that ran without being counted. The search
    // covers the whole text, so even a SELECT that mentions one of these words fails.
    for (const std::string& statement : log.take()) {
        EXPECT_THAT(statement, Not(HasSubstr("CREATE"))) << statement;
        EXPECT_THAT(statement, Not(HasSubstr("ALTER"))) << statement;
        EXPECT_THAT(statement, Not(HasSubstr("DROP"))) << statement;
    }
}

TEST_F(SchemaTest, UpgradeOfAnOldSystemFile) {
    Open("sys.db");
    // The row is inserted before the upgrade to show that existing data survives it. SQLite
    // ignores case in table names, so creating tav_user_ext beside TAV_USER_EXT would fail instead
    // of giving a second table.
    Run("CREATE TABLE tav_user (_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, username TEXT "
        "NOT NULL, userNames TEXT, pwd TEXT, picurl TEXT, gradeName TEXT, area TEXT, className "
        "TEXT, isRememberMe INTEGER, curBookId INTEGER, bookCatalogTimeStamp TEXT, "
        "partAbcCatalogTimeStamp TEXT, testCatalogTimeStamp TEXT, taskListTimeStamp TEXT, "
        "taskRemarkTimeStamp TEXT, resultListTimeStamp TEXT);"
        "INSERT INTO tav_user (userId, username) VALUES (12, 'pupil');"
        "CREATE TABLE TAV_USER_EXT (_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, "
        "curBookExtId INTEGER, curBookPhonicsId INTEGER, filmTrackCatalogTimeStamp TEXT, "
        "filmSharedTrackTimeStamp TEXT)");
    tabledef::SchemaReport report = tabledef::UpgradeSystemDatabase(db_);
    EXPECT_TRUE(report.ok());
    // The two tables made above already exist and are not counted as created.
    EXPECT_EQ(report.tablesCreated, static_cast<int>(GoldenNames(Kind::System).size()) - 2);
    // Three columns are missing from tav_user and six from TAV_USER_EXT, which grows from 6
    // columns to the 12 listed below.
    EXPECT_EQ(report.columnsAdded, 3 + 6);
    EXPECT_EQ(dbtest::StoredColumns(db_, "tav_user"), Golden("tav_user").columns);
    // The table stored in upper case is found and upgraded, with curBookExerciseId as TEXT.
    EXPECT_EQ(dbtest::StoredColumns(db_, "tav_user_ext"),
              "_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, curBookExtId INTEGER, "
              "curBookPhonicsId INTEGER, filmTrackCatalogTimeStamp TEXT, "
              "filmSharedTrackTimeStamp TEXT, curBookExerciseId TEXT, bookExerciseTimeStamp TEXT, "
              "curBookNameExt TEXT, curBookExerciseName TEXT, curBookPhonicsName TEXT, "
              "curBookPhonicsPicUrl TEXT");
    sql::Table user(db_.handle(), "tav_user", tabledef::tav_user);
    ASSERT_TRUE(user.open("userId = ?", sql::Values{12}));
    EXPECT_EQ(user.getTopRecord()->getValue("username")->asString(), "pupil");
    // curBookName is one of the added columns, and a row older than the column reads as null
    // there.
    EXPECT_TRUE(user.getTopRecord()->getValue("curBookName")->isNull());
}

TEST_F(SchemaTest, UpgradeOfAnOldUserFile) {
    Open("4711.db");
    // tav_resultlist before isUploaded, serviceUrl, totalScore and PartScore.
    Run("CREATE TABLE tav_resultlist (_ID INTEGER PRIMARY KEY, resultUuid TEXT NOT NULL, objId "
        "INTEGER NOT NULL, unitId INTEGER NOT NULL, type INTEGER NOT NULL, actionType INTEGER NOT "
        "NULL, fraction REAL NOT NULL, taskTime TEXT NOT NULL, isLocalOnly INTEGER NOT NULL, "
        "isReady INTEGER NOT NULL, sendData TEXT, state INTEGER NOT NULL, fileNo INTEGER NOT NULL, "
        "isUploadedWav INTEGER, submitEvalMode INTEGER, paramData TEXT);"
        "CREATE TABLE tav_filmtrackNewcatalog (_ID INTEGER PRIMARY KEY, unitId INTEGER NOT NULL, "
        "unitType INTEGER NOT NULL, name TEXT NOT NULL, gradeId INTEGER NOT NULL, video TEXT, "
        "bgMusic TEXT, previewImg TEXT, content TEXT, datFile TEXT, enable INTEGER, isDel "
        "INTEGER, priority INTEGER, isNew INTEGER, zipUrl TEXT, difficulty INTEGER);"
        "CREATE TABLE tav_evaluation (_ID INTEGER PRIMARY KEY, paperId INTEGER NOT NULL, unitType "
        "INTEGER NOT NULL, paperName TEXT NOT NULL, content TEXT, gradeName TEXT, zipFile TEXT, "
        "isDel INTEGER, testId INTEGER);"
        "CREATE TABLE tav_testTimeInfo (_ID INTEGER PRIMARY KEY, testId INTEGER NOT NULL, ftime "
        "TEXT NOT NULL, etime TEXT NOT NULL, remark TEXT, sendDat TEXT, testLong INTEGER, isDel "
        "INTEGER);"
        "CREATE VIEW tav_qytklist_view AS SELECT eval.*, info.ftime FROM tav_evaluation AS eval "
        "INNER JOIN tav_testtimeinfo as info ON eval.testId = info.testId;"
        "INSERT INTO tav_evaluation (paperId, unitType, paperName, isDel, testId) "
        "VALUES (3, 1, 'paper', 0, 9);"
        "INSERT INTO tav_testTimeInfo (testId, ftime, etime, isDel) VALUES (9, 'f', 'e', 0);");
    tabledef::SchemaReport report = tabledef::UpgradeUserDatabase(db_);
    EXPECT_TRUE(report.ok());

    // The old table has 16 columns. The four missing ones follow paramData, whatever place the
    // definition gives them.
    EXPECT_THAT(ColumnNames("tav_resultlist"),
                ElementsAre("_ID", "resultUuid", "objId", "unitId", "type", "actionType",
                            "fraction", "taskTime", "isLocalOnly", "isReady", "sendData", "state",
                            "fileNo", "isUploadedWav", "submitEvalMode", "paramData", "isUploaded",
                            "serviceUrl", "totalScore", "PartScore"));
    EXPECT_THAT(ColumnNames("tav_filmtrackNewcatalog"),
                testing::IsSupersetOf({"voiceType", "filmType", "albumUnitId"}));
    std::vector<std::string> film = ColumnNames("tav_filmtrackNewcatalog");
    // The old table has 16 columns, so stepping back three from the end stays inside the vector.
    EXPECT_THAT(std::vector<std::string>(film.end() - 3, film.end()),
                ElementsAre("voiceType", "filmType", "albumUnitId"));

    // The outdated view is made again from the current select text.
    EXPECT_EQ(
        dbtest::QueryOne(db_, "select sql from sqlite_master where name = 'tav_qytklist_view'"),
        StoredViewText(tabledef::kQytkListViewName, tabledef::kQytkListViewSelect));
    sql::Table view(db_.handle(), tabledef::kQytkListViewName, tabledef::tav_qytklist_view);
    ASSERT_TRUE(view.open());
    // Both inserted rows carry testId 9 and come out of the view as one row. The ASSERT keeps the
    // reads below from running without a record.
    ASSERT_EQ(view.recordCount(), 1);
    EXPECT_EQ(view.getTopRecord()->getValue("paperName")->asString(), "paper");
    EXPECT_EQ(view.getTopRecord()->getValue("ftime")->asString(), "f");

    // A row written through the definition lands in its own columns despite the order, and the
    // added isUploaded accepts null.
    sql::Table results(db_.handle(), "tav_resultlist", tabledef::tav_resultlist);
    // Fields are set by name, and those the old table declares NOT NULL all get a value.
    // serviceUrl is an added column and paramData an old one, so values stored by position instead
    // of by name would show up in the wrong column.
    sql::Record record(results.fields());
    record.setString("resultUuid", "u-1");
    for (const char* column : {"objId", "unitId", "type", "actionType", "state", "fileNo"})
        record.setInteger(column, 1);
    record.setDouble("fraction", 88.5);
    record.setString("taskTime", "20240102030405");
    record.setBool("isLocalOnly", false);
    record.setBool("isReady", true);
    record.setString("serviceUrl", "http://127.0.0.1/x");
    record.setString("paramData", "{\"a\":1}");
    ASSERT_TRUE(results.addRecord(&record)) << results.errorMessage();
    ASSERT_TRUE(results.open("resultUuid = ?", sql::Values{"u-1"}));
    sql::Record* row = results.getTopRecord();
    EXPECT_EQ(row->getValue("serviceUrl")->asString(), "http://127.0.0.1/x");
    EXPECT_EQ(row->getValue("paramData")->asString(), "{\"a\":1}");
    // 88.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(row->getValue("fraction")->asDouble(), 88.5);
    EXPECT_TRUE(row->getValue("isUploaded")->isNull());
}

TEST_F(SchemaTest, FailuresAreCountedAndTheRestStillRuns) {
    Open("4711.db");
    // A view holding the name of a table: creating the table fails, the others go on.
    Run("CREATE TABLE t (a); CREATE VIEW tav_playlist AS SELECT a FROM t");
    tabledef::SchemaReport report = tabledef::UpgradeUserDatabase(db_);
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(report.failures, 1);
    // Tables and views share one set of names in SQLite, so only tav_playlist is missing from the
    // count.
    EXPECT_EQ(report.tablesCreated, static_cast<int>(GoldenNames(Kind::User).size()) - 1);

    sql::Database closed;
    // A database that was never opened must give a report that is not ok; an exception would fail
    // the test.
    EXPECT_FALSE(tabledef::UpgradeUserDatabase(closed).ok());
}

}  // namespace
