#include "database/stores/user_item_store.h"

#include <gtest/gtest.h>

#include <string>

#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "tests/database/db_test_util.h"
#include "tests/database/store_fixture.h"

namespace {

using tavstore::UserItemStore;

class UserItemStoreTest : public dbtest::MemoryUserDbTest {
  protected:
    std::string Rows(const std::string& item) {
        return dbtest::QueryOne(
            db_, "select count(*) from tav_initializeInfo where initItem = '" + item + "'");
    }

    UserItemStore store_{db_};
};

TEST_F(UserItemStoreTest, ValueIsWrittenIntoTheItemsOneRow) {
    EXPECT_FALSE(store_.Value("menuString"));
    EXPECT_TRUE(store_.SetValue("menuString", "first"));
    EXPECT_TRUE(store_.SetValue("menuString", "{\"menu\":'x'}"));
    EXPECT_EQ(store_.Value("menuString"), "{\"menu\":'x'}");
    EXPECT_EQ(Rows("menuString"), "1");
    // A name that looks like a condition names only itself.
    EXPECT_FALSE(store_.Value("x' or '1'='1"));
}

TEST_F(UserItemStoreTest, MissingTableIsMadeByTheFirstCall) {
    dbtest::Query(db_, "drop table tav_initializeInfo");
    EXPECT_FALSE(store_.Value("menuString"));
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_initializeInfo"), "0");
}

TEST_F(UserItemStoreTest, CountsAccumulateAndANonNumberCountsAsZero) {
    EXPECT_EQ(store_.AddToCount("trainSpecial305", 3), 3);
    EXPECT_EQ(store_.AddToCount("trainSpecial305", 2), 5);
    EXPECT_EQ(store_.Value("trainSpecial305"), "5");
    EXPECT_EQ(Rows("trainSpecial305"), "1");
    store_.SetValue("trainSpecial306", "abc");
    EXPECT_EQ(store_.AddToCount("trainSpecial306", 4), 4);
    EXPECT_EQ(store_.Value("trainSpecial306"), "4");
}

// A sum the database refused used to be returned as the item's count.
TEST_F(UserItemStoreTest, ACountThatIsNotWrittenIsNotGiven) {
    EXPECT_EQ(store_.AddToCount("trainSpecial305", 3), 3);
    Exec(
        "create trigger refuse_update before update on tav_initializeInfo begin "
        "select raise(abort, 'refused'); end");
    Exec(
        "create trigger refuse_insert before insert on tav_initializeInfo begin "
        "select raise(abort, 'refused'); end");
    EXPECT_THROW(store_.AddToCount("trainSpecial305", 2), tavstore::StoreError);
    EXPECT_THROW(store_.AddToCount("trainSpecial306", 2), tavstore::StoreError);
    EXPECT_EQ(store_.Value("trainSpecial305"), "3");
    EXPECT_FALSE(store_.Value("trainSpecial306"));
}

}  // namespace
