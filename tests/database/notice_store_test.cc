// NoticeStore and PointsStore over a per-user database made by the schema code.
#include "database/stores/notice_store.h"

#include <gtest/gtest.h>

#include "database/stores/points_store.h"
#include "tests/database/store_fixture.h"

namespace {

using tavstore::NoticeRow;
using tavstore::NoticeStore;
using tavstore::PointsStore;
using tavstore::ServerPoints;

class NoticeStoreTest : public dbtest::StoreTest {};

// The marks for read and deleted keep their defaults, so a notice built here equals a stored one
// only while that one is unread.
NoticeRow Notice(int64_t id, const std::string& title) {
    NoticeRow n;
    n.msgId = id;
    n.title = title;
    n.type = 2;
    n.sendTime = "20231115061320123";
    return n;
}

TEST_F(NoticeStoreTest, TheServersListKeepsThePupilsMarks) {
    NoticeStore store(userDb());
    ASSERT_TRUE(store.SaveNotices({Notice(1, "one"), Notice(2, "two"), Notice(3, "three")}));
    EXPECT_EQ(store.UnreadCount(), 3);
    // The pupil's marks are set directly in the table: notice 1 is read and 3 is deleted.
    Exec(userDb(),
         "update tav_noticelist set isRead = 1 where msgId = 1;"
         "update tav_noticelist set isDel = 1 where msgId = 3");
    // The new list renames 1, repeats 3 and leaves out 2. The marks on 1 and 3 have to survive,
    // and 2 has to stay although it is not listed, so it is the one unread notice left.
    ASSERT_TRUE(store.SaveNotices({Notice(1, "renamed"), Notice(3, "three")}));
    EXPECT_EQ(store.UnreadCount(), 1);
    ASSERT_TRUE(store.MarkRead(2));
    EXPECT_EQ(store.UnreadCount(), 0);
    EXPECT_FALSE(store.MarkRead(9));
    // Notice 2 is put back to unread so that it equals the plain Notice(2, "two") in the
    // comparison. Notice 3 is missing there because it is deleted, and 2 is expected before 1
    // although both have the same sendTime.
    Exec(userDb(), "update tav_noticelist set isRead = 0 where msgId = 2");
    NoticeRow read = Notice(1, "renamed");
    read.isRead = true;
    EXPECT_EQ(store.Notices(), (std::vector<NoticeRow>{Notice(2, "two"), read}));

    RefuseWrites(userDb(), "tav_noticelist");
    EXPECT_FALSE(store.SaveNotices({Notice(4, "four")}));
    EXPECT_EQ(store.Notices().size(), 2u);

    sql::Database closed;
    EXPECT_FALSE(NoticeStore(closed).SaveNotices({}));
    // A closed database also counts as 0 unread, so a zero by itself does not prove that the count
    // was taken.
    EXPECT_EQ(NoticeStore(closed).UnreadCount(), 0);
}

TEST_F(NoticeStoreTest, ServerTotalsReplaceTheStoredOnesAndPendingPointsAddUp) {
    PointsStore store(userDb());
    using Result = PointsStore::SaveResult;
    // Each entry gives the action type, the related id and the total. The second save names only
    // (4, 5), so that total becomes 12 while (4, 6) keeps its 2, and the table still has two rows.
    ASSERT_EQ(store.SaveServerPoints({{4, 5, 10}, {4, 6, 2}}), Result::Stored);
    ASSERT_EQ(store.SaveServerPoints({{4, 5, 12}}), Result::Stored);
    EXPECT_EQ(store.ServerTotal(4, 5), 12.0);
    EXPECT_EQ(store.ServerTotal(4, 6), 2.0);
    EXPECT_FALSE(store.ServerTotal(3, 5));
    EXPECT_EQ(dbtest::QueryOne(userDb(), "select count(*) from tav_integrationvalue"), "2");

    // Three pending records for (4, 5), of levels 1, 2 and 3, add up to 1.5, and the single level
    // 2 record for (3, 5) gives 1.0. The points depend on the level and are kept apart by action
    // type.
    for (int64_t level : {1, 2, 3}) ASSERT_TRUE(store.AddPendingPoints(4, 5, level, 90));
    ASSERT_TRUE(store.AddPendingPoints(3, 5, 2, 90));
    // One of these rows is uploaded and the other deleted, so neither may add to the 1.5 still
    // pending.
    Exec(userDb(),
         "insert into tav_integrationvaluerecord (actionType, relationId, level, "
         "fraction, isUploaded, isDel) values (4, 5, 2, 90, 1, 0), (4, 5, 2, 90, 0, 1)");
    EXPECT_DOUBLE_EQ(store.PendingPoints(4, 5), 1.5);
    EXPECT_DOUBLE_EQ(store.PendingPoints(3, 5), 1.0);
    EXPECT_DOUBLE_EQ(store.PendingPoints(4, 9), 0.0);

    RefuseWrites(userDb(), "tav_integrationvalue");
    EXPECT_EQ(store.SaveServerPoints({{4, 7, 1}}), Result::NotStored);
    EXPECT_FALSE(store.ServerTotal(4, 7));
    sql::Database closed;
    EXPECT_EQ(PointsStore(closed).SaveServerPoints({}), Result::NotStored);
    EXPECT_FALSE(PointsStore(closed).AddPendingPoints(4, 5, 1, 0));
}

// The unread notices are counted over many rows as they were listed: neither read nor deleted,
// a mark that is null or a text being neither.
TEST_F(NoticeStoreTest, UnreadNoticesAreCountedOverManyRows) {
    NoticeStore store(userDb());
    std::vector<NoticeRow> notices;
    for (int64_t id = 1; id <= 700; ++id) notices.push_back(Notice(id, "n"));
    ASSERT_TRUE(store.SaveNotices(notices));
    EXPECT_EQ(store.UnreadCount(), 700);
    // The marks overlap on purpose and the order of the updates counts. Notice 35 is both read and
    // deleted, and 55 is first marked read and then set to null, so it ends as null.
    Exec(userDb(),
         "update tav_noticelist set isRead = 1 where msgId % 5 = 0;"
         "update tav_noticelist set isDel = 1 where msgId % 7 = 0;"
         "update tav_noticelist set isRead = null where msgId % 11 = 0;"
         "update tav_noticelist set isDel = 'no' where msgId % 13 = 0");
    int unread = 0, listedUnread = 0;
    for (int64_t id = 1; id <= 700; ++id) {
        const bool listed = id % 7 != 0 && id % 13 != 0;
        // A null isRead equals neither 0 nor 1 in SQL, so multiples of 11 drop out of the count.
        if (listed && id % 5 != 0 && id % 11 != 0) ++unread;
        // The list does take a null mark as unread. Notice 55 is therefore expected here but not
        // in the count above, while 5 is read and belongs to neither.
        if (listed && (id % 5 != 0 || id % 11 == 0)) ++listedUnread;
    }
    EXPECT_EQ(store.UnreadCount(), unread);
    // The list shows a null mark as unread; the count leaves it out, as it always did.
    int shown = 0;
    for (const NoticeRow& n : store.Notices()) shown += n.isRead ? 0 : 1;
    EXPECT_EQ(shown, listedUnread);
}

}  // namespace
