#include "database/stores/exam_result_store.h"

#include <gtest/gtest.h>

#include "tests/database/store_fixture.h"

namespace {

using dbtest::Query;
using dbtest::Rows;
using stores::ExamResultStore;

class ExamResultStoreTest : public dbtest::StoreTest {};

stores::ListedTestRow Listed(int64_t testId, const std::string& remark,
                             std::vector<std::pair<int64_t, std::string>> papers) {
    stores::ListedTestRow test;
    test.testId = testId;
    test.ftime = "f";
    test.etime = "e";
    test.remark = remark;
    test.testLong = 30;
    for (const auto& [id, name] : papers) {
        stores::TestPaperRow paper;
        paper.paperId = id;
        paper.unitType = 92;
        paper.paperName = name;
        test.papers.push_back(paper);
    }
    return test;
}

TEST_F(ExamResultStoreTest, TestsAndPapersAreUpdatedByTheirIdsOrAdded) {
    ExamResultStore store(user());
    ASSERT_TRUE(store.SaveListedTests({Listed(1, "r1", {{10, "p10"}, {11, "p11"}})}));
    ASSERT_TRUE(
        store.SaveListedTests({Listed(1, "r1b", {{11, "p11b"}}), Listed(2, "r2", {{10, "x"}})}));
    EXPECT_EQ(Query(user(), "select testId, remark, isDel from tav_testTimeInfo order by testId"),
              (Rows{{"1", "r1b", "0"}, {"2", "r2", "0"}}));
    EXPECT_EQ(Query(user(),
                    "select testId, paperId, paperName, submitEvalModel from "
                    "tav_evaluation order by testId, paperId"),
              (Rows{{"1", "10", "p10", "1"}, {"1", "11", "p11b", "1"}, {"2", "10", "x", "1"}}));
}

TEST_F(ExamResultStoreTest, AFailedPaperKeepsTheWholePage) {
    ExamResultStore store(user());
    RefuseInserts(user(), "tav_evaluation");
    EXPECT_FALSE(store.SaveListedTests({Listed(1, "r1", {{10, "p10"}})}));
    EXPECT_EQ(Query(user(), "select count(*) from tav_testTimeInfo"), (Rows{{"0"}}));
}

TEST_F(ExamResultStoreTest, AServerScoreIsAddedOnlyForAPaperWithoutOne) {
    ExamResultStore store(user());
    ASSERT_TRUE(store.AddServerScores({{1, 10, 88.5, "d", "rep", "t", "res"}}));
    ASSERT_TRUE(
        store.AddServerScores({{1, 10, 12.0, "d2", "", "", ""}, {1, 11, 70, "", "", "", ""}}));
    EXPECT_EQ(Query(user(),
                    "select testId, paperId, paperScore, evalScore, evalScoreDetail, "
                    "isUploaded, isDel, answer from tav_evaluationScore order by paperId"),
              (Rows{{"1", "10", "0.0", "88.5", "d", "1", "0", "<null>"},
                    {"1", "11", "0.0", "70.0", "", "1", "0", "<null>"}}));
}

}  // namespace
