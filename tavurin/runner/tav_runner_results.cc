// TavRunner: the result savers (rows of tav_resultlist in the per-user database) and task
// submission.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <optional>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/result_store.h"
#include "database/stores/task_store.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/tav_runner_result_rows.h"

using runnerresults::RowPlan;
using runnerresults::WriteResultRow;

namespace {

int NonNegative(int32_t value) { return value < 0 ? 0 : value; }

// The columns every saver writes.
using Columns = tavstore::SavedResult;

// The one-item answer record of the cartoon exercises of types 41 and 42.
std::string KaTongAnswerRecord(const std::string& selectName, int32_t unitId, int32_t type,
                               double score) {
    char fraction[64];
    std::snprintf(fraction, sizeof(fraction), "%g", score);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("fileNo");
    writer.String("");
    writer.Key("correctSelectName");
    writer.String("");
    writer.Key("selectName");
    writer.String(selectName.c_str(), static_cast<rapidjson::SizeType>(selectName.size()));
    writer.Key("multiQuestion");
    writer.String("0");
    writer.Key("objId");
    writer.String(std::to_string(unitId).c_str());
    writer.Key("type");
    writer.String(std::to_string(type).c_str());
    writer.Key("fraction");
    writer.String(fraction);
    writer.Key("files");
    writer.String("");
    writer.Key("objlist");
    writer.StartArray();
    writer.EndArray();
    writer.EndObject();
    return buffer.GetString();
}

// The evaluation-score road shared by SaveEvalScore and SaveKydsEvalScore.
RowPlan EvalScorePlan(const std::string& resultUuid, int32_t type, bool submitted) {
    RowPlan plan;
    const bool fresh = resultUuid.empty() || (!submitted && type == 13);
    plan.uuid = fresh ? TavRunner::CreateUuid() : resultUuid;
    if (!fresh) plan.match.resultUuid = resultUuid;
    return plan;
}

Columns EvalScoreColumns(int32_t objId, int32_t unitId, int32_t type, int32_t actionType,
                         double score, int32_t state, int32_t fileNo, bool submitted,
                         std::string taskTime) {
    Columns c;
    c.objId = objId;
    c.unitId = unitId;
    c.type = type;
    c.actionType = actionType;
    c.fraction = score;
    c.taskTime = std::move(taskTime);
    c.isLocalOnly = !submitted;
    c.isUploaded = submitted ? 1 : 0;
    c.isUploadedWav = submitted ? 1 : 0;
    c.isReady = objId > 0 ? false : (objId == 0 ? true : state >= 0);
    c.state = NonNegative(state);
    c.fileNo = fileNo;
    return c;
}

// Row lookup of the savers that find their row by task, kind and (unless none) unit.
RowPlan KeyedPlan(int64_t objId, std::optional<int64_t> unitId, int64_t type) {
    RowPlan plan;
    plan.match.objId = objId;
    plan.match.unitId = unitId;
    plan.match.type = type;
    plan.uuid = TavRunner::CreateUuid();
    return plan;
}

// The evaluation save; `serviceUrl` (contest results) is stored when given.
std::string SaveEvalRow(TavRunner& runner, const std::string& resultUuid, int32_t objId,
                        int32_t unitId, int32_t type, int32_t actionType, double score,
                        int32_t state, int32_t fileNo, const std::string* serviceUrl) {
    const std::string taskTime = runner.GetCurTimeString();
    const bool submitted = state == 99 && fileNo == 99;
    Columns c = EvalScoreColumns(objId, unitId, type, actionType, score, state, fileNo, submitted,
                                 taskTime);
    if (serviceUrl) c.serviceUrl = *serviceUrl;
    return WriteResultRow(runner.OpenUserDatabase(), EvalScorePlan(resultUuid, type, submitted), c);
}

}  // namespace

std::string TavRunner::SaveEvalScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                     int32_t type, int32_t actionType, double score, int32_t state,
                                     int32_t fileNo) {
    return SaveEvalRow(*this, resultUuid, objId, unitId, type, actionType, score, state, fileNo,
                       nullptr);
}

std::string TavRunner::SaveKydsEvalScore(const std::string& resultUuid, int32_t objId,
                                         int32_t unitId, int32_t type, int32_t actionType,
                                         double score, int32_t state, int32_t fileNo,
                                         const std::string& serviceUrl) {
    return SaveEvalRow(*this, resultUuid, objId, unitId, type, actionType, score, state, fileNo,
                       &serviceUrl);
}

