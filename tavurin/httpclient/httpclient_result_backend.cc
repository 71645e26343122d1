// The result deliveries of TavRunner over the real server requests.
#include "tavurin/httpclient/httpclient_result_backend.h"

#include "tavurin/httpclient/httpclient_cartoon.h"
#include "tavurin/httpclient/httpclient_contest.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/httpclient/httpclient_upload.h"

namespace {

// Posts a contest request (stage cache, result or update) and reads its success and message.
template <typename Request>
ResultServerReply PostContest(Request& request) {
    // Returned untouched when the post fails. `replied` is set only after a successful post, which
    // lets a caller tell a server that did not answer from one that refused.
    ResultServerReply reply;
    if (!request.doPost()) return reply;
    reply.replied = true;
    // Request may be any class with doPost, isSuccessTrue and getMsg. The paper requests are
    // judged by isSuccess instead, which is why they have a helper of their own. The parameters
    // must be set before the request is passed in.
    reply.success = request.isSuccessTrue();
    reply.msg = request.getMsg();
    return reply;
}

// Posts a paper-saving request and reads its code, message and integer data.
template <typename Request>
ResultServerReply PostPaper(Request& request) {
    ResultServerReply reply;
    if (!request.doPost()) return reply;
    reply.replied = true;
    reply.success = request.isSuccess();
    reply.msg = request.getMsg();
    // These requests return their data as a number, while the shared reply carries text, so 42
    // becomes "42". It is filled in for refused replies too, so `success` has to be read first.
    reply.data = std::to_string(request.getData());
    return reply;
}

}  // namespace

ResultServerReply HttpResultServerBackend::SendContestStageCache(const std::string& url,
                                                                 int32_t eventId, int32_t stageId,
                                                                 const std::string& stageData) {
    // A new request object for each delivery, so no parameters or reply of an earlier call can
    // show up in this one. The other deliveries follow the same pattern.
    httpclient_sendContestStageCache request(url);
    request.setParams(eventId, stageId, stageData);
    return PostContest(request);
}

ResultServerReply HttpResultServerBackend::SendContestResult(const std::string& url,
                                                             const std::string& stageDetail) {
    // The stage detail is passed on as the caller built it; nothing is parsed or checked here.
    httpclient_sendContestResult request(url);
    request.setParams(stageDetail);
    return PostContest(request);
}

ResultServerReply HttpResultServerBackend::UpdateContestResult(const std::string& serverBaseUrl,
                                                               const std::string& resultUpdate) {
    // The request posts to the runner's stored result-update address.
    httpclient_updateContestResult request(serverBaseUrl);
    request.setParams(resultUpdate);
    return PostContest(request);
}

ResultServerReply HttpResultServerBackend::HandInPaper(const std::string& serverBaseUrl,
                                                       const std::string& answer,
                                                       const std::string& paperId) {
    httpclient_handInPaper request(serverBaseUrl);
    request.setParams(answer, paperId);
    // Filled in here and not through PostContest, because this reply carries a query code and no
    // message is read. `queryCode` is copied whether or not the hand-in succeeded.
    ResultServerReply reply;
    if (!request.doPost()) return reply;
    reply.replied = true;
    reply.success = request.isSuccessTrue();
    reply.queryCode = request.getQueryCode();
    return reply;
}

ResultServerReply HttpResultServerBackend::SendEvaluationScore(const std::string& serverBaseUrl,
                                                               int32_t paperId, double evalScore,
                                                               const std::string& evalScoreDetail,
                                                               const std::string& resultContent,
                                                               const std::string& reportContent,
                                                               int32_t testId) {
    httpclient_sendEvaluationScore request(serverBaseUrl);
    request.setParams(paperId, evalScore, evalScoreDetail, resultContent, reportContent, testId);
    // Only `replied` and `success` are set; the message, data and query code keep their initial
    // values, so a caller gets no reason for a refusal.
    ResultServerReply reply;
    if (!request.doPost()) return reply;
    reply.replied = true;
    reply.success = request.isSuccess();
    return reply;
}

