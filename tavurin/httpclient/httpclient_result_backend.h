/*
 * Carries each delivery of the ResultServerBackend interface to the server as one HTTP request. An
 * override creates its own request object, sets the parameters, sends it and copies the outcome
 * into a ResultServerReply, so the class has no fields and nothing carries over between calls.
 * Callers should read `replied` first, then `success`; which of the message, data and query code
 * are filled in depends on the delivery. The new-test count is the exception, as it returns a
 * plain number.
 */
#pragma once
// The result deliveries of TavRunner (TavRunner::SetResultServerBackend) over the real server
// requests: contest stage caches, results and result updates, question-set hand-ins, exam-paper
// scores, cartoon dubbing registrations, the new-test count and listening-speaking papers.
#include <cstdint>
#include <string>

#include "tavurin/runner/result_server_backend.h"

class HttpResultServerBackend : public ResultServerBackend {
  public:
    ResultServerReply SendContestStageCache(const std::string& url, int32_t eventId,
                                            int32_t stageId, const std::string& stageData) override;
    ResultServerReply SendContestResult(const std::string& url,
                                        const std::string& stageDetail) override;
    // The address passed here is not where the update is posted.
    ResultServerReply UpdateContestResult(const std::string& serverBaseUrl,
                                          const std::string& resultUpdate) override;
    // The only delivery that fills in `queryCode`.
    ResultServerReply HandInPaper(const std::string& serverBaseUrl, const std::string& answer,
                                  const std::string& paperId) override;
    ResultServerReply SendEvaluationScore(const std::string& serverBaseUrl, int32_t paperId,
                                          double evalScore, const std::string& evalScoreDetail,
                                          const std::string& resultContent,
                                          const std::string& reportContent,
                                          int32_t testId) override;
    ResultServerReply SaveMyCartoonDubResult(const std::string& serverBaseUrl, int32_t unitId,
                                             const std::string& resultUuid, int32_t publicType,
                                             const std::string& publicName, double fraction,
                                             const std::string& timeUtf8,
                                             const std::string& videoUrl,
                                             const std::string& paramData) override;
    // 0 also stands for a failed request.
    int GetNewTestCount(const std::string& serverBaseUrl, const std::string& timeStamp) override;
    ResultServerReply SavePaperResultTask(const std::string& serverBaseUrl,
                                          const TingShuoSheet& sheet) override;
    ResultServerReply SavePaperResultEvent(const std::string& url,
                                           const TingShuoSheet& sheet) override;
    // `withParamData` decides whether the sheet's paramData is sent along.
    ResultServerReply SavePaperResult(const std::string& serverBaseUrl, const TingShuoSheet& sheet,
                                      bool withParamData) override;
    // A sheet saved this way goes out with an action id but without its evaluation mode.
    ResultServerReply SaveTempPaperResult(const std::string& serverBaseUrl,
                                          const TingShuoSheet& sheet, int32_t actionId) override;
};
