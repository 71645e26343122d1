#pragma once
// ExamResultStore: the tests the exam-result server lists for the pupil (tav_testTimeInfo and
// their papers in tav_evaluation) and the paper scores it returns (tav_evaluationScore), in the
// per-user database. Made over the opened database; it keeps nothing between calls. Used by
// the thread that made it. A database error is a false or empty answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/exam_score.h"

namespace tavstore {

// One paper of a listed test (tav_evaluation); texts in UTF-8.
struct TestPaperRow {
    int64_t paperId = 0;
    int64_t unitType = 0;
    std::string paperName;
    std::string content;
    std::string gradeName;
    std::string zipFile;
    bool isDel = false;
    std::string zipKeys;
    int64_t submitEvalModel = 1;
};

// One listed test (tav_testTimeInfo) with its papers.
struct ListedTestRow {
    int64_t testId = 0;
    std::string ftime;
    std::string etime;
    std::string remark;
    std::string sendDat;
    int64_t testLong = 0;
    int64_t testType = 0;
    int64_t showResult = 0;
    std::vector<TestPaperRow> papers;
};

class ExamResultStore {
  public:
    explicit ExamResultStore(sql::Database& db) : db_(db) {}

    // Writes each test into the row of its testId and each of its papers into the row of its
    // (testId, paperId), updated when present and inserted otherwise; a listed test is not
    // deleted. One transaction: false and nothing kept when any write fails.
    bool SaveListedTests(const std::vector<ListedTestRow>& tests);

    // Adds the scores of papers that have none yet (as uploaded, with no answer); a paper that
    // has a score keeps it. One transaction.
    bool AddServerScores(const std::vector<ExamScore>& scores);

    // Writes one paper of the test as SaveListedTests does, without the test's row.
    bool SavePaper(int64_t testId, const TestPaperRow& paper);

    // The listed test (its papers left out); nothing when it is not listed.
    std::optional<ListedTestRow> ListedTest(int64_t testId);
    // The paper and its score, when they are there and not deleted.
    std::optional<TestPaperRow> Paper(int64_t testId, int64_t paperId);
    std::optional<ExamScore> Score(int64_t testId, int64_t paperId);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
