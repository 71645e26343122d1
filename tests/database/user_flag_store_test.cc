#include "database/stores/user_flag_store.h"

#include <gtest/gtest.h>

#include "tests/database/store_fixture.h"

namespace {

class UserFlagStoreTest : public dbtest::StoreTest {};

TEST_F(UserFlagStoreTest, ItemsAreCountedAndRecordedOnceOrAgain) {
    Exec(userDb(), "drop table tav_initializeInfo");  // made again when missing
    tavstore::UserFlagStore flags(userDb());
    EXPECT_FALSE(flags.ExistingCountOf("tip"));  // a reader does not make it
    EXPECT_EQ(flags.CountOf("tip"), 0);
    EXPECT_EQ(flags.ExistingCountOf("tip"), 0);
    EXPECT_TRUE(flags.RecordOnce("tip"));
    EXPECT_TRUE(flags.RecordOnce("tip"));
    EXPECT_EQ(flags.CountOf("tip"), 1);
    EXPECT_TRUE(flags.Record("tip"));
    EXPECT_EQ(flags.CountOf("tip"), 2);

    sql::Database closed;
    EXPECT_FALSE(tavstore::UserFlagStore(closed).CountOf("tip"));
    EXPECT_FALSE(tavstore::UserFlagStore(closed).Record("tip"));
}

}  // namespace
