// IntegralStore over a per-user database made by the schema code: the points records and the
// state of the daily awards.
#include "database/stores/integral_store.h"

#include <gtest/gtest.h>

#include "database/stores/sync_store.h"
#include "tests/database/store_fixture.h"

namespace {

using dbtest::QueryOne;
using tavstore::IntegralInfo;
using tavstore::IntegralStore;
using tavstore::PointRecord;

class IntegralStoreTest : public dbtest::MemoryUserDbTest {};

// Three account fields travel with the record: uuid, machineId and tavAccessToken have to come
// back from the upload selection of SyncStore, which reads the same connection.
TEST_F(IntegralStoreTest, ARecordWaitsForTheUploadWithItsAccount) {
    IntegralStore store(db_);
    PointRecord record;
    record.type = 61;
    record.objId = 31;
    record.fraction = 85;
    record.integral = 3;
    record.createTime = "20250302090507";
    record.remark = "练习题库_单元同步";
    record.uuid = "login-uuid";
    record.machineId = "machine";
    record.tavAccessToken = "token";
    ASSERT_TRUE(store.AddRecord(record));
    // In SQLite a null operand makes the whole concatenation null, so this one string also shows
    // that both marks were written as 0.
    EXPECT_EQ(QueryOne(db_,
                       "select isUploaded || '|' || isDel || '|' || remark from "
                       "tav_integalRecord"),
              "0|0|练习题库_单元同步");

    const auto waiting = tavstore::SyncStore(db_).PointRecordsToUpload();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].type, 61);
    EXPECT_EQ(waiting[0].objId, 31);
    EXPECT_EQ(waiting[0].integral, 3);
    EXPECT_EQ(waiting[0].uuid, "login-uuid");
    EXPECT_EQ(waiting[0].machineId, "machine");
    EXPECT_EQ(waiting[0].tavAccessToken, "token");
}

// Every road by which a record is not kept answers false.
TEST_F(IntegralStoreTest, ARecordNotKeptIsAFailure) {
    // The trigger aborts the insert while the table still exists, so the statement is valid and
    // fails only when it runs. Dropping the table and using a closed database then cover a
    // statement that cannot be prepared and a missing connection.
    Exec(
        "create trigger refuse before insert on tav_integalRecord "
        "begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(IntegralStore(db_).AddRecord(PointRecord{}));
    Exec("drop table tav_integalRecord");
    EXPECT_FALSE(IntegralStore(db_).AddRecord(PointRecord{}));
    sql::Database closed;
    EXPECT_FALSE(IntegralStore(closed).AddRecord(PointRecord{}));
}

TEST_F(IntegralStoreTest, TheAwardStateIsOneRowReadAndChanged) {
    IntegralStore store(db_);
    EXPECT_FALSE(store.Info().has_value());
    IntegralInfo info;
    info.loginGainTime = "100";
    info.seriesHighScoreTime = "100";
    info.seriesNonZeroTime = "100";
    info.todayIntegralGained = 4;
    ASSERT_TRUE(store.AddInfo(info));
    std::optional<IntegralInfo> read = store.Info();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->loginGainTime, "100");
    // signInGainTime was never set, and it has to read back as empty text.
    EXPECT_EQ(read->signInGainTime, "");
    EXPECT_EQ(read->todayIntegralGained, 4);
    // The change starts from the row just read, so it carries that row's id. The count of 1 below
    // shows an update in place, not a second row.
    read->loginGainTime = "200";
    read->seriesNonZeroCount = 2;
    ASSERT_TRUE(store.ChangeInfo(*read));
    EXPECT_EQ(QueryOne(db_,
                       "select count(*) || '|' || loginGainTime || '|' || "
                       "seriesNonZeroCount || '|' || isDel from tav_integralInfo"),
              "1|200|2|0");

    // An update that matches no row is no error to SQLite, so ChangeInfo has to report the unknown
    // id as a failure itself.
    IntegralInfo stranger = *read;
    stranger.id = read->id + 1;
    EXPECT_FALSE(store.ChangeInfo(stranger));
    Exec(
        "create trigger refuse before update on tav_integralInfo "
        "begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(store.ChangeInfo(*read));
    Exec("drop table tav_integralInfo");
    // An empty table gave no value above, while a missing one throws, so a caller can tell "no
    // state yet" from a failed read.
    EXPECT_THROW(store.Info(), tavstore::StoreError);
}

}  // namespace
