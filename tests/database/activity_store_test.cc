// ActivityStore over a per-user database made by the schema code.
#include "database/stores/activity_store.h"

#include <gtest/gtest.h>

#include "tests/database/store_fixture.h"

namespace {

using tavstore::ActivityList;
using tavstore::ActivityRow;
using tavstore::ActivityStore;
using tavstore::StageInfoRow;

// Fills in what the tests tell rows apart by and leaves the other fields at their defaults. The
// times are text, and the start is the same for all rows, so a query by time can only separate
// them by endTime.
ActivityRow Stage(int64_t activityId, int64_t stageId, const std::string& name,
                  const std::string& city = "all", int64_t belongType = 0,
                  const std::string& endTime = "2") {
    ActivityRow a;
    a.activityId = activityId;
    a.stageId = stageId;
    a.name = name;
    a.cityId = city;
    a.startTime = "1";
    a.endTime = endTime;
    a.belongType = belongType;
    return a;
}

// Keeps the order of the rows, so comparing the names also checks how a query sorts.
std::vector<std::string> Names(const std::vector<ActivityRow>& rows) {
    std::vector<std::string> names;
    for (const ActivityRow& r : rows) names.push_back(r.name);
    return names;
}

class ActivityStoreTest : public dbtest::StoreTest {};

TEST_F(ActivityStoreTest, CurrentStagesAreKnownByActivityAndStage) {
    ActivityStore store(userDb());
    ActivityRow first = Stage(3, 30, "first");
    first.isHot = true;
    first.url = "u";
    // Both rows have stage 30 but different activities and are stored side by side, so in the
    // current list the pair is the key. The next call repeats the pair 3, 30 and therefore updates
    // the first row.
    ASSERT_TRUE(store.SaveActivities(ActivityList::Current, {first, Stage(4, 30, "other")}, false));
    ASSERT_TRUE(store.SaveActivities(ActivityList::Current, {Stage(3, 30, "renamed")}, false));
    const std::vector<ActivityRow> rows = store.Activities(ActivityList::Current);
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"renamed", "other"}));
    // The update keeps the row (its _ID) and writes every column of the new value.
    EXPECT_EQ(rows[0].rowId, 1);
    // The first version set isHot and url, and the second left them at their defaults. Finding the
    // defaults shows that an update replaces the whole row and does not merge the two.
    EXPECT_FALSE(rows[0].isHot);
    EXPECT_EQ(rows[0].url, "");

    const auto found = store.FindActivity(ActivityList::Current, 4, 30);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "other");
    EXPECT_FALSE(found->isJoined);
    // The page's texts compare as the integer columns do.
    ASSERT_TRUE(store.FindActivity(ActivityList::Current, std::string("4"), std::string("30")));
    // Text that is no number matches no row.
    EXPECT_FALSE(store.FindActivity(ActivityList::Current, std::string("x"), std::string("30")));
    EXPECT_FALSE(store.FindActivity(ActivityList::History, 4, 30));
}

TEST_F(ActivityStoreTest, PastStagesAreKnownByStageAndMarkedJoinedWhenInserted) {
    // The item's name is "joinActivity" followed by the activity's id, a comma and the stage's id.
    // It must be stored before the save, because the joined mark is worked out when a row is
    // inserted.
    Exec(userDb(),
         "insert into tav_initializeInfo (initItem, initValue) values ('joinActivity4,30', '1')");
    ActivityStore store(userDb());
    // Past stages are known by the stage alone, so the second value updates the row that the first
    // one has just inserted. One row remains, with activity 3 and its name, but with the mark
    // found for activity 4.
    ASSERT_TRUE(store.SaveActivities(ActivityList::History,
                                     {Stage(4, 30, "joined"), Stage(3, 30, "same stage")}, true));
    std::vector<ActivityRow> rows = store.Activities(ActivityList::History);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].activityId, 3);
    EXPECT_EQ(rows[0].name, "same stage");
    EXPECT_TRUE(rows[0].isJoined);  // computed for activity 4, which inserted the row

    // There is no join item for "5,31", so the new row is not marked. With false as the last
    // argument the earlier row stays.
    ASSERT_TRUE(store.SaveActivities(ActivityList::History, {Stage(5, 31, "new")}, false));
    rows = store.Activities(ActivityList::History);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[1].isJoined);
}

