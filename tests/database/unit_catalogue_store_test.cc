#include "database/stores/unit_catalogue_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "tests/database/db_test_util.h"
#include "tests/database/store_fixture.h"

namespace {

using tavstore::CatalogueEntry;
using tavstore::UnitCatalogueStore;
using tavstore::UnitIndexRow;
using tavstore::UnitSource;
using ::testing::ElementsAre;

class UnitCatalogueStoreTest : public dbtest::MemoryUserDbTest {
  protected:
    static std::vector<int64_t> Ids(const std::vector<CatalogueEntry>& entries) {
        std::vector<int64_t> ids;
        for (const CatalogueEntry& e : entries) ids.push_back(e.id);
        return ids;
    }

    UnitCatalogueStore store_{db_};
};

TEST_F(UnitCatalogueStoreTest, UnitRowsOfEveryCatalogueInOrder) {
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
    ASSERT_TRUE(store_.UnitRows(rows));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].source, UnitSource::LessonList);
    EXPECT_EQ(rows[0].list, "[{\"unitList\":[]}]");
    EXPECT_EQ(rows[1].source, UnitSource::Unit);
    EXPECT_EQ(rows[1].unitId, 11);
    EXPECT_EQ(rows[1].name, "u");
    EXPECT_EQ(rows[1].content, "c");
    EXPECT_EQ(rows[2].name, "film");  // the new dubbing catalogue names its units "name"
    EXPECT_EQ(rows[3].unitId, 31);    // a paper without a test is named by its paper
    EXPECT_EQ(rows[4].unitId, 33);
    EXPECT_EQ(rows[4].name, "test paper");  // a row without a deletion mark is not listed
}

TEST_F(UnitCatalogueStoreTest, AMissingCatalogueIsPassedAndAnUnreadableOneStops) {
    Exec("insert into tav_evaluation (paperId, unitType, paperName, isDel) values (31, 7, 'p', 0)");
    Exec("drop table tav_partabccatalog");
    std::vector<UnitIndexRow> rows;
    EXPECT_TRUE(store_.UnitRows(rows));
    EXPECT_EQ(rows.size(), 1u);
    Exec(
        "insert into tav_bookcatalog (bookId, bookName, lessonList, isDel) values (1, 'b', '[]', "
        "0)");
    Exec("drop table tav_testcatalog");
    Exec("create table tav_testcatalog (testId integer)");  // lacks isDel
    rows.clear();
    EXPECT_FALSE(store_.UnitRows(rows));
    EXPECT_EQ(rows.size(), 1u);  // the book read before it
}

TEST_F(UnitCatalogueStoreTest, WalksFilterByTypeAndGrade) {
    Exec(
        "insert into tav_partabccatalog (unitId, unitName, unitType, gradeName, isDel) values "
        "(1, 'a', 4, 'g', 0), (2, 'b', 5, 'g', 0), (3, 'c', 4, 'h', 0), (4, 'd', 4, 'g', 1)");
    EXPECT_THAT(Ids(store_.PartAbcUnits(4, "")), ElementsAre(1, 3));
    EXPECT_THAT(Ids(store_.PartAbcUnits(4, "g")), ElementsAre(1));
    EXPECT_TRUE(store_.PartAbcUnits(4, "g' or '1'='1").empty());
    Exec(
        "insert into tav_testcatalog (testId, testName, unitList, gradeName, isDel) values "
        "(7, 't7', '[1]', 'g', 0), (8, 't8', '[2]', 'h', 0), (9, 't9', '[]', 'g', 1)");
    EXPECT_THAT(Ids(store_.Tests("")), ElementsAre(7, 8));
    EXPECT_THAT(Ids(store_.Tests("h")), ElementsAre(8));
    const auto test = store_.Test(9);
    ASSERT_EQ(test.size(), 1u);
    EXPECT_EQ(test[0].name, "t9");
    EXPECT_EQ(test[0].unitList, "[]");
}

}  // namespace
