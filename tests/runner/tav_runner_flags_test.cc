// Per-user one-time facts: readers before and after their writers, composed keys, and the
// answers without a user.
#include <gtest/gtest.h>

#include "result_test_util.h"

namespace {

using runnertest::Exec;
using runnertest::QueryOne;

class FlagTest : public runnertest::ResultsTest {};

TEST_F(FlagTest, ReadersFollowTheirWriters) {
    // Pairs each reader with its writer and the stored key as member pointers, so one loop can put
    // all four through the same sequence.
    struct Tip {
        bool (TavRunner::*is)();
        bool (TavRunner::*already)();
        const char* key;
    } tips[] = {
        {&TavRunner::IsShowListentestTips, &TavRunner::AlreadyShowListentestTips,
         "showListentestTips"},
        {&TavRunner::IsShowTestHistoryTips, &TavRunner::AlreadyShowTestHistoryTips,
         "showTestHistoryTips"},
        {&TavRunner::IsShowTestVoiceTips, &TavRunner::AlreadyShowTestVoiceTips,
         "showTestVoiceTips"},
        {&TavRunner::IsShowPrizeNewIcon, &TavRunner::AlreadyShowPrizeNewIcon, "ShowPrizeNewIcon"},
    };
    Exec(user(), "drop table tav_initializeInfo");  // made again by the first call
    for (const Tip& t : tips) {
        // The reader says true until the fact is recorded. The writer runs twice to show that a
        // repeat also reports success and leaves the answer at false.
        EXPECT_TRUE((runner().*t.is)()) << t.key;
        EXPECT_TRUE((runner().*t.already)());
        EXPECT_TRUE((runner().*t.already)());
        EXPECT_FALSE((runner().*t.is)()) << t.key;
    }
    // The two writer calls left two rows for this key, so its writer inserts without looking for
    // an earlier row. The readers have to cope with duplicates.
    EXPECT_EQ(Count("tav_initializeInfo", "initItem = 'showListentestTips'"), "2");
    EXPECT_EQ(Count("tav_initializeInfo", "initItem = 'ShowPrizeNewIcon'"), "1");  // once only

    // This reader works the other way round from the tips: false before the writer and true after
    // it. The id is part of the key, so 12 says nothing about 13.
    EXPECT_FALSE(runner().IsShowTestingJump(12));
    EXPECT_TRUE(runner().AlreadyTestingOnce(12));
    EXPECT_TRUE(runner().AlreadyTestingOnce(12));
    EXPECT_TRUE(runner().IsShowTestingJump(12));
    EXPECT_FALSE(runner().IsShowTestingJump(13));
    EXPECT_EQ(Count("tav_initializeInfo", "initItem = 'testingJump12'"), "1");

    EXPECT_TRUE(runner().SetUserJoined(7, 3));
    EXPECT_TRUE(runner().IsUserJoined(7, 3));
    // The key for 3 is the beginning of the key for 31, so this fails if keys are compared by
    // prefix.
    EXPECT_FALSE(runner().IsUserJoined(7, 31));
    EXPECT_TRUE(runner().AlreadyOnceExitTest(12, 345));
    EXPECT_TRUE(runner().AlreadyShowAnswerTips());
    EXPECT_TRUE(runner().AlreadyShowQytkOperationTip());
    // The pattern 'show%Tip' must end in Tip, which leaves out the keys ending in Tips and the
    // prize icon from the loop above.
    EXPECT_EQ(QueryOne(user(),
                       "select group_concat(initItem || '=' || initValue, ' ') from "
                       "tav_initializeInfo where initItem like 'join%' or initItem like "
                       "'testOnce%' or initItem like 'show%Tip'"),
              "joinActivity7,3=true testOnceExit12paperId345=true showTestOperationTip=true");

    TavRunner nobody;
    // Without a user the answer is false, although an unseen tip would normally give true.
    EXPECT_FALSE(nobody.IsShowListentestTips());
    EXPECT_FALSE(nobody.SetUserJoined(7, 3));
}

}  // namespace

namespace {

TEST_F(FlagTest, NoticeCounters) {
    // Only unread rows that are not deleted count: 1 and 4 do, 2 is deleted and 3 is read. Marking
    // 4 as read then leaves one, and the unknown id 9 is reported as a failure.
    runnertest::Exec(user(),
                     "insert into tav_noticelist (msgId, title, isRead, isDel) values "
                     "(1, 't', 0, 0), (2, 't', 0, 1), (3, 't', 1, 0), (4, 't', 0, 0)");
    EXPECT_EQ(runner().GetUnreadNoticeCount(), 2);
    EXPECT_FALSE(runner().SetReadNotice(9));
    EXPECT_TRUE(runner().SetReadNotice(4));
    EXPECT_EQ(runner().GetUnreadNoticeCount(), 1);
    EXPECT_EQ(runner().GetQytkListNum(), 0);  // nobody to ask
    TavRunner nobody;
    EXPECT_EQ(nobody.GetUnreadNoticeCount(), 0);
    EXPECT_FALSE(nobody.SetReadNotice(1));
}

}  // namespace
