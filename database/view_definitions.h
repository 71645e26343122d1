#pragma once
// The two views of the per-user database over the test papers: their column definitions
// (read rows are matched to these), their SELECT texts and the columns whose absence from a
// stored view means it is outdated and must be created again.

#include "database/sql_field.h"

namespace tabledef {

// The papers with their test times: the ten columns of tav_evaluation, then seven of
// tav_testTimeInfo.
extern const sql::Field tav_qytklist_view[];
// The same with the paper's stored score; showResult stands between evalScore and
// resultContent, as in the select list.
extern const sql::Field tav_qytkhistory_view[];

inline constexpr const char kQytkListViewName[] = "tav_qytklist_view";
inline constexpr const char kQytkHistoryViewName[] = "tav_qytkhistory_view";

inline constexpr const char kQytkListViewSelect[] =
    "SELECT eval.*, info.ftime, info.etime, info.remark, info.sendDat, info.testLong, "
    "info.testType, info.showResult FROM tav_evaluation AS eval INNER JOIN tav_testtimeinfo as "
    "info ON eval.testId = info.testId WHERE  eval.isDel == 0 AND info.isDel == 0 ";

inline constexpr const char kQytkHistoryViewSelect[] =
    "SELECT eval.*, info.ftime, info.etime, info.remark, info.sendDat, info.testLong, "
    "info.testType, score.evalTime, score.evalScore, info.showResult, score.resultContent  FROM "
    "tav_evaluation AS eval INNER JOIN tav_testtimeinfo as info ON eval.testId = info.testId "
    "INNER JOIN tav_evaluationScore as score ON  eval.testId = score.testId AND eval.paperId = "
    "score.paperId WHERE  eval.isDel == 0 AND info.isDel == 0 AND score.isDel == 0 ";

inline constexpr const char* kQytkListViewCheckedColumns[] = {"testType", "showResult", "zipKeys",
                                                              "submitEvalModel"};
inline constexpr const char* kQytkHistoryViewCheckedColumns[] = {
    "testType", "showResult", "evalScore", "zipKeys", "submitEvalModel", "resultContent"};

}  // namespace tabledef
