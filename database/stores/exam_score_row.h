#pragma once
// Internal to the stores: a tav_evaluationScore row as the sync and the answer step read it.
#include "database/sql_record.h"
#include "database/stores/store_cells.h"
#include "database/stores/sync_store.h"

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
    return s;
}

}  // namespace tavstore::cells
