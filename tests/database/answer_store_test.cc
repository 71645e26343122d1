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

    std::string Column(int64_t id, const char* column) {
        return dbtest::QueryOne(
            db_, std::string("select ifnull(") + column +
                     ", 'null') from tav_evaluationScore where _ID = " + std::to_string(id));
    }

    AnswerStore store_{db_};
};

TEST_F(AnswerStoreTest, ReservedScoreIsTheNewestUnansweredOneAndTakesTheAnswer) {
    EXPECT_FALSE(store_.ReservedScore(5, 9));
    const int64_t older = Score(5, 9, "20260101100000", true);
    const int64_t newer = Score(5, 9, "20260101110000", true, "it's the report");
    const int64_t sameSecond = Score(5, 9, "20260101110000", true);
    Score(5, 9, "20260101120000", false);  // the companion's
    Score(6, 9, "20260101130000", true);   // another test
    auto reserved = store_.ReservedScore(5, 9);
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->id, sameSecond);
    EXPECT_DOUBLE_EQ(reserved->paperScore, 100);
    EXPECT_DOUBLE_EQ(reserved->evalScore, 80);
    EXPECT_EQ(reserved->detail, "d");

    const HandedInAnswer answer{"A'1", "R", "login-uuid", "token", "machine"};
    EXPECT_TRUE(store_.RecordAnswer(sameSecond, &answer, true));
    EXPECT_EQ(Column(sameSecond, "answer"), "A'1");
    EXPECT_EQ(Column(sameSecond, "tavAccessToken"), "token");
    EXPECT_EQ(Column(sameSecond, "isUploaded"), "1");
    EXPECT_TRUE(store_.IsAnsweredOnce(5, 9));

    reserved = store_.ReservedScore(5, 9);
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->id, newer);
    EXPECT_EQ(reserved->report, "it's the report");
    // No answer: only the mark changes, and the row is left to the companion.
    EXPECT_TRUE(store_.RecordAnswer(newer, nullptr, false));
    EXPECT_EQ(Column(newer, "answer"), "null");
    EXPECT_EQ(Column(newer, "isUploaded"), "0");

    EXPECT_TRUE(store_.RecordAnswer(older, &answer, true));
    EXPECT_FALSE(store_.IsAnsweredOnce(5, 9));  // two answered rows
    EXPECT_FALSE(store_.RecordAnswer(older + 100, &answer, true));
}

TEST_F(AnswerStoreTest, ActivityAndTaskAnswersTakeTheNewestPaperlessScore) {
    EXPECT_FALSE(store_.AnswerActivityPaper(7, 70, "a", "r"));
    const int64_t first = Score(7, 0, "20260101100000", true, "first");
    const int64_t second = Score(7, 0, "20260101110000", true, "second");
    EXPECT_TRUE(store_.AnswerActivityPaper(7, 70, "a", "r"));
    EXPECT_EQ(Column(second, "paperId"), "70");
    EXPECT_EQ(Column(second, "isUploaded"), "0");
    EXPECT_EQ(Column(second, "resultContent"), "r");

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

    Exec("drop table tav_evaluationScore");
    Exec("create table tav_evaluationScore (testId integer)");  // lacks what the lookup selects
    EXPECT_THROW(store_.TakePendingReport(7), tavstore::StoreError);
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
    EXPECT_EQ(store_.PaperOfTest(3), 33);
    EXPECT_TRUE(store_.ScoresExist());
    dbtest::Query(db_, "drop table tav_evaluationScore");
    EXPECT_FALSE(store_.ScoresExist());
    EXPECT_FALSE(store_.ReservedScore(3, 0));
}

TEST_F(AnswerStoreTest, TaskAnswerIsWrittenIntoTheUnitsOneRow) {
    tavstore::TaskAnswer a{4, 40, 21, 1, 100, 75, "detail", "answer", "", "", "20260101100000"};
    EXPECT_TRUE(store_.SaveTaskAnswer(a));
    a.answer = "it's newer";
    a.evalScore = 90;
    EXPECT_TRUE(store_.SaveTaskAnswer(a));
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_taskAnswerInfo"), "1");
    EXPECT_EQ(dbtest::QueryOne(db_,
                               "select answer || '|' || evalScore || '|' || isDel from "
                               "tav_taskAnswerInfo where taskId = 4 and unitId = 40"),
              "it's newer|90.0|0");
}

}  // namespace
