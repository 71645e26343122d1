#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "database/sql.h"
#include "database/sql_execute.h"
#include "tests/database/db_test_util.h"

namespace {

using ::testing::ElementsAre;

const sql::Field kItem[] = {
    sql::Field(sql::UseKey),
    sql::Field("name", sql::TypeText, sql::FlagNotNull),
    sql::Field("weight", sql::TypeReal, sql::FlagNotNull),
    sql::Field("done", sql::TypeBool, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

class SqlTableTest : public ::testing::Test {
  protected:
    void SetUp() override { db_.open(":memory:"); }

    // Inserts a row through the wrapper and returns its new key.
    int64_t Add(const std::string& name, double weight) {
        sql::Table table(db_.handle(), "tav_item", kItem);
        sql::Record record(table.fields());
        record.setString("name", name);
        record.setDouble("weight", weight);
        record.setBool("done", false);
        EXPECT_TRUE(table.addRecord(&record)) << table.errorMessage();
        return table.lastInsertId();
    }

    sql::Database db_;
};

TEST_F(SqlTableTest, StatementTexts) {
    sql::Table table(db_.handle(), "tav_item", kItem);
    EXPECT_EQ(table.createStatement(),
              "CREATE TABLE tav_item (_ID INTEGER PRIMARY KEY, name TEXT NOT NULL, "
              "weight REAL NOT NULL, done INTEGER)");
    struct Case {
        std::string where, order, select, remove;
    } cases[] = {
        {"", "", "select * from tav_item", "delete from tav_item"},
        {"done = 1", "", "select * from tav_item where done = 1",
         "delete from tav_item where done = 1"},
        {"", "name", "select * from tav_item order by name", "delete from tav_item"},
        {"done = 0", "name desc", "select * from tav_item where done = 0 order by name desc",
         "delete from tav_item where done = 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.selectStatement(c.where, c.order), c.select);
        EXPECT_EQ(table.deleteStatement(c.where), c.remove);
    }
    EXPECT_EQ(table.addColumnStatement(sql::Field("extra", sql::TypeReal, sql::FlagNone)),
              "ALTER TABLE 'tav_item' ADD extra REAL");
    sql::Table view(db_.handle(), "tav_item_view", kItem);
    EXPECT_EQ(view.createViewStatement("SELECT 1"), "CREATE VIEW tav_item_view AS SELECT 1");
    EXPECT_EQ(view.dropViewStatement(), "DROP VIEW tav_item_view");
}

TEST_F(SqlTableTest, OperationsRunTheirStatements) {
    dbtest::StatementLog log(db_);
    sql::Table table(db_.handle(), "tav_item", kItem);
    ASSERT_TRUE(table.create());
    Add("a", 1);
    ASSERT_TRUE(table.open("", "name"));
    ASSERT_TRUE(table.updateRecord(table.getTopRecord()));
    ASSERT_TRUE(table.deleteRecords("_ID = ?", sql::Values{99}));
    ASSERT_TRUE(table.truncate());
    EXPECT_THAT(log.take(),
                ElementsAre("select count(*) from sqlite_master where type = 'table' and name = ? "
                            "collate nocase",
                            "CREATE TABLE tav_item (_ID INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                            "weight REAL NOT NULL, done INTEGER)",
                            "insert into tav_item (_ID, name, weight, done) values (?, ?, ?, ?)",
                            "select * from tav_item order by name",
                            "update tav_item set name=?, weight=?, done=? where _ID = ?",
                            "delete from tav_item where _ID = ?", "delete from tav_item"));
}

TEST_F(SqlTableTest, CreateOpenAddUpdateDelete) {
    sql::Table table(db_.handle(), "tav_item", kItem);
    ASSERT_TRUE(table.create());
    EXPECT_EQ(Add("first", 1.5), 1);
    EXPECT_EQ(Add("second", 2), 2);

    ASSERT_TRUE(table.open("weight > 1.6"));
    ASSERT_EQ(table.recordCount(), 1);
    ASSERT_TRUE(table.create());  // exists: nothing runs, the loaded rows stay
    ASSERT_EQ(table.recordCount(), 1);
    sql::Record* row = table.getTopRecord();
    row->setString("name", "changed");
    ASSERT_TRUE(table.updateRecord(row));
    EXPECT_EQ(dbtest::QueryOne(db_, "select name from tav_item where _ID = 2"), "changed");
    EXPECT_EQ(dbtest::QueryOne(db_, "select name from tav_item where _ID = 1"), "first");

    ASSERT_TRUE(table.deleteRecords("_ID = 1"));
    EXPECT_EQ(table.recordCount(), 1);  // loaded rows stay readable
    ASSERT_TRUE(table.truncate());
    EXPECT_EQ(table.recordCount(), 0);
    EXPECT_EQ(table.getTopRecord(), nullptr);
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_item"), "0");
}

TEST_F(SqlTableTest, UpdateColumnsWritesOnlyTheNamedColumns) {
    sql::Table table(db_.handle(), "tav_item", kItem);
    ASSERT_TRUE(table.create());
    Add("first", 1.5);
    Add("second", 2);
    ASSERT_TRUE(
        table.updateColumns({"weight", "done"}, "name == ?", sql::Values{7.25, 1, "second"}));
    EXPECT_EQ(table.changes(), 1);
    EXPECT_EQ(
        dbtest::QueryOne(
            db_, "select group_concat(name || ':' || weight || ':' || done, ' ') from tav_item"),
        "first:1.5:0 second:7.25:1");
    ASSERT_TRUE(table.updateColumns({"name"}, "name == ?", sql::Values{"x", "nobody"}));
    EXPECT_EQ(table.changes(), 0);
    // Names are spliced into the statement: only the definition's columns are accepted.
    EXPECT_FALSE(table.updateColumns({"name=name, weight"}, "", sql::Values{"y", 0}));
    EXPECT_FALSE(table.updateColumns({}, "", sql::Values{}));
    EXPECT_EQ(dbtest::QueryOne(db_, "select group_concat(name, ' ') from tav_item"),
              "first second");
}

TEST_F(SqlTableTest, RefusedWritesAreReported) {
    sql::Table table(db_.handle(), "tav_item", kItem);
    ASSERT_TRUE(table.create());
    EXPECT_FALSE(table.addRecord(nullptr));
    EXPECT_FALSE(table.updateRecord(nullptr));

    sql::Record missingNotNull(table.fields());
    missingNotNull.setString("name", "no weight");
    EXPECT_FALSE(table.addRecord(&missingNotNull));
    EXPECT_NE(table.errorMessage().find("NOT NULL"), std::string::npos);
    // The statement kept for reuse serves again after a failure, and fails again when it must.
    missingNotNull.setDouble("weight", 3);
    EXPECT_TRUE(table.addRecord(&missingNotNull));
    missingNotNull.setNull("weight");
    EXPECT_FALSE(table.addRecord(&missingNotNull));
    ASSERT_TRUE(table.deleteRecords(""));

    // An update without a key would match no row (or, without a key column, every row).
    sql::Record fresh(table.fields());
    fresh.setString("name", "x");
    fresh.setDouble("weight", 1);
    EXPECT_FALSE(table.updateRecord(&fresh));
    const sql::Field keyless[] = {sql::Field("name", sql::TypeText, 0), sql::Field(sql::UseEnd)};
    sql::Table noKey(db_.handle(), "tav_item", keyless);
    Add("kept", 1);
    ASSERT_TRUE(noKey.open());
    noKey.getTopRecord()->setString("name", "everywhere");
    EXPECT_FALSE(noKey.updateRecord(noKey.getTopRecord()));
    EXPECT_EQ(dbtest::QueryOne(db_, "select name from tav_item"), "kept");

    // A row deleted after it was read: the change reaches no row and is reported.
    ASSERT_TRUE(table.open());
    ASSERT_TRUE(table.deleteRecords(""));
    EXPECT_FALSE(table.updateRecord(table.getTopRecord()));

    sql::Table missing(db_.handle(), "tav_missing", kItem);
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.recordCount(), 0);

    // A number that is not finite is no number to store, in a column of any type (its text,
    // "-inf", would be), and no row is written for it; nor through a bound parameter.
    for (const double bad : {-std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::infinity(), std::nan("")}) {
        for (const char* column : {"weight", "name"}) {
            SCOPED_TRACE(column);
            sql::Record record(table.fields());
            record.setString("name", "x");
            record.setDouble("weight", 1);
            record.setDouble(column, bad);
            EXPECT_FALSE(table.addRecord(&record));
            EXPECT_EQ(table.errorMessage(), sql::kNotFiniteMessage);
        }
        const sql::Values values = {sql::Param(std::string("y")), sql::Param(bad)};
        EXPECT_FALSE(table.query("insert into tav_item (name, weight) values (?, ?)", values));
    }
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_item"), "0");
}

TEST_F(SqlTableTest, BoundValuesKeepQuotesNonAsciiAndZeroBytes) {
    sql::Table table(db_.handle(), "tav_item", kItem);
    ASSERT_TRUE(table.create());
    const std::string names[] = {
        "O'Brien",
        "x'); DROP TABLE tav_item; --",
        "\xE5\xBC\xA0\xE4\xB8\x89",  // UTF-8
        "\xD5\xC5\xC8\xFD",          // GBK bytes as the code page holds them
        std::string("a\0b", 3),
        "12",  // a number in a TEXT column stays text
    };
    for (const std::string& name : names) Add(name, 1);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(table.open("name = ?", sql::Values{name}));
        ASSERT_EQ(table.recordCount(), 1);
        EXPECT_EQ(table.getTopRecord()->getValue("name")->asString(), name);
    }
    EXPECT_EQ(dbtest::QueryOne(db_, "select typeof(name) from tav_item where _ID = 6"), "text");
    ASSERT_TRUE(table.deleteRecords("name = ?", sql::Values{names[1]}));
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_item"), "5");
    ASSERT_TRUE(table.open("name like ? escape '\\'", "_ID", sql::Values{"%\\_%"}));
    EXPECT_EQ(table.recordCount(), 0);
}

// A count or first rows asked of SQLite answer what loading every matching row would: over many
// rows, with nulls and texts where a number is compared, at every limit around the number that
// match. A statement SQLite refuses answers -1 (or false) and leaves the loaded rows.
TEST_F(SqlTableTest, CountsAndFirstRowsAnswerWhatLoadingEveryRowWould) {
    sql::Table table(db_.handle(), "tav_item", kItem);
    ASSERT_TRUE(table.create());
    // 600 rows: done is 1, 0, null or a text in turn; the weights are scattered, most shared by
    // three rows, so that a limited sort must give the rows of one weight in the full sort's
    // order too.
    sql::RecordSet(db_.handle())
        .query(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 600) "
            "insert into tav_item (name, weight, done) select 'n' || i, (i * 7) % 601 / 3, "
            "case i % 4 when 0 then 1 when 1 then 0 when 2 then null else 'no' end from n");
    struct Case {
        const char* where;
        sql::Values values;
    } cases[] = {
        {"", {}},
        {"done == 0", {}},
        {"done == ?", sql::Values{0}},
        {"done <> 1", {}},
        {"done IS NULL", {}},
        {"weight > ? AND done == ?", sql::Values{100, 1}},
        {"name = ?", sql::Values{"n7"}},
        {"name = ?", sql::Values{"nobody"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        sql::Table all(db_.handle(), "tav_item", kItem);
        ASSERT_TRUE(all.open(c.where, "weight DESC", c.values));
        const int64_t matching = all.recordCount();
        EXPECT_EQ(table.countRecords(c.where, c.values), matching);
        for (int64_t limit :
             {int64_t{0}, int64_t{1}, int64_t{2}, matching - 1, matching, matching + 1}) {
            if (limit < 0) continue;
            SCOPED_TRACE(limit);
            EXPECT_EQ(table.countRecords(c.where, c.values, limit), std::min(matching, limit));
            ASSERT_TRUE(table.openFirst(c.where, "weight DESC", c.values, static_cast<int>(limit)));
            ASSERT_EQ(table.recordCount(), std::min(matching, limit));
            for (int i = 0; i < table.recordCount(); ++i)
                EXPECT_EQ(table.getRecord(i)->getKeyIdValue()->asInteger(),
                          all.getRecord(i)->getKeyIdValue()->asInteger());
        }
    }
    EXPECT_GT(table.countRecords("done == 0", {}), 100);  // the cases count something

    ASSERT_TRUE(table.openFirst("", "_ID", {}, 3));
    EXPECT_EQ(table.countRecords("nothing = 1", {}), -1);
    EXPECT_NE(table.errorMessage().find("nothing"), std::string::npos) << table.errorMessage();
    EXPECT_EQ(table.countRecords("nothing = 1", {}, 1), -1);
    EXPECT_EQ(table.recordCount(), 3);
    EXPECT_FALSE(table.openFirst("nothing = 1", "", {}));
    EXPECT_EQ(table.recordCount(), 0);
    sql::Table missing(db_.handle(), "tav_missing", kItem);
    EXPECT_EQ(missing.countRecords("", {}), -1);
}

TEST_F(SqlTableTest, ExistenceChecksIgnoreLetterCaseAndMatchWholeNames) {
    sql::RecordSet(db_.handle())
        .query(
            "CREATE TABLE Tav_Item (_ID INTEGER PRIMARY KEY, nameLong TEXT, isUploadedWav "
            "INTEGER)");
    sql::Table table(db_.handle(), "tav_item", kItem);
    EXPECT_TRUE(table.exists());
    EXPECT_TRUE(table.create());
    EXPECT_TRUE(table.columnExists("NAMELONG"));
    EXPECT_TRUE(table.columnExists("isUploadedWav"));
    // Contained in a longer column name, in the table's name, in a type word, or matched
    // through a wildcard: none of these is a column.
    for (const char* name : {"name", "isUploaded", "Item", "INTEGER", "is_ploadedWav", "%"})
        EXPECT_FALSE(table.columnExists(name)) << name;
    EXPECT_FALSE(table.viewExists());

    ASSERT_TRUE(table.addColumn(sql::Field("weight", sql::TypeReal, sql::FlagNone)));
    EXPECT_TRUE(table.columnExists("weight"));
    EXPECT_FALSE(table.addColumn(sql::Field("weight", sql::TypeReal, sql::FlagNone)));
    ASSERT_TRUE(sql::RecordSet(db_.handle()).query("INSERT INTO Tav_Item (nameLong) VALUES ('x')"));
    EXPECT_FALSE(table.addColumn(sql::Field("strict", sql::TypeReal, sql::FlagNotNull)));
    EXPECT_EQ(dbtest::StoredColumns(db_, "Tav_Item"),
              "_ID INTEGER PRIMARY KEY, nameLong TEXT, isUploadedWav INTEGER, weight REAL");
}

TEST_F(SqlTableTest, Views) {
    sql::Table table(db_.handle(), "tav_item", kItem);
    ASSERT_TRUE(table.create());
    Add("a", 1);
    sql::Table view(db_.handle(), "tav_item_view", kItem);
    EXPECT_FALSE(view.recreateView("SELECT * FROM tav_item"));  // no view to drop
    EXPECT_FALSE(view.viewExists());
    ASSERT_TRUE(view.createView("SELECT _ID, name FROM tav_item"));
    EXPECT_FALSE(view.createView("SELECT _ID, name FROM tav_item"));
    EXPECT_TRUE(view.viewExists());
    EXPECT_FALSE(view.exists());
    EXPECT_FALSE(table.viewExists());
    EXPECT_TRUE(view.viewHasColumn("name"));
    EXPECT_FALSE(view.viewHasColumn("weight"));

    // A select that cannot be created leaves the old view in place.
    EXPECT_FALSE(view.recreateView("SELEC nonsense"));
    EXPECT_TRUE(view.viewHasColumn("name"));

    ASSERT_TRUE(view.recreateView("SELECT * FROM tav_item"));
    EXPECT_TRUE(view.viewHasColumn("weight"));
    ASSERT_TRUE(view.open());
    EXPECT_EQ(view.getTopRecord()->getValue("weight")->asDouble(), 1.0);
    ASSERT_TRUE(view.dropView());
    EXPECT_FALSE(view.viewExists());
}

TEST_F(SqlTableTest, StoredColumnsInAnotherOrderReadAndWriteUnderTheirNames) {
    sql::RecordSet(db_.handle())
        .query(
            "CREATE TABLE tav_item (done INTEGER, weight REAL, _ID INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO tav_item VALUES (1, 2.5, 5, 'five')");
    sql::Table table(db_.handle(), "tav_item", kItem);
    ASSERT_TRUE(table.open());
    sql::Record* row = table.getTopRecord();
    EXPECT_EQ(row->getKeyIdValue()->asInteger(), 5);
    EXPECT_EQ(row->getValue("name")->asString(), "five");
    EXPECT_EQ(row->getValue("weight")->asDouble(), 2.5);
    EXPECT_TRUE(row->getValue("done")->asBool());
    row->setDouble("weight", 7.25);
    row->setBool("done", false);
    ASSERT_TRUE(table.updateRecord(row));
    EXPECT_THAT(dbtest::Query(db_, "select * from tav_item"),
                ElementsAre(ElementsAre("0", "7.25", "5", "five")));
}

// Inserts reuse one prepared statement: a value left out of a later record must be stored as
// null, never as what the record before held, and a loaded row added again stores its own
// values. Several tables over one connection share the statement.
TEST_F(SqlTableTest, InsertsThroughOneStatementCarryNoValueOver) {
    sql::Table table(db_.handle(), "tav_item", kItem);
    ASSERT_TRUE(table.create());
    sql::Table other(db_.handle(), "tav_item", kItem);
    for (int i = 0; i < 4; ++i) {
        sql::Table& into = i % 2 == 0 ? table : other;
        sql::Record full(into.fields());
        full.setString("name", "full" + std::to_string(i));
        full.setDouble("weight", 2.5);
        full.setBool("done", true);
        ASSERT_TRUE(into.addRecord(&full)) << into.errorMessage();
        sql::Record sparse(into.fields());
        sparse.setString("name", "sparse" + std::to_string(i));
        sparse.setInteger("weight", 3);
        ASSERT_TRUE(into.addRecord(&sparse)) << into.errorMessage();
    }
    ASSERT_TRUE(table.open("_ID = 1"));
    sql::Record* loaded = table.getTopRecord();
    loaded->setNull("_ID");
    loaded->setString("name", "again");
    ASSERT_TRUE(table.addRecord(loaded)) << table.errorMessage();
    EXPECT_EQ(table.lastInsertId(), 9);
    dbtest::Rows expected;
    for (int i = 0; i < 4; ++i) {
        expected.push_back({std::to_string(2 * i + 1), "full" + std::to_string(i), "2.5", "1"});
        expected.push_back(
            {std::to_string(2 * i + 2), "sparse" + std::to_string(i), "3.0", "null"});
    }
    expected.push_back({"9", "again", "2.5", "1"});
    EXPECT_EQ(dbtest::Query(db_, "select _ID, name, weight, ifnull(done, 'null') from tav_item"),
              expected);
}

// A record whose values were set from numbers stores, column for column, exactly what a record
// holding the same values as text stores, through the first insert of a table (a list of
// parameters) and through the later ones (bound straight from the record).
TEST_F(SqlTableTest, NumbersSetOnARecordStoreLikeTheirTexts) {
    const sql::Field kKinds[] = {
        sql::Field(sql::UseKey),
        sql::Field("i", sql::TypeInteger, sql::FlagNone),
        sql::Field("r", sql::TypeReal, sql::FlagNone),
        sql::Field("t", sql::TypeText, sql::FlagNone),
        sql::Field("b", sql::TypeBool, sql::FlagNone),
        sql::Field("s", sql::TypeTime, sql::FlagNone),
        sql::Field("n", sql::TypeNone, sql::FlagNone),  // no affinity: stores what is bound
        sql::Field(sql::UseEnd),
    };
    const char* columns[] = {"i", "r", "t", "b", "s", "n"};
    struct Case {
        const char* text;
        void (*set)(sql::Record&, const std::string&);
    } cases[] = {
        {"-42", [](sql::Record& r, const std::string& c) { r.setInteger(c, -42); }},
        {"9223372036854775807",
         [](sql::Record& r, const std::string& c) { r.setInteger(c, INT64_MAX); }},
        {"1", [](sql::Record& r, const std::string& c) { r.setBool(c, true); }},
        {"87.50000000", [](sql::Record& r, const std::string& c) { r.setDouble(c, 87.5); }},
        {"0.00195312", [](sql::Record& r, const std::string& c) { r.setDouble(c, 1.0 / 512); }},
        {"-0.00000000", [](sql::Record& r, const std::string& c) { r.setDouble(c, -0.0); }},
        {"1e400", [](sql::Record& r, const std::string& c) { r.setString(c, "1e400"); }},
        {"", [](sql::Record& r, const std::string& c) { r.setString(c, ""); }},
        {"<null>", [](sql::Record& r, const std::string& c) { r.setNull(c); }},
    };
    sql::Table table(db_.handle(), "kinds", kKinds);
    ASSERT_TRUE(table.create());
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            sql::Record number(table.fields());
            sql::Record text(table.fields());
            for (const char* column : columns) {
                c.set(number, column);
                if (std::string(c.text) == "<null>")
                    text.setNull(column);
                else
                    text.setString(column, c.text);
            }
            ASSERT_TRUE(table.addRecord(&number)) << table.errorMessage();
            ASSERT_TRUE(table.addRecord(&text)) << table.errorMessage();
        }
    }
    std::string select = "select ";
    for (const char* column : columns)
        select += std::string(column == columns[0] ? "" : ", ") + "typeof(" + column +
                  ") || ':' || quote(" + column + ")";
    dbtest::Rows rows = dbtest::Query(db_, select + " from kinds order by _ID");
    ASSERT_EQ(rows.size(), 4 * std::size(cases));
    for (size_t i = 0; i < rows.size(); i += 2) {
        SCOPED_TRACE(cases[i / 2 % std::size(cases)].text);
        EXPECT_EQ(rows[i], rows[i + 1]);
    }
    EXPECT_EQ(rows[6][1], "real:87.5");
    EXPECT_EQ(rows[8][5], "real:0.00195312");
}

