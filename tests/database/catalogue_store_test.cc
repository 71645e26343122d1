/*
 * Checks the reads and writes of CatalogueStore over the unit, test, book, film and paper
 * catalogues. The first fixture offers a user and a system database, and a store is built on
 * whichever holds the tables under test; the second keeps one store over a per-user database for
 * the unit index and the filtered walks. Rows are placed by plain SQL or by the store's save
 * methods, then read back through the other side. Several tests drop or cripple a table on
 * purpose, because the store must tell a missing, an unreadable and an empty catalogue apart.
 */
#include "database/stores/catalogue_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/database/store_fixture.h"

namespace {

using dbtest::Query;
using dbtest::QueryOne;
using dbtest::Rows;
using tavstore::CatalogueStore;
using tavstore::UnitIndexRow;
using tavstore::UnitSource;
using ::testing::ElementsAre;

class CatalogueStoreTest : public dbtest::StoreTest {};

// The zip name is derived from the unit name, so an update that changed only one of the two
// columns would show.
tavstore::PartAbcUnitRow Unit(int64_t id, const std::string& name) {
    tavstore::PartAbcUnitRow unit;
    unit.unitId = id;
    unit.unitType = 3;
    unit.unitName = name;
    unit.zipFile = name + ".zip";
    unit.isFilter = 1;
    return unit;
}

TEST_F(CatalogueStoreTest, PartAbcUnitsAreUpdatedByTheirIdOrAdded) {
    CatalogueStore store(userDb());
    ASSERT_TRUE(store.SavePartAbcUnits({Unit(1, "one"), Unit(2, "two")}, false));
    // Unit 2 is in both batches and is rewritten in place, unit 3 is added, and unit 1 stays
    // although this batch does not mention it.
    ASSERT_TRUE(store.SavePartAbcUnits({Unit(2, "zwei"), Unit(3, "drei")}, false));
    EXPECT_EQ(Query(userDb(),
                    "select unitId, unitName, zipFile, isFilter from tav_partabccatalog "
                    "order by unitId"),
              (Rows{{"1", "one", "one.zip", "1"},
                    {"2", "zwei", "zwei.zip", "1"},
                    {"3", "drei", "drei.zip", "1"}}));
    // With the flag set the batch replaces the catalogue: units 1 to 3 are gone and only 9 is
    // left.
    ASSERT_TRUE(store.SavePartAbcUnits({Unit(9, "nine")}, true));
    EXPECT_EQ(Query(userDb(), "select unitId from tav_partabccatalog"), (Rows{{"9"}}));
}

TEST_F(CatalogueStoreTest, AFailedWriteKeepsThePreviousUnits) {
    CatalogueStore store(userDb());
    ASSERT_TRUE(store.SavePartAbcUnits({Unit(1, "one")}, false));
    RefuseWrites(userDb(), "tav_partabccatalog");
    // This save asks for a replacement and fails. Unit 1 must still be there afterwards, so
    // removing the old rows and adding the new ones have to succeed or fail as one step.
    EXPECT_FALSE(store.SavePartAbcUnits({Unit(2, "two")}, true));
    EXPECT_EQ(Query(userDb(), "select unitId, unitName from tav_partabccatalog"),
              (Rows{{"1", "one"}}));
}

TEST_F(CatalogueStoreTest, WordExBooksAndTheirVersionAreWrittenTogether) {
    CatalogueStore store(systemDb());
    ASSERT_TRUE(store.SaveWordExBooks({{7, "Book 7", "[]"}}, true, "v1"));
    EXPECT_EQ(QueryOne(systemDb(), "select wordExVerMd5 from tav_system_ext"), "v1");
    EXPECT_TRUE(store.IsWordExBook(7));
    EXPECT_FALSE(store.IsWordExBook(8));

    RefuseWrites(systemDb(), "tav_wordExBookCatalog");
    // Were "v2" recorded while the books were refused, the catalogue would no longer count as due
    // for "v2", and book 8 would stay missing.
    EXPECT_FALSE(store.SaveWordExBooks({{8, "Book 8", "[]"}}, true, "v2"));
    EXPECT_EQ(QueryOne(systemDb(), "select wordExVerMd5 from tav_system_ext"), "v1");
    EXPECT_TRUE(store.IsWordExBook(7));
}

TEST_F(CatalogueStoreTest, TheWordExCatalogueIsDueForANewVersionOnly) {
    CatalogueStore store(systemDb());
    EXPECT_TRUE(store.IsWordExCatalogueDue("v1"));  // none recorded
    Exec(systemDb(), "insert into tav_system_ext (wordExVerMd5) values ('v1')");
    EXPECT_FALSE(store.IsWordExCatalogueDue("v1"));
    EXPECT_TRUE(store.IsWordExCatalogueDue("v2"));
    // A row whose version is NULL is not the same as no row: without a row the catalogue is due,
    // with a NULL it is not.
    Exec(systemDb(), "update tav_system_ext set wordExVerMd5 = NULL");
    EXPECT_FALSE(store.IsWordExCatalogueDue("v2"));
    Exec(systemDb(), "drop table tav_system_ext");
    // When the recorded version cannot be read, the answer is "not due".
    EXPECT_FALSE(store.IsWordExCatalogueDue("v2"));
}

TEST_F(CatalogueStoreTest, ADeletedBookIsNotListed) {
    Exec(userDb(),
         "insert into tav_bookcatalog (bookId, bookName, isDel) values (1, 'a', 0), "
         "(2, 'b', 1), (3, 'c', NULL)");
    CatalogueStore store(userDb());
    EXPECT_TRUE(store.IsListedBook(1));
    EXPECT_FALSE(store.IsListedBook(2));
    // Book 4 has no row at all, which gives the same answer as a book marked deleted.
    EXPECT_FALSE(store.IsListedBook(4));
}

TEST_F(CatalogueStoreTest, ExerciseBooksAreAddedOnce) {
    CatalogueStore store(userDb());
    // Book 5 is repeated within this call and book 6 across the two calls; each still ends up as
    // one row.
    ASSERT_TRUE(store.AddExerciseBooks({5, 6, 5}, false));
    ASSERT_TRUE(store.AddExerciseBooks({6, 7}, false));
    EXPECT_EQ(Query(userDb(), "select bookId, isDel from tav_bookexercise order by bookId"),
              (Rows{{"5", "0"}, {"6", "0"}, {"7", "0"}}));
    ASSERT_TRUE(store.AddExerciseBooks({8}, true));
    EXPECT_EQ(Query(userDb(), "select bookId from tav_bookexercise"), (Rows{{"8"}}));
}

TEST_F(CatalogueStoreTest, PagesReadTheListedUnitsTestsAndBooks) {
    // Of type 4, units 1 and 2 are live and 3 is deleted; unit 4 has another type. Asking for type
    // 4 therefore gives 1 and 2, and adding content "x" leaves only unit 1.
    Exec(userDb(),
         "insert into tav_partabccatalog (unitId, unitName, unitType, content, isDel) "
         "values (1, 'a', 4, 'x', 0), (2, 'b', 4, 'y', 0), (3, 'c', 4, 'x', 1), "
         "(4, 'd', 5, 'x', 0)");
    Exec(userDb(),
         "insert into tav_testcatalog (testId, testName, unitList, isDel) values "
         "(1, 't1', '[]', 0), (2, 't2', '[]', 1)");
    Exec(userDb(),
         "insert into tav_phoneticcatalog (bookId, bookName, gradeName, isDel) values "
         "(1, 'p1', 'g', 0), (2, 'p2', 'h', 0), (3, 'p3', 'g', 1)");
    CatalogueStore store(userDb());
    std::vector<int64_t> ids;
    const auto units = store.PartAbcUnits(4);
    ASSERT_TRUE(units);
    for (const auto& unit : *units) ids.push_back(unit.unitId);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));
    ASSERT_EQ(store.PartAbcUnits(4, std::string("x"))->size(), 1u);
    EXPECT_EQ(store.PartAbcUnit(2)->unitName, "b");
    // The deletion mark also hides a unit that is asked for by its id.
    EXPECT_FALSE(store.PartAbcUnit(3));
    ASSERT_EQ(store.Tests()->size(), 1u);
    EXPECT_EQ(store.Tests()->at(0).testName, "t1");

    using tavstore::BookCatalogue;
    EXPECT_EQ(store.Books(BookCatalogue::Phonetic).size(), 2u);
    // Books 1 and 3 are both of grade "g", but 3 is deleted, so one is left.
    ASSERT_EQ(store.Books(BookCatalogue::Phonetic, std::string("g")).size(), 1u);
    EXPECT_EQ(store.Book(BookCatalogue::Phonetic, 2)->bookName, "p2");
    EXPECT_FALSE(store.Book(BookCatalogue::Phonetic, 3));
    // Each book catalogue is read separately, so the phonetic rows do not appear among the phonics
    // books.
    EXPECT_TRUE(store.Books(BookCatalogue::Phonics).empty());

    CatalogueStore system(systemDb());
    ASSERT_TRUE(system.SaveWordExBooks({{7, "w7", "[1]"}, {5, "w5", "[]"}}, true, "v"));
    // The ids come back in the order the books were saved, 7 before 5, and not sorted by number.
    EXPECT_EQ(system.WordExBookIds(), (std::vector<int64_t>{7, 5}));
    EXPECT_EQ(system.WordExBook(7)->lessonList, "[1]");
    EXPECT_FALSE(system.WordExBook(6));
}