ResultServerReply HttpResultServerBackend::SaveMyCartoonDubResult(
    const std::string& serverBaseUrl, int32_t unitId, const std::string& resultUuid,
    int32_t publicType, const std::string& publicName, double fraction, const std::string& timeUtf8,
    const std::string& videoUrl, const std::string& paramData) {
    httpclient_saveMyCartoonDubResult request(serverBaseUrl);
    // The request takes the score as a float, so the double is narrowed to about seven significant
    // digits: 87.123456789 goes out as roughly 87.12346.
    request.setParams(unitId, resultUuid, publicType, publicName, static_cast<float>(fraction),
                      timeUtf8, videoUrl, paramData);
    ResultServerReply reply;
    // Sent with doRequest, where the other deliveries of this class use doPost.
    if (!request.doRequest()) return reply;
    reply.replied = true;
    reply.success = request.isSuccess();
    // Already in the form the reply holds, so it needs no conversion like the one in PostPaper.
    reply.data = request.getData();
    return reply;
}

int HttpResultServerBackend::GetNewTestCount(const std::string& serverBaseUrl,
                                             const std::string& timeStamp) {
    httpclient_getNewTestCount request(serverBaseUrl);
    request.setParams(timeStamp);
    // A failed post, a refused request and a server without new tests all give 0, so the caller
    // cannot tell them apart. The order matters: the reply is judged only after the post has gone
    // through.
    if (!request.doPost() || !request.isSuccess()) return 0;
    return request.getNewTestCount();
}

ResultServerReply HttpResultServerBackend::SavePaperResultTask(const std::string& serverBaseUrl,
                                                               const TingShuoSheet& sheet) {
    httpclient_savePaperResultTask request(serverBaseUrl);
    // The empty text is a fixed argument and nothing from the sheet goes into it; the other paper
    // deliveries pass one as well.
    request.setParams(sheet.timeStamp, sheet.paperId, sheet.questionContent, "",
                      sheet.submitEvalMode, sheet.paramData);
    return PostPaper(request);
}

ResultServerReply HttpResultServerBackend::SavePaperResultEvent(const std::string& url,
                                                                const TingShuoSheet& sheet) {
    // Takes the same sheet fields in the same order as SavePaperResultTask; the request class and
    // the address it is given make the difference. A field added to one probably needs the same
    // thought for the other.
    httpclient_savePaperResultEvent request(url);
    request.setParams(sheet.timeStamp, sheet.paperId, sheet.questionContent, "",
                      sheet.submitEvalMode, sheet.paramData);
    return PostPaper(request);
}

ResultServerReply HttpResultServerBackend::SavePaperResult(const std::string& serverBaseUrl,
                                                           const TingShuoSheet& sheet,
                                                           bool withParamData) {
    httpclient_savePaperResult request(serverBaseUrl);
    // The flag chooses between two parameter setters. Without it the sheet's paramData is left out
    // of the request, even when the sheet has some.
    if (withParamData) {
        request.setParamsEx(sheet.timeStamp, sheet.paperId, sheet.questionContent, "",
                            sheet.submitEvalMode, sheet.paramData);
    } else {
        request.setParams(sheet.timeStamp, sheet.paperId, sheet.questionContent, "",
                          sheet.submitEvalMode);
    }
    return PostPaper(request);
}

ResultServerReply HttpResultServerBackend::SaveTempPaperResult(const std::string& serverBaseUrl,
                                                               const TingShuoSheet& sheet,
                                                               int32_t actionId) {
    httpclient_saveTempPaperResult request(serverBaseUrl);
    // The action id goes in third, ahead of the question content, unlike the other paper requests.
    // The sheet's submitEvalMode and paramData are not passed on.
    request.setParams(sheet.timeStamp, sheet.paperId, actionId, sheet.questionContent, "");
    return PostPaper(request);
}
