/*
 * Checks the store of results from the moment a row is added until it has been accepted by the
 * server and removed. What happens to a row is steered by a few columns (isLocalOnly, isReady,
 * isUploaded, state, type and objId), and the selections differ in which of them they look at. The
 * tests therefore add rows that differ in one or two of these and compare the UUIDs that come
 * back, in order. Lookups and changes are built from optional fields, where an unset one neither
 * restricts nor writes. Statements that fail throw a StoreError.
 */
#include "database/stores/result_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "tests/database/db_test_util.h"
#include "tests/database/store_fixture.h"

namespace {

using tavstore::ResultChange;
using tavstore::ResultMatch;
using tavstore::ResultRow;
using tavstore::ResultStore;
using ::testing::ElementsAre;

// Gives each test a store over the user database in memory, with a short way to add rows and to
// name the ones found.
class ResultStoreTest : public dbtest::MemoryUserDbTest {
  protected:
    // A row of task `objId` with the marks given.
    int64_t Add(const std::string& uuid, int64_t objId, int type, int state = 0,
                bool isLocalOnly = true, bool isReady = true, int isUploaded = 0, int fileNo = 0) {
        tavstore::NewResult r;
        r.resultUuid = uuid;
        // The task time and unit 7 are the same for each row added here, so only the arguments can
        // make a selection tell rows apart. With the defaults a row is local, ready and not
        // uploaded, which is what the sync selection looks for.
        r.objId = objId;
        r.unitId = 7;
        r.type = type;
        r.taskTime = "20260101120000";
        r.state = state;
        r.isLocalOnly = isLocalOnly;
        r.isReady = isReady;
        r.isUploaded = isUploaded;
        r.fileNo = fileNo;
        return store_.Add(r);
    }

    static std::vector<std::string> Uuids(const std::vector<ResultRow>& rows) {
        std::vector<std::string> uuids;
        for (const ResultRow& r : rows) uuids.push_back(r.resultUuid);
        return uuids;
    }

    // Base classes are built before members in C++, so db_ already exists when the store is given
    // it.
    ResultStore store_{db_};
};

TEST_F(ResultStoreTest, AddedRowReadsBackWithEveryColumn) {
    // The values differ from column to column wherever possible, so two columns swapped in the
    // insert or in the read would show.
    tavstore::NewResult r;
    r.resultUuid = "u-1";
    r.objId = 12;
    r.unitId = 34;
    r.type = 21;
    r.actionType = 2;
    r.fraction = 87.5;
    r.taskTime = "20260101120000";
    r.isLocalOnly = false;
    r.isReady = true;
    r.sendData = "{\"a\":\"it's\"}";
    r.state = 7777;
    r.fileNo = 3;
    // These two marks are numbers, not flags: -1 and 2 must come back unchanged.
    r.isUploaded = -1;
    r.isUploadedWav = 2;
    const int64_t id = store_.Add(r);
    const auto row = store_.ById(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, id);
    EXPECT_EQ(row->resultUuid, "u-1");
    EXPECT_EQ(row->objId, 12);
    EXPECT_EQ(row->unitId, 34);
    EXPECT_EQ(row->type, 21);
    EXPECT_EQ(row->actionType, 2);
    EXPECT_DOUBLE_EQ(row->fraction, 87.5);
    EXPECT_EQ(row->taskTime, "20260101120000");
    EXPECT_FALSE(row->isLocalOnly);
    EXPECT_TRUE(row->isReady);
    EXPECT_EQ(row->sendData, "{\"a\":\"it's\"}");
    EXPECT_TRUE(row->hasSendData);
    EXPECT_EQ(row->state, 7777);
    EXPECT_EQ(row->fileNo, 3);
    EXPECT_EQ(row->isUploaded, -1);
    EXPECT_EQ(row->isUploadedWav, 2);
    EXPECT_TRUE(row->serviceUrl.empty());
    EXPECT_FALSE(store_.ById(id + 1));
}

TEST_F(ResultStoreTest, AddedRowKeepsTheServiceAddressItNames) {
    tavstore::NewResult r;
    r.resultUuid = "u-2";
    r.serviceUrl = "https://contest.example/stage?a='b'";
    const auto row = store_.ById(store_.Add(r));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->serviceUrl, "https://contest.example/stage?a='b'");
}