std::string TavRunner::SaveTingShuoScore(const std::string& /*resultUuid*/, int32_t objId,
                                         int32_t unitId, int32_t type, int32_t actionType,
                                         double score, int32_t state, int32_t fileNo) {
    Columns c;
    c.taskTime = GetCurTimeString();
    c.objId = objId;
    c.unitId = unitId;
    c.type = type;
    c.actionType = actionType;
    c.fraction = score;
    c.state = NonNegative(state);
    c.fileNo = fileNo;
    return WriteResultRow(OpenUserDatabase(), KeyedPlan(objId, unitId, type), c);
}

std::string TavRunner::SaveTingShuoTestScore(const std::string& /*resultUuid*/, int32_t objId,
                                             int32_t unitId, int32_t type, int32_t actionType,
                                             double score, int32_t state, int32_t fileNo) {
    Columns c;
    c.taskTime = GetCurTimeString();
    c.objId = objId;
    c.unitId = unitId;
    c.type = type;
    c.actionType = actionType;
    c.fraction = score;
    c.state = NonNegative(state);
    c.fileNo = fileNo;
    RowPlan plan;
    plan.uuid = CreateUuid();
    if (actionType == 66666) {
        plan = KeyedPlan(objId, unitId, type);
        plan.renewUuidOnUpdate = true;
    }
    return WriteResultRow(OpenUserDatabase(), plan, c);
}

std::string TavRunner::SaveKaTongScore(const std::string& /*resultUuid*/, int32_t objId,
                                       int32_t unitId, int32_t type, int32_t /*actionType*/,
                                       double score, int32_t state, int32_t fileNo,
                                       const std::string& sendData) {
    Columns c;
    c.taskTime = GetCurTimeString();
    c.objId = objId;
    c.unitId = unitId;
    c.type = type;
    c.actionType = 0;
    c.fraction = score;
    c.state = NonNegative(state);
    c.fileNo = fileNo;
    c.sendData =
        (type == 41 || type == 42) ? KaTongAnswerRecord(sendData, unitId, type, score) : sendData;
    return WriteResultRow(OpenUserDatabase(), KeyedPlan(objId, unitId, type), c);
}

std::string TavRunner::SaveListenTestScore(const std::string& /*resultUuid*/, int32_t taskId,
                                           int32_t actionType, const std::string& /*relationId*/,
                                           double score, const std::string& answers, int32_t type) {
    Columns c;
    c.taskTime = GetCurTimeString();
    c.objId = taskId;
    c.unitId = 0;
    c.type = type;
    c.actionType = actionType;
    c.fraction = score;
    c.state = 7777;
    c.fileNo = 0;
    c.sendData = answers;
    return WriteResultRow(OpenUserDatabase(), KeyedPlan(taskId, std::nullopt, type), c);
}

std::string TavRunner::SaveDanyuanListenTestScore(const std::string& /*resultUuid*/, int32_t taskId,
                                                  int32_t /*actionType*/,
                                                  const std::string& relationId, double score,
                                                  const std::string& answers, int32_t /*type*/) {
    Columns c;
    c.taskTime = GetCurTimeString();
    c.objId = taskId;
    c.type = 21;
    c.fraction = score;
    c.isReady = true;
    // The relation id goes into the integer column as given: a decimal text is stored as a
    // number, any other text as text.
    c.unitIdText = relationId;
    c.sendData = answers;
    RowPlan plan;
    plan.uuid = CreateUuid();
    return WriteResultRow(OpenUserDatabase(), plan, c);
}

std::string TavRunner::SaveZhuanxiangTestScore(const std::string& resultUuid, int32_t unitId,
                                               int32_t state, const std::string& /*relationId*/,
                                               double score, const std::string& answers,
                                               int32_t /*type*/) {
    Columns c;
    c.taskTime = GetCurTimeString();
    c.objId = 0;
    c.unitId = unitId;
    c.type = 22;
    c.fraction = score;
    c.state = state;
    c.isReady = true;
    c.sendData = answers;
    RowPlan plan;
    plan.uuid = resultUuid.empty() ? CreateUuid() : resultUuid;
    return WriteResultRow(OpenUserDatabase(), plan, c);
}

