/*
 * Checks TaskStore on an in-memory user database: storing and finding a task, listing tasks in two
 * orders, marking one as submitted and reading its remark. A task is looked up by taskId, while
 * MarkSubmitted takes the id of the row that Find returned. Rows such as a second one for the same
 * task go in through raw SQL. Without the task table Find and Store throw, whereas a missing
 * remark table just means no remark.
 */
#include "database/stores/task_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "database/stores/result_store.h"
#include "tests/database/db_test_util.h"
#include "tests/database/store_fixture.h"

namespace {

using tavstore::TaskRow;
using tavstore::TaskStore;
using ::testing::ElementsAre;

class TaskStoreTest : public dbtest::MemoryUserDbTest {
  protected:
    // The apostrophe in the remark and the double quotes in the unit list are there on purpose: a
    // text pasted unescaped into the statement would break it or come back changed.
    static TaskRow Task(int64_t taskId, const std::string& ftime, bool submitted = false) {
        TaskRow t;
        t.taskId = taskId;
        t.ftime = ftime;
        t.etime = "20260301000000";
        t.remark = "it's due";
        t.unitList = "[{\"unitId\":1}]";
        t.isSubmit = submitted;
        t.taskType = 2;
        return t;
    }

    static std::vector<int64_t> Ids(const std::vector<TaskRow>& rows) {
        std::vector<int64_t> ids;
        for (const TaskRow& r : rows) ids.push_back(r.taskId);
        return ids;
    }

    TaskStore store_{db_};
};

TEST_F(TaskStoreTest, StoreInsertsThenOverwritesTheFirstRowOfTheTask) {
    EXPECT_TRUE(store_.Exists());
    EXPECT_FALSE(store_.Find(5));
    ASSERT_TRUE(store_.Store(Task(5, "20260101000000")));
    // A second row of the same task (an older file may hold one) is left alone.
    dbtest::Query(db_,
                  "insert into tav_tasklist (taskId, ftime, etime, isSubmit, taskType) values "
                  "(5, 'second', 'e', 0, 1)");
    TaskRow changed = Task(5, "20260102000000", true);
    changed.taskScore = "A";
    changed.allowShowScore = true;
    ASSERT_TRUE(store_.Store(changed));
    // Find must pick the same row that Store overwrote, although two rows now have taskId 5.
    const auto row = store_.Find(5);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->ftime, "20260102000000");
    EXPECT_EQ(row->remark, "it's due");
    EXPECT_EQ(row->unitList, "[{\"unitId\":1}]");
    EXPECT_TRUE(row->isSubmit);
    EXPECT_EQ(row->taskType, 2);
    EXPECT_EQ(row->taskScore, "A");
    EXPECT_TRUE(row->allowShowScore);
    // An update by taskId alone would have changed this row too.
    EXPECT_EQ(dbtest::QueryOne(db_, "select ftime from tav_tasklist where _ID = 2"), "second");
}

TEST_F(TaskStoreTest, ListsInTheirOrders) {
    // Stored as 1, 3, 2, so neither expected list can come from insertion order or its reverse.
    // Task 3 is the submitted one that NewestFirst(true) leaves out, and it has the earliest
    // ftime, so LatestStartFirst puts it last.
    store_.Store(Task(1, "20260103000000"));
    store_.Store(Task(3, "20260101000000", true));
    store_.Store(Task(2, "20260102000000"));
    EXPECT_THAT(Ids(store_.NewestFirst(false)), ElementsAre(3, 2, 1));
    EXPECT_THAT(Ids(store_.NewestFirst(true)), ElementsAre(2, 1));
    EXPECT_THAT(Ids(store_.LatestStartFirst()), ElementsAre(1, 2, 3));
}

TEST_F(TaskStoreTest, MarkSubmittedWritesOnlyTheMark) {
    store_.Store(Task(8, "f"));
    const auto row = store_.Find(8);
    ASSERT_TRUE(row);
    EXPECT_TRUE(store_.MarkSubmitted(row->id));
    EXPECT_TRUE(store_.Find(8)->isSubmit);
    EXPECT_EQ(store_.Find(8)->ftime, "f");
    // The table holds a single row, so this id matches none, and false tells the caller that
    // nothing was marked.
    EXPECT_FALSE(store_.MarkSubmitted(row->id + 10));
}

TEST_F(TaskStoreTest, RemarkIsTheFirstRowOfTheTask) {
    EXPECT_FALSE(store_.Remark(5));
    dbtest::Query(db_,
                  "insert into tav_taskremark (taskId, content) values (5, 'read it''s page'), "
                  "(5, 'second'), (6, null)");
    EXPECT_EQ(store_.Remark(5), "read it's page");
    // Task 6 has a row with null content and gives an empty remark; task 7 has no row and gives no
    // value at all.
    EXPECT_EQ(store_.Remark(6), "");
    EXPECT_FALSE(store_.Remark(7));
    dbtest::Query(db_, "drop table tav_taskremark");
    EXPECT_FALSE(store_.Remark(5));
}

TEST_F(TaskStoreTest, MissingTableThrowsOnRead) {
    dbtest::Query(db_, "drop table tav_tasklist");
    EXPECT_FALSE(store_.Exists());
    EXPECT_THROW(store_.Find(1), tavstore::StoreError);
    EXPECT_THROW(store_.Store(Task(1, "f")), tavstore::StoreError);
}

}  // namespace