TEST_F(ResultStoreTest, LookupValuesAreBoundNeverSpliced) {
    Add("plain", 1, 0);
    Add("it's", 1, 0);
    ResultMatch match;
    // Only the UUID is set, so the other columns do not restrict the search.
    match.resultUuid = "it's";
    EXPECT_THAT(Uuids(store_.Find(match)), ElementsAre("it's"));
    // Put into the statement as text, this value would make the condition true for both rows; as a
    // bound value it is just a UUID that no row has.
    match.resultUuid = "x' or '1'='1";
    EXPECT_TRUE(store_.Find(match).empty());
    // Every field set must match.
    ResultMatch unit;
    unit.objId = 1;
    unit.unitId = 7;
    unit.type = 0;
    unit.actionType = 0;
    EXPECT_EQ(store_.Find(unit).size(), 2u);
    unit.type = 1;
    EXPECT_FALSE(store_.FindFirst(unit));
}

TEST_F(ResultStoreTest, ChangeWritesOnlyTheColumnsItSets) {
    const int64_t id = Add("a", 1, 0);
    // Another writer changes the recordings column in the meantime.
    ResultChange wav;
    wav.isUploadedWav = 3;
    ASSERT_TRUE(store_.Change(id, wav));
    ResultChange sheet;
    sheet.sendData = "sheet";
    sheet.isReady = false;
    sheet.totalScore = 5;
    sheet.partScore = "1,2";
    ASSERT_TRUE(store_.Change(id, sheet));
    const auto row = store_.ById(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->isUploadedWav, 3);
    EXPECT_EQ(row->sendData, "sheet");
    EXPECT_FALSE(row->isReady);
    EXPECT_TRUE(row->isLocalOnly);
    EXPECT_DOUBLE_EQ(row->totalScore, 5);
    EXPECT_EQ(row->partScore, "1,2");
    EXPECT_FALSE(store_.Change(id + 1, sheet));
    // A change that sets nothing still depends on the row: false when the id is unknown, true when
    // it exists.
    EXPECT_FALSE(store_.Change(id + 1, ResultChange()));
    EXPECT_TRUE(store_.Change(id, ResultChange()));
}

TEST_F(ResultStoreTest, SaveUpdatesTheFirstMatchOrInsertsWithTheGivenUuid) {
    tavstore::SavedResult c;
    c.objId = 5;
    c.unitId = 6;
    c.type = 1;
    c.fraction = 50;
    c.taskTime = "t1";
    c.sendData = "s1";
    ResultMatch match;
    match.objId = 5;
    match.unitId = 6;
    match.type = 1;
    EXPECT_EQ(store_.Save(match, "first", false, c), "first");
    c.fraction = 60;
    // With sendData unset, the next save must leave the stored "s1" alone while the fraction goes
    // to 60.
    c.sendData.reset();
    // A found row answers with its own UUID and keeps the columns not saved.
    EXPECT_EQ(store_.Save(match, "second", false, c), "first");
    auto rows = store_.Find(match);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].fraction, 60);
    EXPECT_EQ(rows[0].sendData, "s1");
    // The third argument asks for renewal: the row found takes the new UUID, and no row is added.
    EXPECT_EQ(store_.Save(match, "third", true, c), "third");
    // No lookup: always a new row; a text unit id stays as given.
    c.unitIdText = "rel-1";
    EXPECT_EQ(store_.Save(ResultMatch(), "fourth", false, c), "fourth");
    EXPECT_EQ(
        dbtest::QueryOne(db_, "select unitId from tav_resultlist where resultUuid = 'fourth'"),
        "rel-1");
    // An empty UUID is refused even though the lookup would find a row. Nothing is written, so the
    // two rows remain: "third" and "fourth".
    EXPECT_FALSE(store_.Save(match, "", false, c).has_value());
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_resultlist"), "2");
}

// An update never gives a row an identity it was stored without; only a renewing saver does.
TEST_F(ResultStoreTest, RowWithoutUuidKeepsItWhenSaved) {
    // The row is inserted directly because Save does not accept an empty UUID.
    dbtest::Query(db_,
                  "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
                  "fraction, taskTime, isLocalOnly, isReady, state, fileNo, isUploaded) values "
                  "('', 9, 1, 2, 0, 0, 't', 1, 0, 0, 0, 0)");
    // The lookup names no unit, so the row is found again whatever a save does to that column.
    ResultMatch match;
    match.objId = 9;
    match.type = 2;
    const tavstore::SavedResult c{.objId = 9, .type = 2, .fraction = 70};
    // The answer is a value holding empty text, which is not the same as no value: the row was
    // saved but has no identity. Testing the text for emptiness would confuse this with a refusal.
    EXPECT_EQ(store_.Save(match, "fresh", false, c), std::optional<std::string>(""));
    EXPECT_EQ(store_.FindFirst(match)->resultUuid, "");
    EXPECT_DOUBLE_EQ(store_.FindFirst(match)->fraction, 70);
    EXPECT_EQ(store_.Save(match, "renewed", true, c), std::optional<std::string>("renewed"));
    EXPECT_EQ(store_.FindFirst(match)->resultUuid, "renewed");
}

