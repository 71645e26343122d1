#pragma once
// EvaluationLogSender: the evaluation logs of the speech scorers for the exam-protection
// companion. Each builds one log (a JSON object text, members separated by ", ") with the
// current user and the evaluation-debug switch, and hands it to the companion as message 110.
//
// Threads: any thread. No state of its own and no lock; the message is queued, never awaited.
#include <cstdint>
#include <functional>
#include <string>

class HttpClientHost;
class RunnerSettings;

class EvaluationLogSender {
  public:
    // Queues a message (code, text) for the companion.
    using SendMessage = std::function<void(int32_t code, const std::string& text)>;

    // `host` gives the current user; `settings` the evaluation-debug switch. Both outlive the
    // sender.
    EvaluationLogSender(HttpClientHost& host, RunnerSettings& settings, SendMessage send);
    EvaluationLogSender(const EvaluationLogSender&) = delete;
    EvaluationLogSender& operator=(const EvaluationLogSender&) = delete;

    // Each answers true: a log is queued, not delivered.
    bool SendEvaluationLog(int unitType, int unitId, const std::string& senId,
                           const std::string& wavFileName, const std::string& datFileName,
                           double score, int evalType, int spendTime);
    bool SendActivityEvaluationLog(const std::string& unitType, const std::string& unitId,
                                   const std::string& wavFileName, const std::string& datFileName,
                                   double score, int evalType, int spendTime);
    bool SendEvaluationLogEx(int unitType, int unitId, const std::string& senId,
                             const std::string& wavFileName, const std::string& datFileName,
                             double score, int evalType, int spendTime, int evalModel, int taskId,
                             int actionType);
    bool SendTaotiEvaluationLog(int unitType, const std::string& unitId, const std::string& senId,
                                const std::string& wavFileName, const std::string& datFileName,
                                double score, int evalType, int spendTime, int evalModel,
                                int taskId, int actionType, int questionType, int openEvalType,
                                const std::string& recordId);
    bool SendOpenEvaluationLog(int unitType, int unitId, const std::string& senId,
                               const std::string& wavFileName, const std::string& datFileName,
                               double score, int evalType, int spendTime, int evalModel, int taskId,
                               int actionType, int questionType, int openEvalType,
                               const std::string& recordId);

  private:
    // Queues the log of these members (between the user id and the debug switch) as
    // message 110.
    bool Send(const std::string& members);

    HttpClientHost& host_;
    RunnerSettings& settings_;
    SendMessage send_;
};
