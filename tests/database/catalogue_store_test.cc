#include "database/stores/catalogue_store.h"

#include <gtest/gtest.h>

#include "tests/database/store_fixture.h"

namespace {

using dbtest::Query;
using dbtest::QueryOne;
using dbtest::Rows;
using stores::CatalogueStore;

class CatalogueStoreTest : public dbtest::StoreTest {};

stores::PartAbcUnitRow Unit(int64_t id, const std::string& name) {
    stores::PartAbcUnitRow unit;
    unit.unitId = id;
    unit.unitType = 3;
    unit.unitName = name;
    unit.zipFile = name + ".zip";
    unit.isFilter = 1;
    return unit;
}

TEST_F(CatalogueStoreTest, PartAbcUnitsAreUpdatedByTheirIdOrAdded) {
    CatalogueStore store(user());
    ASSERT_TRUE(store.SavePartAbcUnits({Unit(1, "one"), Unit(2, "two")}, false));
    ASSERT_TRUE(store.SavePartAbcUnits({Unit(2, "zwei"), Unit(3, "drei")}, false));
    EXPECT_EQ(Query(user(),
                    "select unitId, unitName, zipFile, isFilter from tav_partabccatalog "
                    "order by unitId"),
              (Rows{{"1", "one", "one.zip", "1"},
                    {"2", "zwei", "zwei.zip", "1"},
                    {"3", "drei", "drei.zip", "1"}}));
    ASSERT_TRUE(store.SavePartAbcUnits({Unit(9, "nine")}, true));
    EXPECT_EQ(Query(user(), "select unitId from tav_partabccatalog"), (Rows{{"9"}}));
}

TEST_F(CatalogueStoreTest, AFailedWriteKeepsThePreviousUnits) {
    CatalogueStore store(user());
    ASSERT_TRUE(store.SavePartAbcUnits({Unit(1, "one")}, false));
    RefuseInserts(user(), "tav_partabccatalog");
    EXPECT_FALSE(store.SavePartAbcUnits({Unit(2, "two")}, true));
    EXPECT_EQ(Query(user(), "select unitId, unitName from tav_partabccatalog"),
              (Rows{{"1", "one"}}));
}

TEST_F(CatalogueStoreTest, WordExBooksAndTheirVersionAreWrittenTogether) {
    CatalogueStore store(sys());
    ASSERT_TRUE(store.SaveWordExBooks({{7, "Book 7", "[]"}}, true, "v1"));
    EXPECT_EQ(QueryOne(sys(), "select wordExVerMd5 from tav_system_ext"), "v1");
    EXPECT_TRUE(store.IsWordExBook(7));
    EXPECT_FALSE(store.IsWordExBook(8));

    RefuseInserts(sys(), "tav_wordExBookCatalog");
    EXPECT_FALSE(store.SaveWordExBooks({{8, "Book 8", "[]"}}, true, "v2"));
    EXPECT_EQ(QueryOne(sys(), "select wordExVerMd5 from tav_system_ext"), "v1");
    EXPECT_TRUE(store.IsWordExBook(7));
}

TEST_F(CatalogueStoreTest, TheWordExCatalogueIsDueForANewVersionOnly) {
    CatalogueStore store(sys());
    EXPECT_TRUE(store.IsWordExCatalogueDue("v1"));  // none recorded
    Exec(sys(), "insert into tav_system_ext (wordExVerMd5) values ('v1')");
    EXPECT_FALSE(store.IsWordExCatalogueDue("v1"));
    EXPECT_TRUE(store.IsWordExCatalogueDue("v2"));
    Exec(sys(), "update tav_system_ext set wordExVerMd5 = NULL");
    EXPECT_FALSE(store.IsWordExCatalogueDue("v2"));
    Exec(sys(), "drop table tav_system_ext");
    EXPECT_FALSE(store.IsWordExCatalogueDue("v2"));
}

TEST_F(CatalogueStoreTest, ADeletedBookIsNotListed) {
    Exec(user(),
         "insert into tav_bookcatalog (bookId, bookName, isDel) values (1, 'a', 0), "
         "(2, 'b', 1), (3, 'c', NULL)");
    CatalogueStore store(user());
    EXPECT_TRUE(store.IsListedBook(1));
    EXPECT_FALSE(store.IsListedBook(2));
    EXPECT_FALSE(store.IsListedBook(4));
}

TEST_F(CatalogueStoreTest, ExerciseBooksAreAddedOnce) {
    CatalogueStore store(user());
    ASSERT_TRUE(store.AddExerciseBooks({5, 6, 5}, false));
    ASSERT_TRUE(store.AddExerciseBooks({6, 7}, false));
    EXPECT_EQ(Query(user(), "select bookId, isDel from tav_bookexercise order by bookId"),
              (Rows{{"5", "0"}, {"6", "0"}, {"7", "0"}}));
    ASSERT_TRUE(store.AddExerciseBooks({8}, true));
    EXPECT_EQ(Query(user(), "select bookId from tav_bookexercise"), (Rows{{"8"}}));
}

TEST_F(CatalogueStoreTest, AClosedDatabaseWritesNothing) {
    sql::Database closed;
    CatalogueStore store(closed);
    EXPECT_FALSE(store.SavePartAbcUnits({Unit(1, "one")}, false));
    EXPECT_FALSE(store.AddExerciseBooks({1}, false));
    EXPECT_FALSE(store.IsWordExCatalogueDue("v"));
    EXPECT_FALSE(store.IsListedBook(1));
}

}  // namespace