TEST_F(ActivityStoreTest, ClearingAListEmptiesItsStagesInTheSameTransaction) {
    ActivityStore store(userDb());
    StageInfoRow info;
    info.stageId = 30;
    info.name = "s";
    // Both lists get the same activity and stage, so the checks below can tell whether clearing
    // one reaches into the other.
    for (ActivityList list : {ActivityList::Current, ActivityList::History}) {
        ASSERT_TRUE(store.SaveActivities(list, {Stage(3, 30, "a")}, false));
        ASSERT_TRUE(store.SaveStageInfos(list, {info}, false));
    }
    // The last argument asks for the list to be emptied before the new rows go in. That also
    // removes the description of stage 30, although this call passes no descriptions.
    ASSERT_TRUE(store.SaveActivities(ActivityList::Current, {Stage(9, 90, "b")}, true));
    EXPECT_EQ(Names(store.Activities(ActivityList::Current)), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(store.FindStageInfo(ActivityList::Current, 30));
    // The other list and its stages stay.
    EXPECT_EQ(Names(store.Activities(ActivityList::History)), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(store.FindStageInfo(ActivityList::History, 30));
}

// A write that fails used to be ignored and the rest committed as a success: the lists are
// now written whole or not at all.
TEST_F(ActivityStoreTest, AFailedWriteKeepsTheStoredRowsAndReportsFailure) {
    ActivityStore store(userDb());
    ASSERT_TRUE(store.SaveActivities(ActivityList::Current, {Stage(1, 10, "kept")}, false));
    StageInfoRow info;
    info.stageId = 10;
    info.name = "kept";
    ASSERT_TRUE(store.SaveStageInfos(ActivityList::Current, {info}, false));
    // Writes are refused only from here on, after the rows that have to survive were stored.
    RefuseWrites(userDb(), "tav_activitylist");
    RefuseWrites(userDb(), "tav_activitystageinfo");
    // Clearing is asked for as well, so finding "kept" afterwards shows that a failed save leaves
    // neither an emptied list nor a part of the new one.
    EXPECT_FALSE(store.SaveActivities(ActivityList::Current, {Stage(2, 20, "lost")}, true));
    EXPECT_EQ(Names(store.Activities(ActivityList::Current)), (std::vector<std::string>{"kept"}));
    info.name = "lost";
    // The description has the same stage id as the stored one, so a save that went through would
    // have replaced its name.
    EXPECT_FALSE(store.SaveStageInfos(ActivityList::Current, {info}, false));
    EXPECT_EQ(store.FindStageInfo(ActivityList::Current, 10)->name, "kept");
}

TEST_F(ActivityStoreTest, PastStageDescriptionsLeaveTheTrainingColumnsAsStored) {
    ActivityStore store(userDb());
    StageInfoRow info;
    info.stageId = 12;
    info.name = "n";
    info.resGroupList = R"([{"id":1}])";
    info.showScore = 1;
    info.trainingType = 7;
    info.paramData = "p";
    // The same description goes into both lists, so any difference read back comes from how each
    // list is saved.
    for (ActivityList list : {ActivityList::Current, ActivityList::History})
        ASSERT_TRUE(store.SaveStageInfos(list, {info}, false));
    const auto current = store.FindStageInfo(ActivityList::Current, 12);
    const auto past = store.FindStageInfo(ActivityList::History, 12);
    ASSERT_TRUE(current && past);
    EXPECT_EQ(current->trainingType, 7);
    EXPECT_EQ(current->paramData, "p");
    // For past stages the training type and its parameters are not taken from the saved value; a
    // new row shows 0 and an empty text. The resource groups and the score setting are kept for
    // both lists.
    EXPECT_EQ(past->trainingType, 0);
    EXPECT_EQ(past->paramData, "");
    EXPECT_EQ(past->resGroupList, R"([{"id":1}])");
    EXPECT_EQ(past->showScore, 1);
    EXPECT_EQ(current->rowId, 1);
}

TEST_F(ActivityStoreTest, StagesOfAKindSplitByCity) {
    ActivityStore store(userDb());
    ASSERT_TRUE(store.SaveActivities(ActivityList::Current,
                                     {Stage(1, 1, "own old", "7"), Stage(2, 2, "other", "8"),
                                      Stage(3, 3, "own new", "7"), Stage(4, 4, "kind 1", "7", 1)},
                                     false));
    // With true the query returns the given city's stages, with false those of the other cities.
    // "kind 1" is in city 7 too but has another belongType. The stage saved last comes first.
    EXPECT_EQ(Names(store.CurrentActivitiesOfKind(0, "7", true)),
              (std::vector<std::string>{"own new", "own old"}));
    EXPECT_EQ(Names(store.CurrentActivitiesOfKind(0, "7", false)),
              (std::vector<std::string>{"other"}));

    ASSERT_TRUE(store.SaveActivities(
        ActivityList::History,
        {Stage(1, 1, "early", "7", 0, "1000"), Stage(2, 2, "late", "7", 0, "1500"),
         Stage(3, 3, "after", "7", 0, "2000"), Stage(4, 4, "elsewhere", "8", 0, "1200")},
        false));
    // The end time decides, with the lower bound included and the upper one excluded: 1000 and
    // 1500 are found, 2000 is not. The later end comes first.
    EXPECT_EQ(Names(store.PastActivitiesOfKind(0, "7", true, 1000, 2000)),
              (std::vector<std::string>{"late", "early"}));
    EXPECT_EQ(Names(store.PastActivitiesOfKind(0, "7", false, 1000, 2000)),
              (std::vector<std::string>{"elsewhere"}));
}

TEST_F(ActivityStoreTest, AClosedDatabaseStoresAndFindsNothing) {
    // Never opened, so each call of the store has to cope with a database that cannot answer.
    sql::Database closed;
    ActivityStore store(closed);
    EXPECT_FALSE(store.SaveActivities(ActivityList::Current, {Stage(1, 1, "a")}, false));
    // Even a save with no rows reports failure, so an empty list is not taken for a success. The
    // reading calls just come back empty, and only the saves tell a caller that something is
    // wrong.
    EXPECT_FALSE(store.SaveStageInfos(ActivityList::Current, {}, false));
    EXPECT_TRUE(store.Activities(ActivityList::Current).empty());
    EXPECT_FALSE(store.FindActivity(ActivityList::Current, 1, 1));
    EXPECT_FALSE(store.FindStageInfo(ActivityList::Current, 1));
}

}  // namespace
