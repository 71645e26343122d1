/*
 * Checks how tests, their papers and their scores are stored in the per-user database and read
 * back. Data goes in through the store's save calls and is checked either with plain SQL, which
 * also shows columns the store does not return, or through the store's own readers. Papers and
 * scores are tied to a test by testId together with paperId, so the same paper id can occur under
 * several tests.
 */
#include "database/stores/exam_result_store.h"

#include <gtest/gtest.h>

#include "tests/database/store_fixture.h"

namespace {

using dbtest::Query;
using dbtest::Rows;
using tavstore::ExamResultStore;

class ExamResultStoreTest : public dbtest::StoreTest {};

// Builds a test with fixed times and length, so that only the id, remark and papers differ between
// cases. Papers keep the order given and may be empty.
tavstore::ListedTestRow Listed(int64_t testId, const std::string& remark,
                               std::vector<std::pair<int64_t, std::string>> papers) {
    tavstore::ListedTestRow test;
    test.testId = testId;
    test.ftime = "f";
    test.etime = "e";
    test.remark = remark;
    test.testLong = 30;
    for (const auto& [id, name] : papers) {
        tavstore::TestPaperRow paper;
        paper.paperId = id;
        paper.unitType = 92;
        paper.paperName = name;
        test.papers.push_back(paper);
    }
    return test;
}

// The second save names only paper 11 of test 1, and paper 10 stays as it was: a paper missing
// from a later list is not removed. Paper 10 under test 2 becomes a row of its own, because papers
// are matched by test and paper id together.
TEST_F(ExamResultStoreTest, TestsAndPapersAreUpdatedByTheirIdsOrAdded) {
    ExamResultStore store(userDb());
    ASSERT_TRUE(store.SaveListedTests({Listed(1, "r1", {{10, "p10"}, {11, "p11"}})}));
    ASSERT_TRUE(
        store.SaveListedTests({Listed(1, "r1b", {{11, "p11b"}}), Listed(2, "r2", {{10, "x"}})}));
    EXPECT_EQ(Query(userDb(), "select testId, remark, isDel from tav_testTimeInfo order by testId"),
              (Rows{{"1", "r1b", "0"}, {"2", "r2", "0"}}));
    EXPECT_EQ(Query(userDb(),
                    "select testId, paperId, paperName, submitEvalModel from "
                    "tav_evaluation order by testId, paperId"),
              (Rows{{"1", "10", "p10", "1"}, {"1", "11", "p11b", "1"}, {"2", "10", "x", "1"}}));
}

// The test itself could be written, but its paper is refused. The count of 0 shows that both
// belong to one unit of work.
TEST_F(ExamResultStoreTest, AFailedPaperKeepsTheWholePage) {
    ExamResultStore store(userDb());
    RefuseWrites(userDb(), "tav_evaluation");
    EXPECT_FALSE(store.SaveListedTests({Listed(1, "r1", {{10, "p10"}})}));
    EXPECT_EQ(Query(userDb(), "select count(*) from tav_testTimeInfo"), (Rows{{"0"}}));
}

// A second score for paper 10 is skipped without failing the call, so 88.5 stays and 12.0 is
// dropped, while paper 11 from the same list is still added.
TEST_F(ExamResultStoreTest, AServerScoreIsAddedOnlyForAPaperWithoutOne) {
    ExamResultStore store(userDb());
    ASSERT_TRUE(store.AddServerScores({{.paperId = 10,
                                        .evalScore = 88.5,
                                        .detail = "d",
                                        .result = "res",
                                        .report = "rep",
                                        .testId = 1,
                                        .evalTime = "t"}}));
    ASSERT_TRUE(
        store.AddServerScores({{.paperId = 10, .evalScore = 12.0, .detail = "d2", .testId = 1},
                               {.paperId = 11, .evalScore = 70, .testId = 1}}));
    // REAL columns read as text show a decimal, so 70 becomes "70.0". A detail that was not given
    // is stored as empty text, but answer stays NULL.
    EXPECT_EQ(Query(userDb(),
                    "select testId, paperId, paperScore, evalScore, evalScoreDetail, "
                    "isUploaded, isDel, answer from tav_evaluationScore order by paperId"),
              (Rows{{"1", "10", "0.0", "88.5", "d", "1", "0", "<null>"},
                    {"1", "11", "0.0", "70.0", "", "1", "0", "<null>"}}));
}

TEST_F(ExamResultStoreTest, PagesReadTheTestItsPaperAndItsScoreUnlessDeleted) {
    ExamResultStore store(userDb());
    // Starts without papers, because SavePaper adds the paper to the stored test separately below.
    auto test = Listed(1, "r", {});
    test.sendDat = "Y";
    test.showResult = 2;
    ASSERT_TRUE(store.SaveListedTests({test}));
    tavstore::TestPaperRow paper;
    paper.paperId = 10;
    paper.paperName = "p";
    paper.zipKeys = "k";
    ASSERT_TRUE(store.SavePaper(1, paper));
    paper.paperName = "p2";
    ASSERT_TRUE(store.SavePaper(1, paper));  // the same row again
    ASSERT_TRUE(store.AddServerScores({{.paperId = 10,
                                        .paperScore = 5.0,
                                        .evalScore = 4.0,
                                        .detail = "d",
                                        .result = "res",
                                        .report = "rep",
                                        .testId = 1,
                                        .evalTime = "t"}}));
    // AddServerScores leaves answer NULL, so the value is set by SQL to check that Score() returns
    // it.
    Exec(userDb(), "update tav_evaluationScore set answer = 'a'");

    EXPECT_EQ(store.ListedTest(1)->sendDat, "Y");
    EXPECT_EQ(store.ListedTest(1)->showResult, 2);
    EXPECT_FALSE(store.ListedTest(2));
    EXPECT_EQ(store.Paper(1, 10)->paperName, "p2");
    EXPECT_EQ(store.Paper(1, 10)->zipKeys, "k");
    const auto score = store.Score(1, 10);
    ASSERT_TRUE(score);
    EXPECT_EQ(score->paperScore, 5.0);
    EXPECT_EQ(score->answer, "a");
    EXPECT_EQ(score->report, "rep");

    // Marks the rows as deleted without removing them; the readers must then treat them as
    // missing.
    Exec(userDb(), "update tav_evaluation set isDel = 1");
    Exec(userDb(), "update tav_evaluationScore set isDel = 1");
    EXPECT_FALSE(store.Paper(1, 10));
    EXPECT_FALSE(store.Score(1, 10));
}

}  // namespace
