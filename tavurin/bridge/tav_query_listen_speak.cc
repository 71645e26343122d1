// Listening-speaking paper requests: the answer sheet attached to the result row an earlier
// score request made, and sent to the server at once where the row's action type asks.
#include <optional>
#include <string>

#include "common/log_helper.h"
#include "database/stores/result_store.h"
#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

// "Score.SaveTingShuoData": wraps the sheet into the row of (task, unit, unit type). False when
// the database failed, so that the page is not told the sheet was kept.
bool SaveTingShuoData(TavRunner& runner, int32_t taskId, int32_t unitId, int32_t unitType,
                      const std::string& myhtml) {
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen()) return true;
    try {
        tavstore::ResultStore results(db);
        tavstore::ResultMatch match;
        match.objId = taskId;
        match.unitId = unitId;
        match.type = unitType;
        const std::optional<tavstore::ResultRow> row = results.FindFirst(match);
        if (!row) return true;
        const double f = row->fraction;
        // The sheet goes in as the page prepared it; the server reads this exact layout.
        const std::string doc =
            std::string("{\"fileNo\":") + "\"0\"," + "\"correctSelectName\":\"" +
            "\",\"selectName\":\"" + myhtml + "\",\"multiQuestion\":\"" + "0" + "\",\"objId\":\"" +
            std::to_string(unitId) + "\",\"type\":\"" + std::to_string(unitType) +
            "\",\"fraction\":\"" + DefaultDouble(f) + "\",\"files\":" + "\"\"" + ",\"objlist\":[]}";
        tavstore::ResultChange change;
        change.sendData = doc;
        if (unitType == 22 || unitType == 21) {
            change.isLocalOnly = true;
            change.isUploaded = 0;
        }
        results.Change(row->id, change);
        return true;
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the answer sheet is not stored: %s", e.message().c_str());
        return false;
    }
}

// The options of "Score.SaveTingShuoTestData".
struct SheetOptions {
    std::string serverUrl;
    int32_t submitEvalMode = 1;
    std::string paramData;
    std::string partScore;
    int32_t totalScore = 0;
};

bool IsSenderActionType(int32_t actionType) {
    return actionType == 99999 || actionType == 77777 || actionType == 88888 || actionType == 66666;
}

// Sends the sheet (UTF-8 as the page gave it) through the sender of the row's action type.
std::string SendSheet(TavRunner& runner, int32_t actionType, int32_t fileNo, int32_t unitId,
                      int32_t type, const std::string& myhtml, const SheetOptions& options,
                      std::string& message) {
    const std::string sheet = ToAnsi(myhtml);
    const std::string serverUrl = ToAnsi(options.serverUrl);
    const std::string paramData = ToAnsi(options.paramData);
    switch (actionType) {
        case 99999:
            return runner.SendTingShuoTempPaper(fileNo, sheet, unitId, type, message,
                                                options.submitEvalMode);
        case 77777:
            return runner.SendTingShuoPaper(fileNo, sheet, unitId, type, message,
                                            options.submitEvalMode, paramData);
        case 88888:
            return runner.SendTingShuoServiceData(serverUrl, fileNo, sheet, unitId, type, message,
                                                  options.submitEvalMode, paramData);
        case 66666:
            return runner.SendTingShuoExamPaper(serverUrl, fileNo, sheet, unitId, type, message,
                                                options.submitEvalMode, paramData);
        default:
            return "-1";
    }
}

// "Score.SaveTingShuoTestData" after its checks: nullopt when the send failed or the sheet
// could be neither stored nor sent, else the answer text.
std::optional<std::string> SaveTingShuoTestData(TavRunner& runner, const std::string& uuid,
                                                const std::string& myhtml,
                                                const SheetOptions& options) {
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen()) return std::string();
    try {
        tavstore::ResultStore results(db);
        tavstore::ResultMatch match;
        match.resultUuid = uuid;
        const std::optional<tavstore::ResultRow> row = results.FindFirst(match);
        if (!row) return std::string();
        tavstore::ResultChange change;
        change.isReady = true;
        change.sendData = myhtml;
        change.serviceUrl = options.serverUrl;
        change.submitEvalMode = options.submitEvalMode;
        change.paramData = options.paramData;
        change.partScore = options.partScore;
        change.totalScore = options.totalScore;
        const int32_t actionType = row->actionType;
        const int32_t fileNo = row->fileNo;
        const int32_t unitId = static_cast<int32_t>(row->unitId);
        const int32_t type = row->type;

        std::optional<std::string> answer = std::string();
        if (IsSenderActionType(actionType)) {
            std::string message;  // the server's refusal; the page is not shown it
            const std::string result =
                SendSheet(runner, actionType, fileNo, unitId, type, myhtml, options, message);
            const bool sent = result != "-1";
            if (sent) {
                change.isUploaded = 1;
                answer = ToUtf8(result);
            } else {
                answer = std::nullopt;
            }
            if (actionType == 66666 || sent) change.isReady = false;
            if (actionType == 77777 && !sent) change.isUploaded = 0;
        }
        // The sheet is kept also when the send failed, so a later upload can retry it. Only
        // these columns are written: the row may have changed while the sheet was on its way.
        // The answer stands even when the write fails: the server has the sheet.
        try {
            results.Change(row->id, change);
        } catch (const tavstore::StoreError& e) {
            // Sent, the server has the sheet; else it is lost, and the answer is the failure.
            if (answer)
                TAV_LOG_ONCE("%s", e.message().c_str());
            else
                TAV_REPORT_ONCE("the answer sheet is neither sent nor kept: %s",
                                e.message().c_str());
        }
        return answer;
    } catch (const tavstore::StoreError& e) {
        // Before the send: the sheet is neither stored nor sent.
        TAV_REPORT_ONCE("the answer sheet is not stored: %s", e.message().c_str());
        return std::nullopt;
    }
}

}  // namespace

void AddListenSpeakQueries(QueryOperationTable& table) {
    table["Score.SaveTingShuoData"] = AfterSends(ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string myhtml;
            if (!p.GetText("myhtml", myhtml)) return false;
            if (SaveTingShuoData(r, IntOr0(p, "taskId"), IntOr0(p, "unitId"), IntOr0(p, "unitType"),
                                 myhtml))
                call.Success("");
            else
                call.Failure(kScoreWriteFailed);
            return true;
        }));
    table["Score.SaveTingShuoTestData"] = InOrder(ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string uuid, myhtml;
            int32_t unitId = 0, unitType = 0;
            if (!p.GetText("resultUuid", uuid) || !p.GetInt("unitId", unitId) ||
                !p.GetInt("unitType", unitType) || !p.GetText("myhtml", myhtml))
                return false;
            SheetOptions options;
            if (!p.GetText("serverUrl", options.serverUrl))
                options.serverUrl = ToUtf8(r.GetServerBaseUrl());
            if (!p.GetInt("submitEvalMode", options.submitEvalMode)) options.submitEvalMode = 1;
            if (!p.GetText("paramData", options.paramData)) options.paramData.clear();
            if (!p.GetText("PartScore", options.partScore)) options.partScore.clear();
            if (!p.GetInt("totalScore", options.totalScore)) options.totalScore = 0;
            const auto answer = SaveTingShuoTestData(r, uuid, myhtml, options);
            if (!answer) return false;
            call.Success(*answer);
            return true;
        }));
}

}  // namespace tav::bridge