TEST_F(CatalogueStoreTest, AClosedDatabaseWritesNothing) {
    // This database is never opened. The store answers false to each call below and does not
    // throw.
    sql::Database closed;
    CatalogueStore store(closed);
    EXPECT_FALSE(store.SavePartAbcUnits({Unit(1, "one")}, false));
    EXPECT_FALSE(store.AddExerciseBooks({1}, false));
    EXPECT_FALSE(store.IsWordExCatalogueDue("v"));
    EXPECT_FALSE(store.IsListedBook(1));
}

// The index of unit names and the neighbour walks of the unit player.
class CatalogueIndexTest : public dbtest::MemoryUserDbTest {
  protected:
    // The ids of the rows read; a read that failed fails the test.
    static std::vector<int64_t> Ids(
        const std::optional<std::vector<tavstore::PartAbcUnitRow>>& units) {
        std::vector<int64_t> ids;
        // This check does not end the helper, so the loop goes through value_or: a failed read is
        // recorded as a failure and yields an empty list, with no access to a missing value.
        EXPECT_TRUE(units.has_value());
        for (const auto& u : units.value_or(std::vector<tavstore::PartAbcUnitRow>{}))
            ids.push_back(u.unitId);
        return ids;
    }
    // The same for test rows; the row type of the argument picks the overload.
    static std::vector<int64_t> Ids(
        const std::optional<std::vector<tavstore::CatalogueTestRow>>& tests) {
        std::vector<int64_t> ids;
        EXPECT_TRUE(tests.has_value());
        for (const auto& t : tests.value_or(std::vector<tavstore::CatalogueTestRow>{}))
            ids.push_back(t.testId);
        return ids;
    }

