// UserItems on its own, over real databases of a test host: the one-time facts and their
// keys, the task counts against the host's clock, and the answers without a database.
#include "tavurin/runner/user_items.h"

#include <gtest/gtest.h>

#include "fake_runner_host.h"

namespace {

using tavtest::Exec;
using tavtest::QueryOne;

// The tests share one UserItems built over the fixture's host, so a later change of the host's
// user or time text reaches the same object.
class UserItemsTest : public runnertest::RecordsTest {
  protected:
    // Dumps the table as key=value pairs. The inner select sorts by key, so the expected text does
    // not depend on the order of the writes.
    std::string Items() {
        return QueryOne(user(),
                        "select group_concat(initItem || '=' || initValue, ' ') from (select * "
                        "from tav_initializeInfo order by initItem)");
    }
    UserItems items_{host_};
};

TEST_F(UserItemsTest, FactsAreReadBackUnderTheKeysTheyWereWrittenWith) {
    struct Tip {
        bool (UserItems::*is)();
        bool (UserItems::*already)();
        const char* key;
        // The three tips gain a row with every write, while ShowPrizeNewIcon stays at one row
        // however often it is written.
        int stored;  // rows after two writes
    } tips[] = {
        {&UserItems::IsShowListentestTips, &UserItems::AlreadyShowListentestTips,
         "showListentestTips", 2},
        {&UserItems::IsShowTestHistoryTips, &UserItems::AlreadyShowTestHistoryTips,
         "showTestHistoryTips", 2},
        {&UserItems::IsShowTestVoiceTips, &UserItems::AlreadyShowTestVoiceTips, "showTestVoiceTips",
         2},
        {&UserItems::IsShowPrizeNewIcon, &UserItems::AlreadyShowPrizeNewIcon, "ShowPrizeNewIcon",
         1},
    };
    // Each fact is asked before and after its writes: true means the tip is still to be shown. It
    // is written twice to prove that a repeated row does not upset the answer.
    for (const Tip& t : tips) {
        EXPECT_TRUE((items_.*t.is)()) << t.key;
        EXPECT_TRUE((items_.*t.already)());
        EXPECT_TRUE((items_.*t.already)());
        EXPECT_FALSE((items_.*t.is)()) << t.key;
        EXPECT_EQ(QueryOne(user(), std::string("select count(*) from tav_initializeInfo where "
                                               "initItem = '") +
                                       t.key + "'"),
                  std::to_string(t.stored))
            << t.key;
    }
    // This answer runs the other way round from the tips: false until the fact is recorded, then
    // true. The id is part of the key (testingJump12), so id 1 stays unaffected.
    EXPECT_FALSE(items_.IsShowTestingJump(12));
    EXPECT_TRUE(items_.AlreadyTestingOnce(12));
    EXPECT_TRUE(items_.AlreadyTestingOnce(12));
    EXPECT_TRUE(items_.IsShowTestingJump(12));
    EXPECT_FALSE(items_.IsShowTestingJump(1));
    EXPECT_TRUE(items_.AlreadyOnceExitTest(12, 345));
    EXPECT_TRUE(items_.AlreadyShowAnswerTips());
    EXPECT_TRUE(items_.AlreadyShowQytkOperationTip());
    // Removes what the loop wrote, leaving only the later facts to compare. The pattern
    // showTest%Tips needs the final s, so showTestOperationTip survives it.
    Exec(user(),
         "delete from tav_initializeInfo where initItem like 'showTest%Tips' or initItem like "
         "'showList%' or initItem = 'ShowPrizeNewIcon'");
    EXPECT_EQ(Items(),
              "showAnswerTips=true showTestOperationTip=true testOnceExit12paperId345=true "
              "testingJump12=true");
}

TEST_F(UserItemsTest, TaskCountsFollowTheHostsClock) {
    // Row 4 is submitted and row 5 has an end time that is no time stamp, so neither is ever
    // counted. Of the rest, row 1 is overdue and rows 2 and 3 are open; once the clock passes 9
    // March all three are overdue.
    Exec(user(),
         "insert into tav_tasklist (taskId, ftime, etime, isSubmit, taskType) values "
         "(1, '', '20250301120000', 0, 0), (2, '', '20250302090507', 0, 0), "
         "(3, '', '20250309120000', 0, 0), (4, '', '20250309120000', 1, 0), "
         "(5, '', 'soon', 0, 0)");
    int open = -1, overdue = -1;
    EXPECT_TRUE(items_.GetTaskListNums(open, overdue));
    EXPECT_EQ(open, 2);
    EXPECT_EQ(overdue, 1);
    host_.SetTimeText("20250310000000");  // a week later every open task is overdue
    EXPECT_EQ(items_.GetTaskListNum(), 0);
    EXPECT_EQ(items_.GetTaskHistoryListNum(), 3);

    // Without a user the single counts answer -1, but the paired call returns false and overwrites
    // the 2 and 1 left in its outputs.
    host_.SetUser(-1);
    EXPECT_EQ(items_.GetTaskListNum(), -1);
    EXPECT_EQ(items_.GetTaskHistoryListNum(), -1);
    EXPECT_FALSE(items_.GetTaskListNums(open, overdue));
    EXPECT_EQ(open + overdue, 0);
}

TEST_F(UserItemsTest, MenuCountersScoreAndRemark) {
    std::string menu = "untouched";
    EXPECT_FALSE(items_.GetMenuString(menu));
    EXPECT_EQ(menu, "untouched");
    items_.SetMenuString("{\"m\":1}");
    EXPECT_TRUE(items_.GetMenuString(menu));
    EXPECT_EQ(menu, "{\"m\":1}");
    // The return value is the running total for the key: 3, then 3 + 2 = 5.
    EXPECT_EQ(items_.AddTrainSpecial(305, 3), 3);
    EXPECT_EQ(items_.AddTrainSpecial(305, 2), 5);

    // All three rows fall on the same day, but c, of type 93, is left out: (80 + 91) / 2 = 85.5,
    // where counting it would give 3 results and a lower average.
    Exec(user(),
         "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
         "taskTime, isLocalOnly, isReady, state, fileNo, isUploaded) values "
         "('a', 0, 1, 1, 0, 80, '20250302080000', 1, 1, 0, 0, 0), "
         "('b', 0, 1, 1, 0, 91, '20250302100000', 1, 1, 0, 0, 0), "
         "('c', 0, 1, 93, 0, 10, '20250302110000', 1, 1, 0, 0, 0)");
    int count = -1;
    double average = -1;
    EXPECT_TRUE(items_.GetDailyScore(count, average, "20250302"));
    EXPECT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(average, 85.5);

    // The remark is stored as UTF-8 and comes back as the same character in the Chinese code page,
    // hence two bytes instead of three.
    Exec(user(), "insert into tav_taskremark (taskId, content) values (1, '\xE5\xA5\xBD')");
    EXPECT_EQ(items_.GetTaskRemark(1), "\xBA\xC3");
    EXPECT_EQ(items_.GetTaskRemark(2), "");
}

TEST_F(UserItemsTest, WithoutADatabaseEveryAnswerIsItsFailureValue) {
    // A second host on the same folder that refuses to open databases; the fixture's own host can
    // still look into the files afterwards.
    runnertest::FakeRunnerHost renderer(home().dir());
    renderer.SetUser(12);
    renderer.mayOpen = false;
    UserItems items(renderer);
    // Neither "show it" nor "shown": a closed database knows nothing.
    EXPECT_FALSE(items.IsShowListentestTips());
    EXPECT_FALSE(items.AlreadyShowListentestTips());
    EXPECT_FALSE(items.IsShowTestingJump(1));
    EXPECT_FALSE(items.AlreadyTestingOnce(1));
    std::string menu;
    EXPECT_FALSE(items.GetMenuString(menu));
    items.SetMenuString("x");
    // With nothing stored to add to, the total is just the amount passed in, not an error value.
    EXPECT_EQ(items.AddTrainSpecial(305, 7), 7);
    int open = -1, overdue = -1;
    EXPECT_FALSE(items.GetTaskListNums(open, overdue));
    EXPECT_EQ(open + overdue, 0);
    int count = -1;
    double average = -1;
    EXPECT_FALSE(items.GetDailyScore(count, average, "20250302"));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(items.GetTaskRemark(1), "");
    // Proves that the answers above came from refused openings and not from calls that never asked
    // for a database.
    EXPECT_GT(renderer.RefusedRequests(), 0u);
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_initializeInfo"), "0");
}

}  // namespace
