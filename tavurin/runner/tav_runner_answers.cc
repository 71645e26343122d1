// TavRunner: the exam scores and the answer records of papers, forwarded to the answer records
// (answer_records.h).
#include "tavurin/runner/answer_records.h"
#include "tavurin/runner/tav_runner.h"

// Passes scores and answer texts of finished or changed papers to the one AnswerRecords object
// behind answers_, and returns its bool unchanged. The methods differ in what identifies the
// record: a paper, a test with a paper, or a task with a unit. Nothing is checked or converted on
// the way, so ids and scores arrive as the caller gave them.
bool TavRunner::SendEvaluationScore(int32_t paperId, double paperScore, double evalScore,
                                    const std::string& evalScoreDetail,
                                    const std::string& reportContent) {
    return answers_.Call(&AnswerRecords::SendEvaluationScore, paperId, paperScore, evalScore,
                         evalScoreDetail, reportContent);
}

// The test id comes before the paper id. Both are int32_t, so swapped arguments compile and name a
// different record.
bool TavRunner::SendEvaluationScoreEx(int32_t testId, int32_t paperId, double paperScore,
                                      double evalScore, const std::string& evalScoreDetail,
                                      const std::string& reportContent,
                                      const std::string& resultContent, const std::string& answer) {
    return answers_.Call(&AnswerRecords::SendEvaluationScoreEx, testId, paperId, paperScore,
                         evalScore, evalScoreDetail, reportContent, resultContent, answer);
}

bool TavRunner::UpdateAnswerStr(int32_t testId, int32_t paperId, const std::string& answer,
                                const std::string& resultContent) {
    return answers_.Call(&AnswerRecords::UpdateAnswerStr, testId, paperId, answer, resultContent);
}

// Has the same parameters as UpdateAnswerStr; the choice of method alone tells the records which
// kind of update is meant.
bool TavRunner::UpdateAnswerStrByActivity(int32_t testId, int32_t paperId,
                                          const std::string& answer,
                                          const std::string& resultContent) {
    return answers_.Call(&AnswerRecords::UpdateAnswerStrByActivity, testId, paperId, answer,
                         resultContent);
}

// Four int32_t values stand side by side, so their order has to match AnswerRecords exactly.
// isReportEmpty travels as a separate flag because no report text is passed here.
bool TavRunner::UpdateAnswerStrByTask(int32_t taskId, int32_t unitId, int32_t unitType,
                                      int32_t actionType, double paperScore, double evalScore,
                                      const std::string& evalScoreDetail, const std::string& answer,
                                      const std::string& resultContent, bool isReportEmpty) {
    return answers_.Call(&AnswerRecords::UpdateAnswerStrByTask, taskId, unitId, unitType,
                         actionType, paperScore, evalScore, evalScoreDetail, answer, resultContent,
                         isReportEmpty);
}

// Carries the answer with its two scores but, unlike UpdateAnswerStrByTask, no score detail,
// result content or report flag.
bool TavRunner::AddTaskAnswerStr(int32_t taskId, int32_t unitId, int32_t unitType,
                                 int32_t actionType, double paperScore, double evalScore,
                                 const std::string& answer) {
    return answers_.Call(&AnswerRecords::AddTaskAnswerStr, taskId, unitId, unitType, actionType,
                         paperScore, evalScore, answer);
}