TEST_F(ResultStoreTest, TheSyncSelectionsAndMarks) {
    Add("wait-summary", 1, 11, 7777);
    Add("recording", 1, 0);
    Add("not-ready", 1, 21, 0, true, false);
    Add("accepted", 1, 21, 0, false, true, 1);
    Add("other-task", 2, 31);
    // The row "not-ready" fails on isReady, and "accepted" is no longer local and already
    // uploaded. The selection covers all tasks, so "other-task" is in it.
    EXPECT_THAT(Uuids(store_.WaitingForSync()),
                ElementsAre("wait-summary", "recording", "other-task"));
    // This selection ignores whether a row is ready or uploaded, but leaves out the type 11 row in
    // state 7777.
    EXPECT_THAT(Uuids(store_.UnitResultsOfTask(1)),
                ElementsAre("recording", "not-ready", "accepted"));
    EXPECT_THAT(Uuids(store_.UnsentOfKinds(1, {11, 0})), ElementsAre("wait-summary", "recording"));
    // No kinds means no rows, not rows of any kind.
    EXPECT_TRUE(store_.UnsentOfKinds(1, {}).empty());

    // Of the rows of task 1, only the one in state 7777 is taken up.
    store_.TakeUp(1);
    EXPECT_THAT(Uuids(store_.TakenUp(1)), ElementsAre("wait-summary"));
    EXPECT_THAT(Uuids(store_.TakenUpToSend(1)), ElementsAre("wait-summary"));
    EXPECT_TRUE(store_.TakenUp(2).empty());

    // This row stands for a result stored while the earlier ones were being sent. With last - 1 as
    // the limit, the acceptance covers the older rows of task 1 and leaves "later" local and not
    // uploaded, so it is not lost unsent.
    const int64_t last = Add("later", 1, 12);
    store_.AcceptTaskRowsUpTo(1, last - 1);
    EXPECT_EQ(dbtest::Query(db_,
                            "select resultUuid, isLocalOnly, isUploaded, state from tav_resultlist "
                            "where objId = 1 order by _ID"),
              (dbtest::Rows{{"wait-summary", "0", "1", "0"},
                            {"recording", "0", "1", "0"},
                            {"not-ready", "0", "1", "0"},
                            {"accepted", "0", "1", "0"},
                            {"later", "1", "0", "0"}}));
    // Being accepted is not enough for removal: "not-ready" is marked as uploaded too, but stays
    // because isReady is false.
    store_.RemoveAccepted(1);
    EXPECT_THAT(Uuids(store_.Find(ResultMatch{.objId = 1})), ElementsAre("not-ready", "later"));
    // Removal by kind does not ask about acceptance, so "later", of type 12, goes although it was
    // never sent.
    store_.RemoveKind(1, 12);
    EXPECT_THAT(Uuids(store_.Find(ResultMatch{.objId = 1})), ElementsAre("not-ready"));
}

TEST_F(ResultStoreTest, UnacceptedSummariesGiveWay) {
    struct Case {
        bool pendingOnly;
        std::vector<std::string> left;
    };
    for (const Case& c :
         {Case{true, {"accepted", "unit", "not-local"}}, Case{false, {"accepted", "unit"}}}) {
        // Each round starts from an empty table and the same five rows, so the two cases do not
        // affect each other.
        dbtest::Query(db_, "delete from tav_resultlist");
        Add("waiting", 3, 42, 7777);
        Add("refused", 3, 42, 8888, true, true, -1);
        Add("accepted", 3, 42, 7777, true, true, 1);
        Add("unit", 3, 42, 0);
        Add("not-local", 3, 42, 8888, false, true, 0);
        // An accepted row stays in both cases, and so does "unit", whose state is 0. Both
        // "waiting" and "refused" go. The switch decides only about "not-local": it stays when the
        // switch is true and goes when it is false.
        store_.RemoveUnacceptedSummaries(3, 42, c.pendingOnly);
        EXPECT_EQ(Uuids(store_.Find(ResultMatch{.objId = 3})), c.left) << c.pendingOnly;
    }
}

