/*
 * Checks which rows SyncStore hands out for upload and how it records that one is done, on the
 * in-memory user database of the base class. The tests insert rows with raw SQL, read them through
 * the store, mark a row by the id the store returned and read again to see that it has left the
 * list. They also fix the error rule: reading a missing table gives nothing, while a failed write,
 * or a table that exists but cannot be read, throws StoreError.
 */
#include "database/stores/sync_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "database/table_definitions.h"
#include "tests/database/db_test_util.h"
#include "tests/database/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::ElementsAre;

class SyncStoreTest : public dbtest::MemoryUserDbTest {
  protected:
    // db_ belongs to the base class and so exists before store_, but SetUp opens it only after the
    // fixture is built. The store is thus constructed on a closed database, and statements can run
    // only from SetUp onwards.
    tavstore::SyncStore store_{db_};
};

TEST_F(SyncStoreTest, PendingRowsAndTheirMarks) {
    // Only unit 1 is both ready and unpublished: unit 2 is already published and unit 3 is not
    // ready.
    Exec(
        "insert into tav_filmsharedtrack (unitId, userId, publicName, publicType, mp3File, "
        "fraction, taskTime, isPublished, isReady) values (1, 9, 'n1', 97, 'a@b', 80, 't', 0, 1), "
        "(2, 9, 'n2', 97, null, 80, 't', 1, 1), (3, 9, 'n3', 98, 'c', 70, 't', 0, 0)");
    // Paper 1 alone is left to upload, since paper 2 is uploaded and paper 3 is marked as deleted.
    Exec(
        "insert into tav_evaluationScore (paperId, paperScore, evalScore, isUploaded, isDel) "
        "values (1, 100, 80, 0, 0), (2, 100, 60, 1, 0), (3, 100, 50, 0, 1)");
    Exec(
        "insert into tav_integalRecord (type, objId, fraction, integral, createTime, remark, "
        "isUploaded, isDel) values (1, 5, 90, 2, 'c', 'r', 0, 0), (1, 6, 90, 2, 'c', 'r', 1, 0)");

    const auto dubbings = store_.DubbingsToPublish();
    ASSERT_EQ(dubbings.size(), 1u);
    EXPECT_EQ(dubbings[0].unitId, 1);
    EXPECT_EQ(dubbings[0].publicType, 97);
    EXPECT_EQ(dubbings[0].mp3File, "a@b");
    store_.MarkDubbingPublished(dubbings[0].id);
    EXPECT_TRUE(store_.DubbingsToPublish().empty());

    const auto scores = store_.ScoresToUpload();
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0].paperId, 1);
    EXPECT_TRUE(scores[0].detail.empty());
    store_.MarkScoreUploaded(scores[0].id);
    EXPECT_TRUE(store_.ScoresToUpload().empty());

    const auto points = store_.PointRecordsToUpload();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].objId, 5);
    store_.MarkPointRecordUploaded(points[0].id);
    EXPECT_TRUE(store_.PointRecordsToUpload().empty());
}

