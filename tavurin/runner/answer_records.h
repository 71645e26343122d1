#pragma once
// AnswerRecords: the score rows of exam papers (tav_evaluationScore) with their answers, the
// answers of task units (tav_taskAnswerInfo), the submission of an answered score to the result
// server, and the exam points of a stored score.
//
// A row with isUploaded 0 and isDel 0 is left to the companion (and the result sync), which
// upload what the client left unsent; a row of a test stored with isUploaded 1 and no answer
// yet waits for the answer step (UpdateAnswerStr) of this process, which sets it to
// isUploaded 0, with the answers when the page gave any, before it submits it (so that the
// score and its answers reach the server whatever becomes of the submission) and marks the row
// uploaded once the server took it.
//
// Threads: any thread. No state of its own and no lock: each call opens the per-user database
// through its host, and a submission runs on the caller's thread through the installed server
// backend (none installed: nothing is sent, which counts as not accepted).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class HttpClientHost;
class IntegralManager;
class ResultServerBackend;
class RunnerSettings;

class AnswerRecords {
  public:
    // `host` gives the per-user database, the time texts, the server address and the session's
    // identity; `points` records the exam points; `settings` keeps the flag that a test score
    // was uploaded; `server` is the installed backend (read at each submission); `sessionKey`
    // answers the session key of a submission. All outlive the records.
    AnswerRecords(HttpClientHost& host, IntegralManager& points, RunnerSettings& settings,
                  const std::atomic<ResultServerBackend*>& server,
                  std::function<int64_t()> sessionKey);
    AnswerRecords(const AnswerRecords&) = delete;
    AnswerRecords& operator=(const AnswerRecords&) = delete;

    // Stores a paper's score row and awards the exam points of a score (evalScore >= 0). The
    // first argument carries the test id: bit 31 set or clear, the paper id is looked up in
    // tav_evaluation; bit 30 set, the paper id is 0 (activity and task units). A score of a test
    // is reserved for the answer step (isUploaded 1); one without a test id is the companion's
    // at once; a negative score is stored discarded (isDel 1) and never sent. True when the row
    // was inserted.
    bool SendEvaluationScore(int32_t paperId, double paperScore, double evalScore,
                             const std::string& evalScoreDetail, const std::string& reportContent);
    // Stores the row with its answers, awards the points and submits it; true when the server
    // accepted it and the row was marked uploaded (not accepted: the companion sends it later).
    bool SendEvaluationScoreEx(int32_t testId, int32_t paperId, double paperScore, double evalScore,
                               const std::string& evalScoreDetail, const std::string& reportContent,
                               const std::string& resultContent, const std::string& answer);

    // Completes the paper's one pending score row with its answers and submits it; true when
    // submitted, or when the paper's one answered row is already uploaded.
    bool UpdateAnswerStr(int32_t testId, int32_t paperId, const std::string& answer,
                         const std::string& resultContent);
    // Gives the one pending activity row (paper id 0) of the test its paper id and answers.
    bool UpdateAnswerStrByActivity(int32_t testId, int32_t paperId, const std::string& answer,
                                   const std::string& resultContent);
    // Stores a task unit's answer (one row per task and unit), taking over the report of the
    // unit's one pending score row unless `isReportEmpty`.
    bool UpdateAnswerStrByTask(int32_t taskId, int32_t unitId, int32_t unitType, int32_t actionType,
                               double paperScore, double evalScore,
                               const std::string& evalScoreDetail, const std::string& answer,
                               const std::string& resultContent, bool isReportEmpty);
    // A task unit's answer without detail, result or report.
    bool AddTaskAnswerStr(int32_t taskId, int32_t unitId, int32_t unitType, int32_t actionType,
                          double paperScore, double evalScore, const std::string& answer);

  private:
    bool WriteTaskAnswer(int32_t taskId, int32_t unitId, int32_t unitType, int32_t actionType,
                         double paperScore, double evalScore, const std::string& evalScoreDetail,
                         const std::string& answer, const std::string& resultContent,
                         const std::string& reportContent, const std::string& evalTime);
    // The paper's score sent to the server; "no reply" without an installed backend.
    bool Submit(int32_t paperId, double paperScore, double evalScore, const std::string& detail,
                const std::string& resultContent, const std::string& report, int32_t testId);
    // The points of an exam score that counts.
    void AwardExamPoints(int32_t testId, double evalScore);

    HttpClientHost& host_;
    IntegralManager& points_;
    RunnerSettings& settings_;
    const std::atomic<ResultServerBackend*>& server_;
    std::function<int64_t()> sessionKey_;
};
