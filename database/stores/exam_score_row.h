#pragma once
// Internal to the stores: a tav_evaluationScore row as every reader of scores reads it,
// and the score columns that every added row carries.
#include "database/sql_record.h"
#include "database/stores/exam_score.h"
#include "database/stores/store_cells.h"

namespace tavstore::cells {

inline ExamScore ReadExamScore(const sql::Record& r) {
    ExamScore s;
    s.id = Integer(r, "_ID");
    s.paperId = Integer(r, "paperId");
    s.paperScore = Real(r, "paperScore");
    s.evalScore = Real(r, "evalScore");
    s.detail = Text(r, "evalScoreDetail");
    s.result = Text(r, "resultContent");
    s.report = Text(r, "reportContent");
    s.testId = Integer(r, "testId");
    s.evalTime = Text(r, "evalTime");
    s.answer = Text(r, "answer");
    return s;
}

// The columns of a new score that the answer step and the server's scores write alike; the
// answer and the marks differ between them and are the caller's.
inline void SetScoreColumns(sql::Record& row, int64_t testId, int64_t paperId, double paperScore,
                            double evalScore, const std::string& detail, const std::string& report,
                            const std::string& evalTime) {
    row.setInteger("paperId", paperId);
    row.setDouble("paperScore", paperScore);
    row.setDouble("evalScore", evalScore);
    row.setString("evalScoreDetail", detail);
    row.setString("reportContent", report);
    row.setString("evalTime", evalTime);
    row.setInteger("testId", testId);
}

}  // namespace tavstore::cells
