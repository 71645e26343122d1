/*
 * Checks what clearing the stored records removes and, above all, what it must leave. In the user
 * database, rows already sent or discarded go while those still waiting to be sent stay, so each
 * table is filled with both sorts and then read back by id. In the system database the rows
 * themselves stay, and just a few columns of one user are set back. Both run on databases in
 * memory whose tables come from the schema upgrade.
 */
#include "database/stores/reset_store.h"

#include <gtest/gtest.h>

#include <string>

#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "tests/database/db_test_util.h"

namespace {

using tavstore::ResetStore;

TEST(ResetStoreTest, UserRecordsGoAndTheUnsentStay) {
    sql::Database db;
    db.open(":memory:");
    ASSERT_TRUE(tabledef::UpgradeUserDatabase(db).ok());
    // Scores: 1 sent with its answers, 2 unsent, 3 discarded, 4 reserved for its answers (not
    // sent yet), 5 sent with its result only, 6 sent without answers (still waiting for them,
    // as a reserved one does, from which it cannot be told: kept).
    dbtest::Query(db,
                  "insert into tav_evaluationScore (paperId, paperScore, evalScore, isUploaded, "
                  "isDel, answer, resultContent) values (1, 1, 1, 1, 0, 'a', 'c'), "
                  "(2, 1, 1, 0, 0, 'a', 'c'), (3, 1, 1, 0, 1, null, null), "
                  "(4, 1, 1, 1, 0, null, null), (5, 1, 1, 1, 0, null, 'c'), "
                  "(6, 1, 1, 1, 0, null, null)");
    // Task answers: their own isUploaded; nothing has sent any yet.
    dbtest::Query(db,
                  "insert into tav_taskAnswerInfo (taskId, unitId, paperScore, evalScore, isReady, "
                  "isUploaded, isDel) values (1, 1, 1, 1, 0, 0, 0), (2, 2, 1, 1, 0, 1, 0), "
                  "(3, 3, 1, 1, 0, 0, 1), (4, 4, 1, 1, 0, null, null)");
    // Only 'sent' may go. The row 'local' has not been uploaded, and 'wav' is uploaded but still
    // has 'a@w' as its sendData with isUploadedWav at 1, so it is kept.
    dbtest::Query(db,
                  "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
                  "fraction, taskTime, isReady, state, fileNo, isLocalOnly, isUploaded, "
                  "sendData, isUploadedWav) values ('sent', 1, 1, 1, 0, 0, 't', 1, 0, 0, 0, 1, "
                  "'', 0), ('local', 1, 1, 1, 0, 0, 't', 1, 0, 0, 1, 0, '', 0), ('wav', 1, 1, "
                  "1, 0, 0, 't', 1, 0, 0, 0, 1, 'a@w', 1)");
    dbtest::Query(db, "insert into tav_initializeInfo (initItem, initValue) values ('m', 'v')");
    // For these records the deletion mark alone decides: 'a' goes and 'b' stays.
    dbtest::Query(db,
                  "insert into tav_uploadrecord (resultUuid, wavItem, isDel) values ('a', 'x', "
                  "1), ('b', 'y', 0)");
    EXPECT_TRUE(ResetStore::ClearUserRecords(db));
    EXPECT_EQ(dbtest::QueryOne(db, "select group_concat(paperId) from tav_evaluationScore"),
              "2,4,6");
    // Task 2 is uploaded and 3 is deleted, so both go. Task 4 has null in both marks and has to
    // stay: an unset mark is not taken as sent.
    EXPECT_EQ(dbtest::QueryOne(db, "select group_concat(taskId) from tav_taskAnswerInfo"), "1,4");
    EXPECT_EQ(dbtest::QueryOne(db, "select group_concat(resultUuid) from tav_resultlist"),
              "local,wav");
    EXPECT_EQ(dbtest::QueryOne(db, "select count(*) from tav_initializeInfo"), "0");
    EXPECT_EQ(dbtest::QueryOne(db, "select group_concat(resultUuid) from tav_uploadrecord"), "b");

    // The notices are among the tables cleared, so a single missing table has to make the whole
    // call answer false.
    dbtest::Query(db, "drop table tav_noticelist");
    EXPECT_FALSE(ResetStore::ClearUserRecords(db));
}

TEST(ResetStoreTest, SystemRecordsClearOnlyTheUsersChosenBooksAndStamps) {
    sql::Database db;
    db.open(":memory:");
    ASSERT_TRUE(tabledef::UpgradeSystemDatabase(db).ok());
    // Two users with different values show that only user 7 is touched.
    dbtest::Query(db,
                  "insert into tav_user (userId, username, curBookId, testCatalogTimeStamp) "
                  "values (7, 'a', 5, 's'), (8, 'b', 6, 't')");
    dbtest::Query(db, "insert into tav_user_ext (userId, curBookExtId) values (7, 3), (8, 4)");
    EXPECT_TRUE(ResetStore::ClearSystemRecords(db, 7));
    // A null column would make the row's text null, and group_concat would skip it. The "a0"
    // therefore shows that the book id became 0 and the stamp became empty text, with the user
    // name kept.
    EXPECT_EQ(dbtest::QueryOne(db,
                               "select group_concat(username || curBookId || "
                               "testCatalogTimeStamp, '|') from tav_user"),
              "a0|b6t");
    EXPECT_EQ(dbtest::QueryOne(db, "select group_concat(curBookExtId, '|') from tav_user_ext"),
              "0|4");
}

}  // namespace
