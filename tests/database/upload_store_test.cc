#include "database/stores/upload_store.h"

#include <gtest/gtest.h>

#include <string>

#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "tests/database/db_test_util.h"
#include "tests/database/store_fixture.h"

namespace {

using tavstore::UploadStore;

class UploadStoreTest : public dbtest::MemoryUserDbTest {
  protected:
    std::string Statuses() {
        return dbtest::QueryOne(db_,
                                "select group_concat(uploadStatus || ':' || isDel, '|') from "
                                "(select * from tav_uploadrecord order by _ID)");
    }

    UploadStore store_{db_};
};

TEST_F(UploadStoreTest, OneRecordPerItemOfTheBatch) {
    store_.EnsureRecord("k1", "a@w1", 100, 21);
    store_.EnsureRecord("k1", "a@w1", 200, 21);
    store_.EnsureRecord("k1", "a@w2", 50, 21);
    store_.EnsureRecord("k'2", "x' or '1'='1", 7, 92);
    const auto batch = store_.Batch();
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].resultUuid, "k1");
    EXPECT_EQ(batch[0].wavItem, "a@w1");
    EXPECT_EQ(batch[0].uploadTotal, 100);
    EXPECT_EQ(batch[0].uploadStatus, 0);
    EXPECT_EQ(batch[2].resultUuid, "k'2");
    EXPECT_EQ(batch[2].type, 92);
    EXPECT_EQ(store_.CurrentRecordId("k1", "a@w2"), batch[1].id);
    EXPECT_EQ(store_.CurrentRecordId("k1", "a@w3"), 0);
}

TEST_F(UploadStoreTest, OnlyTheNamedRecordIsMarkedAndADoneBatchCloses) {
    store_.EnsureRecord("k1", "a@w1", 100, 21);
    store_.EnsureRecord("k1", "a@w2", 100, 21);
    const auto batch = store_.Batch();
    EXPECT_FALSE(store_.MarkDone(batch[0].id, "k1", "a@w2"));  // another record's id
    EXPECT_TRUE(store_.MarkDone(batch[0].id, "k1", "a@w1"));
    EXPECT_FALSE(store_.CloseBatchIfDone());
    EXPECT_EQ(Statuses(), "3:0|0:0");
    EXPECT_TRUE(store_.MarkDone(batch[1].id, "k1", "a@w2"));
    EXPECT_TRUE(store_.CloseBatchIfDone());
    EXPECT_EQ(Statuses(), "3:1|3:1");
    EXPECT_TRUE(store_.Batch().empty());
    // A closed batch no longer holds the item: it may be queued again.
    store_.EnsureRecord("k1", "a@w1", 100, 21);
    EXPECT_EQ(store_.Batch().size(), 1u);
}

// The batch closes whole: a record whose close is refused keeps every record open.
TEST_F(UploadStoreTest, ARefusedCloseKeepsTheWholeBatchOpen) {
    store_.EnsureRecord("k1", "a@w1", 100, 21);
    store_.EnsureRecord("k1", "a@w2", 100, 21);
    const auto batch = store_.Batch();
    ASSERT_EQ(batch.size(), 2u);
    ASSERT_TRUE(store_.MarkDone(batch[0].id, "k1", "a@w1"));
    ASSERT_TRUE(store_.MarkDone(batch[1].id, "k1", "a@w2"));
    dbtest::Query(db_,
                  "create trigger refuse before update of isDel on tav_uploadrecord when "
                  "new.wavItem = 'a@w2' begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(store_.CloseBatchIfDone());
    EXPECT_EQ(store_.Batch().size(), 2u);
}

TEST_F(UploadStoreTest, ARefusedMarkThrowsAndAMissingTableHoldsNothing) {
    store_.EnsureRecord("k1", "a@w1", 100, 21);
    const int64_t id = store_.Batch()[0].id;
    dbtest::Query(db_,
                  "create trigger refuse before update on tav_uploadrecord begin select "
                  "raise(abort, 'refused'); end");
    EXPECT_THROW(store_.MarkDone(id, "k1", "a@w1"), tavstore::StoreError);
    dbtest::Query(db_, "drop table tav_uploadrecord");
    EXPECT_TRUE(store_.Batch().empty());
    EXPECT_EQ(store_.CurrentRecordId("k1", "a@w1"), 0);
}

}  // namespace