TEST_F(ResultStoreTest, UploadQueueSelectionsAndReadiness) {
    Add("task-wav", 1, 0, 0, false, true);
    Add("summary", 1, 11, 0, false, true);
    Add("guarded", 0, 91, 0, false, true);
    Add("free", 0, 5, 0, false, true);
    Add("local", 4, 0, 0, true, false);
    // Within a task the type 0 row is picked but not the type 11 one; outside tasks type 91 is
    // picked but not type 5.
    EXPECT_THAT(Uuids(store_.WithRecordingsToUpload()), ElementsAre("task-wav", "guarded"));
    // The first four rows are ready but not local, and "local" is not ready yet, so the queue is
    // empty until MakeReady supplies the missing mark.
    EXPECT_TRUE(store_.WaitingForUpload().empty());
    EXPECT_TRUE(store_.MakeReady(ResultMatch{.objId = 4}));
    EXPECT_THAT(Uuids(store_.WaitingForUpload()), ElementsAre("local"));
    // An empty lookup names no row.
    EXPECT_FALSE(store_.MakeReady(ResultMatch()));
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_resultlist where isReady = 1"), "5");
}

TEST_F(ResultStoreTest, LatestOfUnitGoesByTaskTime) {
    // The latest time is added second, so neither the first nor the last row stored would pass.
    // Times of this fixed width sort as text in the same order as in time.
    for (const char* time : {"20260102000000", "20260105000000", "20260103000000"}) {
        tavstore::NewResult r;
        r.resultUuid = time;
        r.objId = 1;
        r.unitId = 2;
        r.type = 3;
        r.taskTime = time;
        store_.Add(r);
    }
    EXPECT_EQ(store_.LatestOfUnit(1, 2, 3)->resultUuid, "20260105000000");
    EXPECT_FALSE(store_.LatestOfUnit(1, 2, 4));
}

TEST_F(ResultStoreTest, ScoredResultsOutsideTasksOfADay) {
    auto add = [&](const std::string& uuid, int64_t objId, double fraction, const char* time) {
        tavstore::NewResult r;
        r.resultUuid = uuid;
        r.objId = objId;
        r.fraction = fraction;
        r.taskTime = time;
        store_.Add(r);
    };
    // The day is compared with the beginning of taskTime, so "e", one second before midnight,
    // still belongs to it, and "d" does not.
    add("a", 0, 80, "20260105093000");
    add("b", 0, 0, "20260105100000");   // not scored
    add("c", 3, 90, "20260105110000");  // within a task
    add("d", 0, 70, "20260106080000");  // another day
    add("e", 0, 60, "20260105235959");
    EXPECT_THAT(Uuids(store_.ScoredOutsideTasksOn("20260105")), ElementsAre("a", "e"));
    EXPECT_TRUE(store_.ScoredOutsideTasksOn("x' or '1'='1").empty());
}

TEST_F(ResultStoreTest, FailedStatementsThrow) {
    dbtest::Query(db_, "drop table tav_resultlist");
    // Asking whether the table exists is the one call here that answers without throwing, so a
    // caller can check first.
    EXPECT_FALSE(store_.Exists());
    EXPECT_THROW(store_.WaitingForSync(), tavstore::StoreError);
    EXPECT_THROW(store_.Add(tavstore::NewResult()), tavstore::StoreError);
    EXPECT_THROW(store_.Change(1, ResultChange{.isReady = true}), tavstore::StoreError);
    EXPECT_THROW(store_.RemoveAccepted(1), tavstore::StoreError);
}

// Of results of one unit stored with the same latest time, the one stored first is the latest.
TEST_F(ResultStoreTest, LatestOfUnitOfTheSameTimeIsTheFirstStored) {
    // Four rows are needed: "older" has the lowest row id but an earlier time, so picking the
    // first row stored would fail, and "third" would win if ties went to the newest.
    for (const char* uuid : {"older", "first", "second", "third"}) {
        tavstore::NewResult r;
        r.resultUuid = uuid;
        r.objId = 1;
        r.unitId = 2;
        r.type = 3;
        r.taskTime = std::string(uuid) == "older" ? "20260101000000" : "20260105000000";
        store_.Add(r);
    }
    EXPECT_EQ(store_.LatestOfUnit(1, 2, 3)->resultUuid, "first");
}

}  // namespace