    CatalogueStore store_{db_};
};

TEST_F(CatalogueIndexTest, UnitRowsOfEveryCatalogueInOrder) {
    // Book 2 is marked deleted and must not reach the index.
    Exec(
        "insert into tav_bookcatalog (bookId, bookName, lessonList, isDel) values "
        "(1, 'b', '[{\"unitList\":[]}]', 0), (2, 'gone', '[]', 1)");
    Exec(
        "insert into tav_partabccatalog (unitId, unitName, unitType, content, isDel) values "
        "(11, 'u', 4, 'c', 0)");
    Exec(
        "insert into tav_filmtrackNewcatalog (unitId, unitType, name, gradeId, content, isDel) "
        "values (21, 9, 'film', 1, 'fc', 0)");
    Exec(
        "insert into tav_evaluation (paperId, unitType, paperName, testId, isDel) values "
        "(31, 7, 'paper', 0, 0), (32, 7, 'test paper', 33, 0), (34, 7, 'no mark', 35, null)");
    std::vector<UnitIndexRow> rows;
    ASSERT_TRUE(store_.UnitIndexRows(rows));
    // One book, one unit, one film and two papers. The deleted book and the paper whose isDel is
    // null are left out.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].source, UnitSource::LessonList);
    EXPECT_EQ(rows[0].list, "[{\"unitList\":[]}]");
    EXPECT_EQ(rows[1].source, UnitSource::Unit);
    EXPECT_EQ(rows[1].unitId, 11);
    EXPECT_EQ(rows[1].name, "u");
    EXPECT_EQ(rows[1].content, "c");
    EXPECT_EQ(rows[2].name, "film");  // the new dubbing catalogue names its units "name"
    EXPECT_EQ(rows[3].unitId, 31);    // a paper without a test is named by its paper
    // Paper 32 belongs to test 33, so the index carries the test's id, though the name is still
    // the paper's.
    EXPECT_EQ(rows[4].unitId, 33);
    EXPECT_EQ(rows[4].name, "test paper");  // a row without a deletion mark is not listed
}

