/*
 * Exercises sql::Record as the carrier of a row: filled by name, loaded through sql::RecordSet
 * queries or sql::Table, and rendered back as SQL text. The fixture gives each test a fresh
 * in-memory database with note rows 7 and 8, and its db_ member outlives the sets and tables that
 * tests build on its handle. The tests cover how result columns are matched to the definition and
 * typed, how failures are reported, and what a new record may hold after others have ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/sql.h"
#include "tests/database/db_test_util.h"

namespace {

// Names the same columns in the same order as the CREATE TABLE in SetUp. Keep the two in step,
// since tests read "select *" rows through this definition.
const sql::Field kNote[] = {
    sql::Field(sql::UseKey),
    sql::Field("title", sql::TypeText, sql::FlagNotNull),
    sql::Field("score", sql::TypeReal, sql::FlagNone),
    sql::Field("count", sql::TypeInteger, sql::FlagNone),
    sql::Field(sql::UseEnd),
};

class SqlRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.open(":memory:");
        sql::RecordSet set(db_.handle());
        // One call runs all three statements. A fatal failure here makes gtest skip the test body,
        // so no test runs against a half-filled table. Row 7 has a null score on purpose: later
        // tests check how null is rendered and read.
        ASSERT_TRUE(
            set.query("CREATE TABLE note (_ID INTEGER PRIMARY KEY, title TEXT NOT NULL, score "
                      "REAL, count INTEGER);"
                      "INSERT INTO note VALUES (7, 'seven', NULL, 3);"
                      "INSERT INTO note VALUES (8, 'eight', 2.5, 4);"))
            << set.errorMessage();
    }
    sql::Database db_;
};

TEST_F(SqlRecordTest, StatementTextsOfNewAndReadRecords) {
    const sql::Field pair[] = {sql::Field(sql::UseKey), sql::Field("name", sql::TypeText, 0),
                               sql::Field(sql::UseEnd)};
    sql::FieldSet pairSet(pair);
    sql::Record fresh(&pairSet);
    fresh.setString("name", "ab");
    // The unset key is written as null, for which SQLite assigns a new key to an INTEGER PRIMARY
    // KEY column.
    EXPECT_EQ(fresh.insertStatement("t"), "insert into t (_ID, name) values (null, 'ab')");
    // A comparison with null is never true in SQL, so this text would update no row.
    EXPECT_EQ(fresh.updateStatement("t"), "update t set name='ab' where _ID = null");

    sql::Table table(db_.handle(), "note", kNote);
    ASSERT_TRUE(table.open("_ID = 7"));
    sql::Record* row = table.getTopRecord();
    ASSERT_NE(row, nullptr);
    // The key appears only in the where clause, not among the assignments, while valueList below
    // includes it.
    EXPECT_EQ(row->updateStatement("note"),
              "update note set title='seven', score=null, count=3 where _ID = 7");
    EXPECT_EQ(row->valueList(), "7, 'seven', null, 3");
}

TEST_F(SqlRecordTest, UnknownColumnThrowsAndChangesNothing) {
    sql::Table table(db_.handle(), "note", kNote);
    sql::Record record(table.fields());
    record.setString("title", "kept");
    try {
        // Differs from the column only in letter case, so this also shows that lookups for writing
        // are exact.
        record.setString("Title", "x");
        FAIL() << "no exception";
    } catch (const sql::Exception& e) {
        EXPECT_EQ(e.message(), "Record::fieldByName: field 'Title' not found");
    }
    EXPECT_THROW(record.setInteger("nope", 1), sql::Exception);
    // Reading an unknown name gives nullptr where writing one throws, so a caller unsure of the
    // name must check the pointer.
    EXPECT_EQ(record.getValue("nope"), nullptr);
    EXPECT_EQ(record.getValue("title")->asString(), "kept");
}

// Values set and read by name in any order land in their own columns; with a name twice in the
// set, the later column is the one meant, also right after the column before the first.
TEST_F(SqlRecordTest, NamesFindTheirColumnsInAnyOrder) {
    const sql::Field twice[] = {sql::Field("x", sql::TypeText, 0),
                                sql::Field("a", sql::TypeText, 0),
                                sql::Field("a", sql::TypeText, 0), sql::Field(sql::UseEnd)};
    sql::FieldSet twiceSet(twice);
    sql::Record doubled(&twiceSet);
    doubled.setString("x", "x");
    doubled.setString("a", "later");
    // The first "a" cannot be reached by name, so it stays null and is visible only by position.
    EXPECT_TRUE(doubled.getValueAt(1)->isNull());
    EXPECT_EQ(doubled.getValueAt(2)->text(), "later");
    EXPECT_EQ(doubled.getValue("a"), doubled.getValueAt(2));

    sql::Table table(db_.handle(), "note", kNote);
    sql::Record record(table.fields());
    // Neither in column order nor free of repeats, so a lookup that merely assumed the next column
    // would fail.
    const char* order[] = {"count", "_ID", "title", "score", "title", "count", "score"};
    // Each column receives its own name as text, which is why valueList quotes even the numeric
    // columns.
    for (const char* name : order) record.setString(name, name);
    for (const char* name : order) EXPECT_EQ(record.getValue(name)->text(), name);
    EXPECT_EQ(record.valueList(), "'_ID', 'title', 'score', 'count'");
}

TEST_F(SqlRecordTest, RowsAreMatchedByNameThenByPosition) {
    sql::RecordSet set(db_.handle(), kNote);
    // Named columns in another order, plus an expression the definition does not name.
    ASSERT_TRUE(set.query("select count, title, 'extra' as x, 1, 2, 3 from note where _ID = 7"));
    sql::Record* row = set.getRecord(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->getValue("title")->asString(), "seven");
    // count is matched by name from result position 0. The literal 1 at result position 3, where
    // count sits in the definition, must not displace it.
    EXPECT_EQ(row->getValue("count")->asInteger(), 3);
    EXPECT_TRUE(row->getValue("_ID")->isNull());  // no result column lands on position 0
    // The row is as wide as the result, six columns, rather than the four defined.
    ASSERT_EQ(row->valueCount(), 6);
    EXPECT_EQ(row->getValueAt(2)->asString(), "extra");  // by position, typed by column 2 (REAL)
    EXPECT_EQ(row->getValueAt(2)->type(), sql::TypeReal);
    EXPECT_EQ(row->getValueAt(5)->asString(), "3");  // beyond the definition: untyped
    EXPECT_EQ(row->getValueAt(5)->type(), sql::TypeNone);
}

TEST_F(SqlRecordTest, NullsCountsAndSeveralStatements) {
    sql::RecordSet set(db_.handle(), kNote);
    ASSERT_TRUE(set.query("select * from note where _ID = 7"));
    // Points into a row held by the set, so it is used before the next query replaces the rows.
    const sql::Value* score = set.getRecord(0)->getValue("score");
    EXPECT_TRUE(score->isNull());
    EXPECT_EQ(score->type(), sql::TypeReal);
    EXPECT_EQ(score->asDouble(), 0.0);

    // The result column matches no defined name, so it falls to position 0, the key.
    ASSERT_TRUE(set.query("select count(*) from note"));
    ASSERT_NE(set.firstValue(), nullptr);
    EXPECT_EQ(set.firstValue()->asInteger(), 2);
    EXPECT_EQ(set.firstValue()->type(), sql::TypeInteger);  // typed like the key column

    // Rows of both statements are gathered into one set.
    ASSERT_TRUE(set.query("select * from note where _ID = 7; select * from note where _ID = 8"));
    EXPECT_EQ(set.count(), 2);

    ASSERT_TRUE(set.query("select * from note where 0"));
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.firstValue(), nullptr);
}

TEST_F(SqlRecordTest, AFailedQueryKeepsEarlierRowsAndTheNextStartsClean) {
    sql::RecordSet set(db_.handle(), kNote);
    // The first statement's two rows remain although the call fails, so count() alone does not
    // tell success.
    EXPECT_FALSE(set.query("select * from note; select * from missing"));
    EXPECT_EQ(set.count(), 2);
    EXPECT_NE(set.errorMessage().find("no such table"), std::string::npos);
    EXPECT_FALSE(set.isResult());
    ASSERT_TRUE(set.query("select * from note where _ID = 8"));
    EXPECT_EQ(set.count(), 1);
    EXPECT_EQ(set.errorMessage(), "");

    sql::RecordSet closed(nullptr, kNote);
    EXPECT_FALSE(closed.query("select 1"));
    // Without a connection there is no message, and only resultCode() tells what went wrong.
    EXPECT_EQ(closed.errorMessage(), "");
    EXPECT_EQ(closed.resultCode(), 21);  // SQLITE_MISUSE
}

TEST_F(SqlRecordTest, BindingFormsNeedOneValuePerPlaceholder) {
    sql::RecordSet set(db_.handle(), kNote);
    EXPECT_TRUE(
        set.query("select * from note where title = ? and count = ?", sql::Values{"seven", 3}));
    EXPECT_EQ(set.count(), 1);
    // SQLite treats an unbound parameter as null, so without this refusal a missing value would
    // pass as a query that matches nothing.
    EXPECT_FALSE(set.query("select * from note where title = ?", sql::Values{}));
    EXPECT_FALSE(set.query("select * from note where title = ?", sql::Values{"a", "b"}));
    EXPECT_FALSE(set.query("select * from note where title = ?"));   // a literal form with a hole
    EXPECT_TRUE(set.query("select * from note where title = '?'"));  // not a placeholder
}

// Records made one after another on a thread reuse the storage of those that ended; a new record
// must still hold one null, untyped value per column and nothing of an earlier record: not its
// texts, numbers or types, nor the extra values of a row read with more columns.
TEST_F(SqlRecordTest, ANewRecordCarriesNothingOfAnEndedOne) {
    sql::Table table(db_.handle(), "note", kNote);
    // An ASSERT in this lambda leaves only the lambda, not the calling test.
    auto expectFresh = [&](const sql::Record& record) {
        ASSERT_EQ(record.valueCount(), 4);
        for (int i = 0; i < record.valueCount(); ++i) {
            SCOPED_TRACE(i);
            const sql::Value* v = record.getValueAt(i);
            EXPECT_TRUE(v->isNull());
            EXPECT_EQ(v->type(), sql::TypeNone);
            EXPECT_EQ(v->text(), "");
            EXPECT_EQ(v->asInteger(), 0);
            EXPECT_EQ(v->asDouble(), 0.0);
            EXPECT_EQ(v->form(), sql::Value::Form::Text);
        }
    };
    for (int round = 0; round < 12; ++round) {
        {
            // Ends rows of six values first, so that the four-column records made next could pick
            // up storage with two values too many.
            sql::RecordSet set(db_.handle(), kNote);
            ASSERT_TRUE(set.query("select *, 'extra' as x, 2 as y from note"));
            ASSERT_EQ(set.getRecord(0)->valueCount(), 6);
        }
        std::vector<sql::Record> ended;
        for (int i = 0; i < 6; ++i) {
            sql::Record record(table.fields());
            expectFresh(record);
            // Gives the key a type other than its column's, so a type left behind would show in
            // the next record.
            record.setValueAt(0, "12", sql::TypeTime);
            // Lengths run from 40 to 51, beyond the in-object buffer of common std::string
            // implementations, so heap storage is involved too.
            record.setString("title", std::string(40 + round, 'x'));
            record.setDouble("score", 2.5);
            record.setInteger("count", 7);
            if (i % 2 == 0) ended.push_back(record);  // copies end later, in another order
        }
    }
    // Made after the last round's copies have ended, which the checks inside the loop cannot
    // cover.
    sql::Record record(table.fields());
    expectFresh(record);
    record.setString("title", "t");
    EXPECT_EQ(record.valueList(), "null, 't', null, null");
}

}  // namespace