std::string TavRunner::SaveTaotiScore(const std::string& /*resultUuid*/, int32_t taskId,
                                      double fraction, const std::string& sendData, int32_t unitId,
                                      int32_t unitType, int32_t actionType) {
    Columns c;
    c.taskTime = GetCurTimeString();
    c.objId = taskId;
    c.unitId = unitId;
    c.type = unitType;
    c.actionType = actionType;
    c.fraction = fraction;
    c.state = 7777;
    c.fileNo = 0;
    c.sendData = sendData;
    return WriteResultRow(OpenUserDatabase(), KeyedPlan(taskId, std::nullopt, unitType), c);
}

std::string TavRunner::SaveEvalScoreEx(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                       int32_t type, int32_t actionType, double score,
                                       int32_t state, int32_t fileNo, const std::string& sendData) {
    Columns c;
    c.taskTime = GetCurTimeString();
    c.objId = objId;
    c.unitId = unitId;
    c.type = type;
    c.actionType = actionType;
    c.fraction = score;
    c.state = state;
    c.fileNo = fileNo;
    c.isReady = objId <= 0;
    RowPlan plan;
    if (resultUuid.empty()) {
        plan.uuid = CreateUuid();
    } else {
        plan.uuid = resultUuid;
        plan.match.resultUuid = resultUuid;
    }
    c.sendData = StringUtil::AnsiToUtf8(sendData);
    return WriteResultRow(OpenUserDatabase(), plan, c);
}

std::string TavRunner::SaveQytkScore(const std::string& /*resultUuid*/, int32_t objId,
                                     int32_t unitId, int32_t type, int32_t actionType, double score,
                                     int32_t state, int32_t fileNo, const std::string& sendData) {
    Columns c;
    c.taskTime = GetCurTimeString();
    RowPlan plan;
    plan.uuid = CreateUuid();
    if (plan.uuid.empty()) return "";
    sql::Database& db = OpenUserDatabase();
    // Recordings are only prepared for a result that can be stored.
    if (!db.isOpen()) return "";
    if (!runnerresults::WriteTaskRecordings(GetAppDir(), plan.uuid, GetCurUserId(), sendData)) {
        // A result whose recordings are not all on disk is not stored, so the page learns that
        // the save failed while the recordings are still in temp/ to save again.
        FileUtil::DeletePath(runnerresults::UploadFolder(GetAppDir(), plan.uuid));
        TAV_LOG("result not saved: its recordings cannot be written");
        return "";
    }
    c.objId = objId;
    c.unitId = unitId;
    c.type = type;
    c.actionType = actionType;
    c.fraction = score;
    c.isLocalOnly = false;
    c.isReady = true;
    c.state = NonNegative(state);
    c.fileNo = fileNo;
    c.isUploaded = 0;
    c.isUploadedWav = sendData.empty() ? 0 : 1;
    c.sendData = sendData;
    return WriteResultRow(db, plan, c);
}

bool TavRunner::SubmitTask(int32_t taskId) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    bool firstSubmission = false;
    try {
        tavstore::TaskStore tasks(db);
        if (!tasks.Exists()) return false;
        // The results go to the sync and the task is marked handed in together, or neither
        // (and no reward): a refused write is a failed submission.
        tavstore::StoreTransaction transaction(db);
        const std::optional<tavstore::TaskRow> task = tasks.Find(taskId);
        if (!task) return false;
        tavstore::ResultStore results(db);
        if (results.Exists() && !results.MakeReady(tavstore::ResultMatch{.objId = taskId}))
            return false;
        if (!tasks.MarkSubmitted(task->id) || !transaction.TryCommit()) return false;
        firstSubmission = !task->isSubmit;
    } catch (const tavstore::StoreError&) {
        return false;
    }
    // The reward belongs to the task, not to each press of the button.
    if (firstSubmission) {
        double points = 0.0;
        Integrals().AddTaskIntegral(3, points);
    }
    return true;
}

bool TavRunner::SubmitActivityTask(int32_t activityId, int32_t stageId, int32_t resGroupId) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        tavstore::ResultStore results(db);
        return !results.Exists() ||
               results.MakeReady(tavstore::ResultMatch{.objId = -static_cast<int64_t>(stageId),
                                                       .unitId = activityId,
                                                       .type = resGroupId});
    } catch (const tavstore::StoreError&) {
        return false;
    }
}
