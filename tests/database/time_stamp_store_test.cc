#include "database/stores/time_stamp_store.h"

#include <gtest/gtest.h>

#include <string>

#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "tests/database/db_test_util.h"

namespace {

using tavstore::TimeStampStore;

class TimeStampStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.open(":memory:");
        ASSERT_TRUE(tabledef::UpgradeSystemDatabase(db_).ok());
        dbtest::Query(db_, "insert into tav_user (userId, username) values (7, 'a'), (8, 'b')");
        dbtest::Query(db_, "insert into tav_user_ext (userId) values (7)");
    }

    sql::Database db_;
    TimeStampStore store_{db_};
};

TEST_F(TimeStampStoreTest, UserStampsGoIntoTheUsersRowOnly) {
    store_.SetStamp("tav_user", "testCatalogTimeStamp", 7, "20260101'1");
    EXPECT_EQ(store_.Stamp("tav_user", "testCatalogTimeStamp", 7), "20260101'1");
    EXPECT_EQ(store_.Stamp("tav_user", "testCatalogTimeStamp", 8), "");
    EXPECT_EQ(store_.Stamp("tav_user", "username", 8), "b");  // the other columns stay
    store_.SetStamp("tav_user_ext", "bookExerciseTimeStamp", 7, "e");
    EXPECT_EQ(store_.Stamp("tav_user_ext", "bookExerciseTimeStamp", 7), "e");
    // No user row is added for a stamp.
    store_.SetStamp("tav_user_ext", "bookExerciseTimeStamp", 9, "e");
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_user_ext"), "1");
    // A column the table does not define is not written.
    store_.SetStamp("tav_user", "username = 'x', testCatalogTimeStamp", 7, "z");
    EXPECT_EQ(store_.Stamp("tav_user", "username", 7), "a");
}

TEST_F(TimeStampStoreTest, MachineStampLivesInTheFirstSystemRow) {
    EXPECT_EQ(store_.Stamp("tav_system", "zipLogTimeStamp", 0), "");
    store_.SetStamp("tav_system", "zipLogTimeStamp", 0, "s1");
    store_.SetStamp("tav_system", "zipLogTimeStamp", 0, "s2");
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_system"), "1");
    EXPECT_EQ(store_.Stamp("tav_system", "zipLogTimeStamp", 0), "s2");
    EXPECT_EQ(store_.Stamp("tav_other", "zipLogTimeStamp", 0), "");
    dbtest::Query(db_, "drop table tav_system");
    store_.SetStamp("tav_system", "zipLogTimeStamp", 0, "s3");
    EXPECT_EQ(store_.Stamp("tav_system", "zipLogTimeStamp", 0), "");
}

}  // namespace
