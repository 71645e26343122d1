/*
 * Checks which score row AnswerStore picks for an answer or a report, and what it writes there.
 * The tests insert rows, call the store, and read the raw columns back with their own SQL, so a
 * write is not confirmed only by the store that made it. The store and that SQL share one
 * database, which lets a test alter rows or replace a whole table behind the store. Steps within a
 * test depend on the rows left by the earlier ones, so their order matters.
 */
#include "database/stores/answer_store.h"

#include <gtest/gtest.h>

#include <string>

#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "tests/database/db_test_util.h"
#include "tests/database/store_fixture.h"

namespace {

using tavstore::AnswerStore;
using tavstore::HandedInAnswer;
using tavstore::NewScore;

class AnswerStoreTest : public dbtest::MemoryUserDbTest {
  protected:
    // Returns what AddScore gives, which the tests use as the row's _ID. The fixed 100, 80 and "d"
    // are the values the pending score is compared with later.
    int64_t Score(int64_t testId, int64_t paperId, const char* evalTime, bool uploaded,
                  const std::string& report = "") {
        NewScore s;
        s.testId = testId;
        s.paperId = paperId;
        s.paperScore = 100;
        s.evalScore = 80;
        s.detail = "d";
        s.report = report;
        s.evalTime = evalTime;
        s.isUploaded = uploaded;
        return store_.AddScore(s);
    }

    // ifnull turns an SQL NULL into the text "null", so a column never filled can be told from an
    // empty one. The column name is pasted into the statement, so pass only literal names.
    std::string Column(int64_t id, const char* column) {
        return dbtest::QueryOne(
            db_, std::string("select ifnull(") + column +
                     ", 'null') from tav_evaluationScore where _ID = " + std::to_string(id));
    }

    // The base class's db_ is constructed before this member, so it can be handed over here.
    AnswerStore store_{db_};
};

// The paper's one unanswered score is the one that takes the answers, whatever its upload
// mark; of two or more, none is (which the answers belong to cannot be told).
TEST_F(AnswerStoreTest, PendingScoreIsTheOnlyUnansweredOneAndTakesTheAnswer) {
    EXPECT_FALSE(store_.PendingScore(5, 9));
    Score(6, 9, "20260101130000", true);  // another test
    Score(5, 8, "20260101130000", true);  // another paper
    EXPECT_FALSE(store_.PendingScore(5, 9));
    // The apostrophe shows that quotes in a value survive being stored and read back.
    const int64_t only = Score(5, 9, "20260101110000", false, "it's the report");
    auto pending = store_.PendingScore(5, 9);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->id, only);
    EXPECT_DOUBLE_EQ(pending->paperScore, 100);
    EXPECT_DOUBLE_EQ(pending->evalScore, 80);
    EXPECT_EQ(pending->detail, "d");
    EXPECT_EQ(pending->report, "it's the report");
    // The two scores differ in their upload mark, yet both count as pending, so the lookup now
    // gives nothing.
    const int64_t second = Score(5, 9, "20260101120000", true);
    EXPECT_FALSE(store_.PendingScore(5, 9));  // two of them

    const HandedInAnswer answer{"A'1", "R", "login-uuid", "token", "machine"};
    EXPECT_TRUE(store_.RecordAnswer(second, &answer, true));
    // The first field of the answer lands in answer and the fourth in tavAccessToken.
    EXPECT_EQ(Column(second, "answer"), "A'1");
    EXPECT_EQ(Column(second, "tavAccessToken"), "token");
    EXPECT_EQ(Column(second, "isUploaded"), "1");
    EXPECT_TRUE(store_.IsAnsweredOnce(5, 9));
    pending = store_.PendingScore(5, 9);  // one left again
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->id, only);
    // No answer: only the mark changes.
    EXPECT_TRUE(store_.RecordAnswer(only, nullptr, true));
    EXPECT_EQ(Column(only, "answer"), "null");
    EXPECT_EQ(Column(only, "isUploaded"), "1");

    EXPECT_TRUE(store_.RecordAnswer(only, &answer, true));
    EXPECT_FALSE(store_.IsAnsweredOnce(5, 9));  // two answered rows
    // No row has this id, and an update that reaches no row is reported as false.
    EXPECT_FALSE(store_.RecordAnswer(only + 100, &answer, true));
}