// A table that inserts again and again leaves its values bound in the shared statement between
// inserts; the first insert of another table over the same connection, and a later record
// with fewer values, must still store their unset columns as null.
TEST_F(SqlTableTest, ValuesLeftInTheSharedInsertStatementNeverReachAnotherRow) {
    {
        sql::Table first(db_.handle(), "tav_item", kItem);
        ASSERT_TRUE(first.create());
    }
    for (int round = 0; round < 3; ++round) {
        sql::Table table(db_.handle(), "tav_item", kItem);  // its first insert binds a list
        sql::Record sparse(table.fields());
        sparse.setString("name", "sparse" + std::to_string(round));
        sparse.setDouble("weight", 1);
        ASSERT_TRUE(table.addRecord(&sparse)) << table.errorMessage();
        for (int i = 0; i < 4; ++i) {  // then binds straight from the records
            if (i == 2) {
                ASSERT_TRUE(table.addRecord(&sparse)) << table.errorMessage();
                continue;
            }
            sql::Record full(table.fields());
            full.setString("name", "full");
            full.setDouble("weight", 2);
            full.setBool("done", true);
            ASSERT_TRUE(table.addRecord(&full)) << table.errorMessage();
        }
    }
    EXPECT_EQ(dbtest::Query(db_,
                            "select name, ifnull(done, 'null') from tav_item "
                            "where name <> 'full' order by _ID"),
              (dbtest::Rows{{"sparse0", "null"},
                            {"sparse0", "null"},
                            {"sparse1", "null"},
                            {"sparse1", "null"},
                            {"sparse2", "null"},
                            {"sparse2", "null"}}));
}

}  // namespace
