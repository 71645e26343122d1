// TavRunner: the evaluation logs, forwarded to the log sender (evaluation_log_sender.h).
#include "tavurin/runner/evaluation_log_sender.h"
#include "tavurin/runner/tav_runner.h"

// Passes the score, the recording and data file names and the timing of an evaluation to the
// sender behind evaluationLogs_, and returns its bool. The variants grow from a common core: first
// the unit and file names, then score, evaluation type and time spent, then model, task and
// action, and finally question type, open type and record id. The sender is used directly through
// its pointer with no test here, so it has to exist before the first log is sent.
bool TavRunner::SendEvaluationLog(int unitType, int unitId, const std::string& senId,
                                  const std::string& wavFileName, const std::string& datFileName,
                                  double score, int evalType, int spendTime) {
    return evaluationLogs_->SendEvaluationLog(unitType, unitId, senId, wavFileName, datFileName,
                                              score, evalType, spendTime);
}

// Unit type and unit id are both strings here and there is no sentence argument, so four strings
// stand in a row and their order matters.
bool TavRunner::SendActivityEvaluationLog(const std::string& unitType, const std::string& unitId,
                                          const std::string& wavFileName,
                                          const std::string& datFileName, double score,
                                          int evalType, int spendTime) {
    return evaluationLogs_->SendActivityEvaluationLog(unitType, unitId, wavFileName, datFileName,
                                                      score, evalType, spendTime);
}

// Starts with the eight arguments of SendEvaluationLog in the same order and appends evalModel,
// taskId and actionType.
bool TavRunner::SendEvaluationLogEx(int unitType, int unitId, const std::string& senId,
                                    const std::string& wavFileName, const std::string& datFileName,
                                    double score, int evalType, int spendTime, int evalModel,
                                    int taskId, int actionType) {
    return evaluationLogs_->SendEvaluationLogEx(unitType, unitId, senId, wavFileName, datFileName,
                                                score, evalType, spendTime, evalModel, taskId,
                                                actionType);
}

// The unit id is a string, unlike in SendOpenEvaluationLog, whose other parameters are the same.
// Seven ints follow the score, from evalType to openEvalType; leaving the order intact is
// essential, because an exchange such as taskId with actionType compiles and logs wrong values.
bool TavRunner::SendTaotiEvaluationLog(int unitType, const std::string& unitId,
                                       const std::string& senId, const std::string& wavFileName,
                                       const std::string& datFileName, double score, int evalType,
                                       int spendTime, int evalModel, int taskId, int actionType,
                                       int questionType, int openEvalType,
                                       const std::string& recordId) {
    return evaluationLogs_->SendTaotiEvaluationLog(
        unitType, unitId, senId, wavFileName, datFileName, score, evalType, spendTime, evalModel,
        taskId, actionType, questionType, openEvalType, recordId);
}

// Takes the unit id as an int, so a caller that holds a textual id has to convert it or use
// SendTaotiEvaluationLog.
bool TavRunner::SendOpenEvaluationLog(int unitType, int unitId, const std::string& senId,
                                      const std::string& wavFileName,
                                      const std::string& datFileName, double score, int evalType,
                                      int spendTime, int evalModel, int taskId, int actionType,
                                      int questionType, int openEvalType,
                                      const std::string& recordId) {
    return evaluationLogs_->SendOpenEvaluationLog(unitType, unitId, senId, wavFileName, datFileName,
                                                  score, evalType, spendTime, evalModel, taskId,
                                                  actionType, questionType, openEvalType, recordId);
}