TEST_F(AnswerStoreTest, ActivityAndTaskAnswersTakeTheOnePaperlessScore) {
    // A score stored with paper 0 is waiting for its paper. The call looks for it by test 7 and
    // would write paper 70 into it, but the table is still empty.
    EXPECT_FALSE(store_.AnswerActivityPaper(7, 70, "a", "r"));
    EXPECT_FALSE(store_.TakePendingReport(7));
    const int64_t first = Score(7, 0, "20260101100000", true, "first");
    const int64_t second = Score(7, 0, "20260101110000", true, "second");
    // Two of them: neither is answered nor taken.
    EXPECT_FALSE(store_.AnswerActivityPaper(7, 70, "a", "r"));
    EXPECT_FALSE(store_.TakePendingReport(7));
    // Two values are joined into one string, so "00" means that both rows kept their 0.
    EXPECT_EQ(Column(second, "paperId") + Column(first, "paperId"), "00");
    EXPECT_EQ(Column(second, "isDel") + Column(first, "isDel"), "00");

    Score(8, 0, "20260101100000", true, "eighth");
    EXPECT_TRUE(store_.AnswerActivityPaper(8, 80, "a", "r"));
    // "800r" reads as paper 80, upload mark 0 and result "r". The row was inserted as uploaded, so
    // answering it also clears the mark.
    EXPECT_EQ(dbtest::QueryOne(db_,
                               "select paperId || isUploaded || resultContent from "
                               "tav_evaluationScore where testId = 8"),
              "800r");
    // Giving the second score an answer leaves the first as the only candidate, which makes its
    // report takeable.
    dbtest::Query(db_, "update tav_evaluationScore set answer = 'taken' where _ID = " +
                           std::to_string(second));
    EXPECT_EQ(store_.TakePendingReport(7), "first");
    EXPECT_EQ(Column(first, "isDel"), "1");
    EXPECT_FALSE(store_.TakePendingReport(7));
}

// A report whose deletion mark was refused used to be given all the same, its score left
// pending to be taken (and sent) again.
TEST_F(AnswerStoreTest, AReportIsTakenOnlyWhenItsScoreIsMarked) {
    const int64_t pending = Score(7, 0, "20260101100000", true, "report");
    Exec(
        "create trigger refuse before update on tav_evaluationScore "
        "begin select raise(abort, 'refused'); end");
    EXPECT_THROW(store_.TakePendingReport(7), tavstore::StoreError);
    EXPECT_EQ(Column(pending, "isDel"), "0");
    Exec("drop trigger refuse");
    EXPECT_EQ(store_.TakePendingReport(7), "report");

    // Scores that cannot be read give no report (the task's answer is stored without one).
    Exec("drop table tav_evaluationScore");
    // The table exists but the lookup cannot run on it. That gives an empty result, whereas a
    // refused deletion mark throws.
    Exec("create table tav_evaluationScore (testId integer)");  // lacks what the lookup selects
    EXPECT_FALSE(store_.TakePendingReport(7));
}

TEST_F(AnswerStoreTest, ScoreMarksAndTheTestsPaper) {
    const int64_t id = Score(3, 0, "20260101100000", false);
    EXPECT_GT(id, 0);
    EXPECT_EQ(Column(id, "answer"), "null");
    EXPECT_TRUE(store_.SetUploaded(id, true));
    EXPECT_EQ(Column(id, "isUploaded"), "1");
    EXPECT_FALSE(store_.SetUploaded(id + 1, true));

    EXPECT_FALSE(store_.PaperOfTest(3));
    dbtest::Query(
        db_,
        "insert into tav_evaluation (testId, paperId, unitType, paperName) values (3, 33, 1, "
        "'p'), (3, 34, 1, 'q')");
    // With two papers for the test, the one inserted first is given.
    EXPECT_EQ(store_.PaperOfTest(3), 33);
    EXPECT_TRUE(store_.ScoresExist());
    dbtest::Query(db_, "drop table tav_evaluationScore");
    EXPECT_FALSE(store_.ScoresExist());
    // A missing score table yields no pending score instead of an exception.
    EXPECT_FALSE(store_.PendingScore(3, 0));
}

TEST_F(AnswerStoreTest, TaskAnswerIsWrittenIntoTheUnitsOneRow) {
    tavstore::TaskAnswer a{4, 40, 21, 1, 100, 75, "detail", "answer", "", "", "20260101100000"};
    EXPECT_TRUE(store_.SaveTaskAnswer(a));
    a.answer = "it's newer";
    a.evalScore = 90;
    // The task and unit are unchanged, so this overwrites the first row: the count stays 1 and 75
    // becomes 90, which SQLite joins as "90.0" because the column holds a real number.
    EXPECT_TRUE(store_.SaveTaskAnswer(a));
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_taskAnswerInfo"), "1");
    EXPECT_EQ(dbtest::QueryOne(db_,
                               "select answer || '|' || evalScore || '|' || isDel from "
                               "tav_taskAnswerInfo where taskId = 4 and unitId = 40"),
              "it's newer|90.0|0");
}

}  // namespace
