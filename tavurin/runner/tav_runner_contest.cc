// TavRunner: contest stage data and results sent to the contest's services (with a copy in
// tav_resultlist for the result synchronisation), contest result updates and question-set
// hand-ins.
#include "common/string_util.h"
#include "database/stores/result_store.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/tav_runner.h"

std::string TavRunner::SendKydsStageCacheEx(int32_t eventId, int32_t stageId,
                                            const std::string& resultUuid, double score,
                                            const std::string& stageData) {
    return SendKydsStage(eventId, stageId, resultUuid, score, stageData, false);
}

std::string TavRunner::SendKydsResultEx(int32_t eventId, int32_t stageId,
                                        const std::string& resultUuid, double score,
                                        const std::string& stageDetail) {
    return SendKydsStage(eventId, stageId, resultUuid, score, stageDetail, true);
}

std::string TavRunner::SendKydsStage(int32_t eventId, int32_t stageId,
                                     const std::string& resultUuid, double score,
                                     const std::string& data, bool result) {
    const std::string url = result ? GetActivityResultUrl() : GetActivityStageCacheUrl();
    const std::string key = std::to_string(GetSessionKey());
    ResultServerReply reply;
    if (ResultServerBackend* server = resultServer_.load()) {
        reply = result ? server->SendContestResult(url, key, data)
                       : server->SendContestStageCache(url, key, eventId, stageId, data);
    }
    const bool delivered = reply.replied && reply.success;
    const std::string message = reply.replied && !reply.success ? reply.msg : std::string();
    if (resultUuid.empty()) return message;
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return message;
    try {
        tavstore::ResultStore results(db);
        if (!results.Exists()) return message;
        tavstore::NewResult row;
        row.resultUuid = StringUtil::AnsiToUtf8(resultUuid);
        row.objId = -static_cast<int64_t>(stageId);
        row.unitId = eventId;
        row.taskTime = GetCurTimeString();
        row.sendData = StringUtil::AnsiToUtf8(data);
        row.fraction = score;
        row.serviceUrl = url;
        row.isLocalOnly = !delivered;
        row.isReady = !delivered;
        row.isUploaded = delivered ? 1 : 0;
        row.state =
            delivered ? 0 : (result ? tavstore::kStateContestResult : tavstore::kStateContestStage);
        results.Add(row);
    } catch (const tavstore::StoreError&) {
    }
    return message;
}

bool TavRunner::SendKydsResultUpdateEx(const std::string& resultUpdate) {
    const std::string key = std::to_string(GetSessionKey());
    ResultServerBackend* server = resultServer_.load();
    if (!server) return false;
    const ResultServerReply reply =
        server->UpdateContestResult(GetServerBaseUrl(), key, resultUpdate);
    return reply.replied && reply.success;
}

std::string TavRunner::SendTaotiHandInPaper(const std::string& answer, const std::string& paperId) {
    const std::string key = std::to_string(GetSessionKey());
    ResultServerBackend* server = resultServer_.load();
    if (!server) return "";
    const ResultServerReply reply = server->HandInPaper(GetServerBaseUrl(), key, answer, paperId);
    return reply.replied && reply.success ? reply.queryCode : std::string();
}
