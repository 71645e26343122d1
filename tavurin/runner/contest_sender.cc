// ContestSender: contest stage data and results with their rows, result updates, hand-ins.
#include "tavurin/runner/contest_sender.h"

#include <utility>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/result_store.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/runner_settings.h"

ContestSender::ContestSender(HttpClientHost& host, const RunnerSettings& settings,
                             const std::atomic<ResultServerBackend*>& server,
                             std::function<void()> renewSession)
    : host_(host), settings_(settings), server_(server), renewSession_(std::move(renewSession)) {}

std::string ContestSender::SendKydsStageCacheEx(int32_t eventId, int32_t stageId,
                                                const std::string& resultUuid, double score,
                                                const std::string& stageData) {
    return SendKydsStage(eventId, stageId, resultUuid, score, stageData, false);
}

std::string ContestSender::SendKydsResultEx(int32_t eventId, int32_t stageId,
                                            const std::string& resultUuid, double score,
                                            const std::string& stageDetail) {
    return SendKydsStage(eventId, stageId, resultUuid, score, stageDetail, true);
}

std::string ContestSender::SendKydsStage(int32_t eventId, int32_t stageId,
                                         const std::string& resultUuid, double score,
                                         const std::string& data, bool result) {
    const std::string url = settings_.Get(result ? RunnerSettings::Text::kActivityResultUrl
                                                 : RunnerSettings::Text::kActivityStageCacheUrl);
    ResultServerReply reply;
    if (ResultServerBackend* server = server_.load()) {
        renewSession_();
        reply = result ? server->SendContestResult(url, data)
                       : server->SendContestStageCache(url, eventId, stageId, data);
    }
    const bool delivered = reply.replied && reply.success;
    const std::string message = reply.replied && !reply.success ? reply.msg : std::string();
    if (resultUuid.empty()) return message;
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return message;
    try {
        tavstore::ResultStore results(db);
        if (!results.Exists()) return message;
        // The stage's row: a negative object id names the stage, the unit id the contest.
        tavstore::NewResult row;
        row.resultUuid = StringUtil::AnsiToUtf8(resultUuid);
        row.objId = -static_cast<int64_t>(stageId);
        row.unitId = eventId;
        row.taskTime = host_.GetCurTimeString();
        row.sendData = StringUtil::AnsiToUtf8(data);
        row.fraction = score;
        row.serviceUrl = url;
        row.isLocalOnly = !delivered;
        row.isReady = !delivered;
        row.isUploaded = delivered ? 1 : 0;
        row.state =
            delivered ? 0 : (result ? tavstore::kStateContestResult : tavstore::kStateContestStage);
        results.Add(row);
    } catch (const tavstore::StoreError& e) {
        // Delivered, the row is only a copy; not delivered, nothing is left for the sync to send.
        if (delivered)
            TAV_LOG_ONCE("%s", e.message().c_str());
        else
            TAV_REPORT_ONCE("the contest stage is neither delivered nor kept: %s",
                            e.message().c_str());
    }
    return message;
}

bool ContestSender::SendKydsResultUpdateEx(const std::string& resultUpdate) {
    ResultServerBackend* server = server_.load();
    if (!server) return false;
    renewSession_();
    const ResultServerReply reply =
        server->UpdateContestResult(host_.GetServerBaseUrl(), resultUpdate);
    return reply.replied && reply.success;
}

std::string ContestSender::SendTaotiHandInPaper(const std::string& answer,
                                                const std::string& paperId) {
    ResultServerBackend* server = server_.load();
    if (!server) return "";
    renewSession_();
    const ResultServerReply reply = server->HandInPaper(host_.GetServerBaseUrl(), answer, paperId);
    return reply.replied && reply.success ? reply.queryCode : std::string();
}