TEST_F(SyncStoreTest, PublishedDubbingsAndTheirRecordings) {
    // Unit 2 is unpublished, which leaves units 4, 3 and 1 in the list. Rows 1 and 4 hold the same
    // sendData, so that clearing by this text has two candidates, and the null resultUuid of unit
    // 3 must read as an empty text.
    Exec(
        "insert into tav_filmsharedtrack (unitId, userId, publicName, publicType, fraction, "
        "taskTime, isPublished, isReady, sendData, unitType, resultUuid) values "
        "(1, 9, 'n', 0, 80, 't', 1, 1, 'a@k1@x@99@y', 4, 'k1'), "
        "(2, 9, 'n', 0, 80, 't', 0, 1, 'a@k2@x@99@y', 5, null), "
        "(3, 9, 'n', 0, 80, 't', 1, 1, 'a@k3@x@99@y', 6, null), "
        "(4, 9, 'n', 0, 80, 't', 1, 1, 'a@k1@x@99@y', 4, 'k1')");
    const auto published = store_.PublishedDubbings();
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[0].unitId, 4);  // newest first
    EXPECT_EQ(published[1].unitId, 3);
    EXPECT_EQ(published[1].unitType, 6);
    EXPECT_EQ(published[1].resultUuid, "");
    EXPECT_EQ(published[2].resultUuid, "k1");
    EXPECT_EQ(published[2].sendData, "a@k1@x@99@y");

    // Only the first row of the recording is cleared; a text that looks like a condition
    // names nothing.
    EXPECT_TRUE(store_.ClearDubbingRecording("a@k1@x@99@y"));
    EXPECT_FALSE(store_.ClearDubbingRecording("x' or '1'='1"));
    // The result starts with "|" because the cleared sendData is an empty text; a null would show
    // as 'null'. Row 4 keeps the same recording text, as only the row with the lowest _ID was
    // changed.
    EXPECT_EQ(dbtest::QueryOne(db_,
                               "select group_concat(ifnull(sendData, 'null'), '|') from "
                               "(select sendData from tav_filmsharedtrack order by _ID)"),
              "|a@k2@x@99@y|a@k3@x@99@y|a@k1@x@99@y");
    // From here on every update of the table aborts. The store must throw then, because false
    // already means that no row holds the recording.
    Exec(
        "create trigger refuse before update on tav_filmsharedtrack begin select raise(abort, "
        "'refused'); end");
    EXPECT_THROW(store_.ClearDubbingRecording("a@k3@x@99@y"), tavstore::StoreError);
}

TEST_F(SyncStoreTest, MissingTablesHoldNothing) {
    Exec("drop table tav_filmsharedtrack");
    EXPECT_TRUE(store_.PublishedDubbings().empty());
    EXPECT_FALSE(store_.ClearDubbingRecording("a"));
    Exec("drop table tav_evaluationScore");
    Exec("drop table tav_integalRecord");
    EXPECT_TRUE(store_.DubbingsToPublish().empty());
    EXPECT_TRUE(store_.ScoresToUpload().empty());
    EXPECT_TRUE(store_.PointRecordsToUpload().empty());
    // A missing table can be read as "nothing to upload", but a mark that cannot be written must
    // not pass silently, or the caller would take the row as done.
    EXPECT_THROW(store_.MarkScoreUploaded(1), tavstore::StoreError);
}

// Whether a dubbing waits to be published is asked without reading the dubbings: ready and not
// published counts, the rest does not; a missing table has none, one that cannot be read throws.
TEST_F(SyncStoreTest, WhetherADubbingWaitsToBePublished) {
    EXPECT_FALSE(store_.HasDubbingsToPublish());
    // Each row fails one condition: unit 1 is published, unit 2 is not ready, and unit 3 has the
    // text 'yes' in isReady, which does not count as 1.
    Exec(
        "insert into tav_filmsharedtrack (unitId, userId, publicName, publicType, fraction, "
        "taskTime, isPublished, isReady) values (1, 9, 'n', 0, 80, 't', 1, 1), "
        "(2, 9, 'n', 0, 80, 't', 0, 0), (3, 9, 'n', 0, 80, 't', 0, 'yes')");
    EXPECT_FALSE(store_.HasDubbingsToPublish());
    Exec("update tav_filmsharedtrack set isReady = 1 where unitId = 2");
    ASSERT_TRUE(store_.HasDubbingsToPublish());
    store_.MarkDubbingPublished(store_.DubbingsToPublish().at(0).id);
    EXPECT_FALSE(store_.HasDubbingsToPublish());

    Exec("drop table tav_filmsharedtrack");
    EXPECT_FALSE(store_.HasDubbingsToPublish());
    // The table exists again but lacks the isReady and isPublished columns, so the question cannot
    // be answered and false would be misleading.
    Exec("create table tav_filmsharedtrack (_ID INTEGER PRIMARY KEY, unitId INTEGER)");
    EXPECT_THROW(store_.HasDubbingsToPublish(), tavstore::StoreError);
}

}  // namespace