TEST_F(CatalogueIndexTest, AMissingCatalogueIsPassedAndAnUnreadableOneStops) {
    Exec("insert into tav_evaluation (paperId, unitType, paperName, isDel) values (31, 7, 'p', 0)");
    Exec("drop table tav_partabccatalog");
    std::vector<UnitIndexRow> rows;
    EXPECT_TRUE(store_.UnitIndexRows(rows));
    // The dropped unit table is skipped and the walk goes on to the paper.
    EXPECT_EQ(rows.size(), 1u);
    Exec(
        "insert into tav_bookcatalog (bookId, bookName, lessonList, isDel) values (1, 'b', '[]', "
        "0)");
    Exec("drop table tav_testcatalog");
    Exec("create table tav_testcatalog (testId integer)");  // lacks isDel
    // Emptied so that the count below is of the next call alone.
    rows.clear();
    EXPECT_FALSE(store_.UnitIndexRows(rows));
    // The paper is read after the test catalogue, so the stopped walk does not reach it. Rows
    // gathered before the failure stay in the vector, so a caller must go by the return value and
    // not by whether rows arrived.
    EXPECT_EQ(rows.size(), 1u);  // the book read before it
}

TEST_F(CatalogueIndexTest, WalksFilterByTypeAndGrade) {
    Exec(
        "insert into tav_partabccatalog (unitId, unitName, unitType, gradeName, isDel) values "
        "(1, 'a', 4, 'g', 0), (2, 'b', 5, 'g', 0), (3, 'c', 4, 'h', 0), (4, 'd', 4, 'g', 1)");
    EXPECT_THAT(Ids(store_.PartAbcUnits(4)), ElementsAre(1, 3));
    // Units 1 and 4 both have type 4 and grade "g", but 4 is deleted.
    EXPECT_THAT(Ids(store_.PartAbcUnits(4, std::nullopt, "g")), ElementsAre(1));
    // The grade is compared as a plain value, so text that reads like SQL simply equals no
    // gradeName.
    EXPECT_TRUE(Ids(store_.PartAbcUnits(4, std::nullopt, "g' or '1'='1")).empty());
    Exec(
        "insert into tav_testcatalog (testId, testName, unitList, gradeName, isDel) values "
        "(7, 't7', '[1]', 'g', 0), (8, 't8', '[2]', 'h', 0), (9, 't9', '[]', 'g', 1)");
    EXPECT_THAT(Ids(store_.Tests()), ElementsAre(7, 8));
    EXPECT_THAT(Ids(store_.Tests("h")), ElementsAre(8));
    std::optional<tavstore::CatalogueTestRow> test;
    // The return value tells whether the read worked, and the optional whether a row was found.
    // Test 9 is marked deleted and missing from the list above, yet reading it by id gives it.
    ASSERT_TRUE(store_.Test(9, &test));
    ASSERT_TRUE(test.has_value());
    EXPECT_EQ(test->testName, "t9");
    EXPECT_EQ(test->unitList, "[]");
    // The read works but finds nothing, and it must clear the row left in the optional by the call
    // before.
    EXPECT_TRUE(store_.Test(10, &test));
    EXPECT_FALSE(test.has_value());
}

// A catalogue that cannot be read (here: it lacks the columns the walks select on) is told
// from one without rows, so the unit player is not offered an empty neighbour list.
TEST_F(CatalogueIndexTest, AnUnreadableCatalogueIsToldFromAnEmptyOne) {
    // Ids also checks that the optional has a value, so an empty catalogue has to give an empty
    // list and not nullopt.
    EXPECT_THAT(Ids(store_.PartAbcUnits(4)), ElementsAre());
    EXPECT_THAT(Ids(store_.Tests()), ElementsAre());
    Exec("drop table tav_partabccatalog");
    Exec("create table tav_partabccatalog (unitId integer)");
    Exec("drop table tav_testcatalog");
    Exec("create table tav_testcatalog (testName text)");
    EXPECT_FALSE(store_.PartAbcUnits(4).has_value());
    EXPECT_FALSE(store_.PartAbcUnits(4, std::string("x"), std::string("g")).has_value());
    EXPECT_FALSE(store_.Tests().has_value());
    EXPECT_FALSE(store_.Tests("g").has_value());
    // Starts out filled, so the last check proves that a failed read empties it.
    std::optional<tavstore::CatalogueTestRow> test = tavstore::CatalogueTestRow{};
    EXPECT_FALSE(store_.Test(9, &test));
    EXPECT_FALSE(test.has_value());
}

}  // namespace
