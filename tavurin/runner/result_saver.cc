// ResultSaver: the rows of tav_resultlist, the exam result's recordings and task hand-in.
#include "tavurin/runner/result_saver.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <optional>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/random_uuid.h"
#include "common/string_util.h"
#include "database/stores/result_store.h"
#include "database/stores/task_store.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/tav_runner_result_rows.h"

using runnerresults::RowPlan;
using runnerresults::WriteResultRow;

namespace {

// Negative values become 0 and others pass unchanged, so -1 gives 0 and 7 gives 7.
// SaveZhuanxiangTestScore and SaveEvalScoreEx bypass this helper and store a negative state as it
// is.
int NonNegative(int32_t value) { return value < 0 ? 0 : value; }

// The columns every saver writes.
using Columns = tavstore::SavedResult;

// The one-item answer record of the cartoon exercises of types 41 and 42.
std::string KaTongAnswerRecord(const std::string& selectName, int32_t unitId, int32_t type,
                               double score) {
    // "%g" keeps at most six significant digits and drops trailing zeros: 85.0 becomes "85" and
    // 92.5 stays "92.5". Only this record carries the shortened text; the row's own fraction
    // column receives the double itself.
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
    // The length is passed explicitly, so a name with a zero byte inside is written whole instead
    // of being cut there.
    writer.String(selectName.c_str(), static_cast<rapidjson::SizeType>(selectName.size()));
    writer.Key("multiQuestion");
    writer.String("0");
    writer.Key("objId");
    // The record's objId holds the unit id, not the objId the row is saved under. It is written as
    // a JSON string, as are the type and the fraction, so a reader must not expect numbers.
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
    // Type 13 gets a new row for each unsubmitted save even when a UUID is given, so repeated
    // attempts do not replace each other. A submitted save of type 13 with UUID "A" still looks up
    // "A".
    const bool fresh = resultUuid.empty() || (!submitted && type == 13);
    plan.uuid = fresh ? tav::RandomUuid() : resultUuid;
    // A known UUID serves both as the lookup key and as the row's UUID. A fresh plan leaves the
    // match unset, because no row can exist under a UUID just made.
    if (!fresh) plan.match.resultUuid = resultUuid;
    return plan;
}

// The score columns most savers write, stamped with the time of the save.
Columns ScoreColumns(std::string taskTime, int32_t objId, int32_t unitId, int32_t type,
                     int32_t actionType, double score, int32_t state, int32_t fileNo) {
    Columns c;
    c.taskTime = std::move(taskTime);
    c.objId = objId;
    c.unitId = unitId;
    c.type = type;
    c.actionType = actionType;
    c.fraction = score;
    c.state = state;
    c.fileNo = fileNo;
    return c;
}

// The submitted flag must be the same one given to EvalScorePlan, since the plan picks the row and
// these columns say whether that row still has to be sent.
Columns EvalScoreColumns(int32_t objId, int32_t unitId, int32_t type, int32_t actionType,
                         double score, int32_t state, int32_t fileNo, bool submitted,
                         std::string taskTime) {
    // Only the stored state is floored here; the readiness test below still needs the sign of the
    // original value.
    Columns c = ScoreColumns(std::move(taskTime), objId, unitId, type, actionType, score,
                             NonNegative(state), fileNo);
    c.isLocalOnly = !submitted;
    c.isUploaded = submitted ? 1 : 0;
    c.isUploadedWav = submitted ? 1 : 0;
    // A positive objId waits for SubmitTask and zero is ready at once. A negative objId, the form
    // SubmitActivityTask matches, is ready only with a state of 0 or more: objId -5 with state -1
    // is stored as state 0 and not ready, while state 2 makes it ready.
    c.isReady = objId > 0 ? false : (objId == 0 ? true : state >= 0);
    return c;
}

// Row lookup of the savers that find their row by task, kind and (unless none) unit;
// `pageUuid` is the page's UUID argument.
RowPlan KeyedPlan(int64_t objId, std::optional<int64_t> unitId, int64_t type,
                  const std::string& pageUuid) {
    // The page's UUID travels beside the match and is not part of it, so the row is found by its
    // ids even when the page passes an outdated or empty UUID.
    RowPlan plan;
    plan.match.objId = objId;
    plan.match.unitId = unitId;
    plan.match.type = type;
    plan.uuid = tav::RandomUuid();
    plan.pageUuid = pageUuid;
    return plan;
}

}  // namespace

ResultSaver::ResultSaver(HttpClientHost& host, IntegralManager& points)
    : host_(host), points_(points) {}

// Shared body of SaveEvalScore and SaveKydsEvalScore. A null serviceUrl leaves that column at its
// default, while an empty string is still assigned.
std::string ResultSaver::SaveEvalRow(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                     int32_t type, int32_t actionType, double score, int32_t state,
                                     int32_t fileNo, const std::string* serviceUrl) {
    const std::string taskTime = host_.GetCurTimeString();
    // Both values have to be 99. State 99 with file number 1 is an ordinary local save that still
    // waits to be sent.
    const bool submitted = state == 99 && fileNo == 99;
    Columns c = EvalScoreColumns(objId, unitId, type, actionType, score, state, fileNo, submitted,
                                 taskTime);
    if (serviceUrl) c.serviceUrl = *serviceUrl;
    return WriteResultRow(host_.OpenUserDatabase(), EvalScorePlan(resultUuid, type, submitted), c);
}

std::string ResultSaver::SaveEvalScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                       int32_t type, int32_t actionType, double score,
                                       int32_t state, int32_t fileNo) {
    return SaveEvalRow(resultUuid, objId, unitId, type, actionType, score, state, fileNo, nullptr);
}

std::string ResultSaver::SaveKydsEvalScore(const std::string& resultUuid, int32_t objId,
                                           int32_t unitId, int32_t type, int32_t actionType,
                                           double score, int32_t state, int32_t fileNo,
                                           const std::string& serviceUrl) {
    return SaveEvalRow(resultUuid, objId, unitId, type, actionType, score, state, fileNo,
                       &serviceUrl);
}

std::string ResultSaver::SaveTingShuoScore(const std::string& resultUuid, int32_t objId,
                                           int32_t unitId, int32_t type, int32_t actionType,
                                           double score, int32_t state, int32_t fileNo) {
    Columns c = ScoreColumns(host_.GetCurTimeString(), objId, unitId, type, actionType, score,
                             NonNegative(state), fileNo);
    // Saving the same objId, unitId and type again addresses the same row, whatever UUID the page
    // sends.
    return WriteResultRow(host_.OpenUserDatabase(), KeyedPlan(objId, unitId, type, resultUuid), c);
}

std::string ResultSaver::SaveTingShuoTestScore(const std::string& resultUuid, int32_t objId,
                                               int32_t unitId, int32_t type, int32_t actionType,
                                               double score, int32_t state, int32_t fileNo) {
    Columns c = ScoreColumns(host_.GetCurTimeString(), objId, unitId, type, actionType, score,
                             NonNegative(state), fileNo);
    // This plan has no match, so it adds a row. It stands for each action type other than 66666.
    RowPlan plan;
    plan.uuid = tav::RandomUuid();
    if (actionType == 66666) {
        // The whole plan is replaced, including the UUID made above; KeyedPlan makes its own. The
        // renew flag must therefore be set after this assignment, or it would be lost.
        plan = KeyedPlan(objId, unitId, type, resultUuid);
        plan.renewUuidOnUpdate = true;
    }
    return WriteResultRow(host_.OpenUserDatabase(), plan, c);
}

std::string ResultSaver::SaveKaTongScore(const std::string& resultUuid, int32_t objId,
                                         int32_t unitId, int32_t type, int32_t /*actionType*/,
                                         double score, int32_t state, int32_t fileNo,
                                         const std::string& sendData) {
    Columns c = ScoreColumns(host_.GetCurTimeString(), objId, unitId, type, 0, score,
                             NonNegative(state), fileNo);
    // For types 41 and 42 sendData is just the chosen name. With type 41, unit 12, score 85 and
    // "cat", the record holds selectName "cat", objId "12", type "41" and fraction "85". Other
    // types store sendData as received.
    c.sendData =
        (type == 41 || type == 42) ? KaTongAnswerRecord(sendData, unitId, type, score) : sendData;
    return WriteResultRow(host_.OpenUserDatabase(), KeyedPlan(objId, unitId, type, resultUuid), c);
}

std::string ResultSaver::SaveListenTestScore(const std::string& resultUuid, int32_t taskId,
                                             int32_t actionType, const std::string& /*relationId*/,
                                             double score, const std::string& answers,
                                             int32_t type) {
    // The unit column is set to 0 and the lookup leaves the unit out, so a task has one row for
    // each type here.
    Columns c = ScoreColumns(host_.GetCurTimeString(), taskId, 0, type, actionType, score, 7777, 0);
    c.sendData = answers;
    return WriteResultRow(host_.OpenUserDatabase(),
                          KeyedPlan(taskId, std::nullopt, type, resultUuid), c);
}

std::string ResultSaver::SaveDanyuanListenTestScore(const std::string& /*resultUuid*/,
                                                    int32_t taskId, int32_t /*actionType*/,
                                                    const std::string& relationId, double score,
                                                    const std::string& answers, int32_t /*type*/) {
    // The type is fixed at 21 and the action type at 0, whatever the caller passes. The 0 given
    // for the unit is only a placeholder for the relation id set below.
    Columns c = ScoreColumns(host_.GetCurTimeString(), taskId, 0, 21, 0, score, 0, 0);
    // The row belongs to a task but does not wait for SubmitTask to release it.
    c.isReady = true;
    // The relation id goes into the integer column as given: a decimal text is stored as a
    // number, any other text as text.
    c.unitIdText = relationId;
    c.sendData = answers;
    RowPlan plan;
    plan.uuid = tav::RandomUuid();
    return WriteResultRow(host_.OpenUserDatabase(), plan, c);
}

std::string ResultSaver::SaveZhuanxiangTestScore(const std::string& resultUuid, int32_t unitId,
                                                 int32_t state, const std::string& /*relationId*/,
                                                 double score, const std::string& answers,
                                                 int32_t /*type*/) {
    // The state goes in unfloored, so a negative one is kept. The objId is 0, which ties the row
    // to no task.
    Columns c = ScoreColumns(host_.GetCurTimeString(), 0, unitId, 22, 0, score, state, 0);
    c.isReady = true;
    c.sendData = answers;
    // A failure answers "", not the UUID, which would tell the page its result was stored.
    RowPlan plan;
    plan.uuid = resultUuid;
    // Keeps the caller's UUID even when it is empty. No match is set, so an earlier row with the
    // same UUID is not looked up.
    plan.insertAsGiven = true;
    return WriteResultRow(host_.OpenUserDatabase(), plan, c);
}

std::string ResultSaver::SaveTaotiScore(const std::string& resultUuid, int32_t taskId,
                                        double fraction, const std::string& sendData,
                                        int32_t unitId, int32_t unitType, int32_t actionType) {
    Columns c = ScoreColumns(host_.GetCurTimeString(), taskId, unitId, unitType, actionType,
                             fraction, 7777, 0);
    c.sendData = sendData;
    // The unit is stored but is not part of the key: task 5 of type 3 saved with unit 8 and then
    // with unit 9 addresses the same row, which ends up with unit 9.
    return WriteResultRow(host_.OpenUserDatabase(),
                          KeyedPlan(taskId, std::nullopt, unitType, resultUuid), c);
}

std::string ResultSaver::SaveEvalScoreEx(const std::string& resultUuid, int32_t objId,
                                         int32_t unitId, int32_t type, int32_t actionType,
                                         double score, int32_t state, int32_t fileNo,
                                         const std::string& sendData) {
    Columns c = ScoreColumns(host_.GetCurTimeString(), objId, unitId, type, actionType, score,
                             state, fileNo);
    // Readiness depends on objId alone. Unlike in EvalScoreColumns, a negative objId with a
    // negative state is ready too.
    c.isReady = objId <= 0;
    RowPlan plan;
    // Type 13 has no special treatment here: any UUID that is not empty is looked up.
    if (resultUuid.empty()) {
        plan.uuid = tav::RandomUuid();
    } else {
        plan.uuid = resultUuid;
        plan.match.resultUuid = resultUuid;
    }
    c.sendData = StringUtil::AnsiToUtf8(sendData);
    return WriteResultRow(host_.OpenUserDatabase(), plan, c);
}

std::string ResultSaver::SaveQytkScore(const std::string& /*resultUuid*/, int32_t objId,
                                       int32_t unitId, int32_t type, int32_t actionType,
                                       double score, int32_t state, int32_t fileNo,
                                       const std::string& sendData) {
    Columns c = ScoreColumns(host_.GetCurTimeString(), objId, unitId, type, actionType, score,
                             NonNegative(state), fileNo);
    RowPlan plan;
    plan.uuid = tav::RandomUuid();
    // The UUID names the upload folder as well as the row, so no recording is written without one.
    if (plan.uuid.empty()) return "";
    sql::Database& db = host_.OpenUserDatabase();
    // Recordings are only prepared for a result that can be stored.
    if (!db.isOpen()) return "";
    // The exam's score is stored also when a recording cannot be written (a full disk): the
    // row then lists only the recordings that are on the disk, so that nothing it names is
    // missing; what is left out was logged and stays in temp/.
    std::string claimed;
    // A false return is only logged. The claimed text is used either way, since it lists what did
    // reach the disk.
    if (!runnerresults::WriteTaskRecordings(host_.GetAppDir(), plan.uuid, host_.GetCurUserId(),
                                            sendData, claimed))
        TAV_LOG("result %s saved without the recordings that could not be written",
                plan.uuid.c_str());
    c.isLocalOnly = false;
    c.isReady = true;
    c.isUploaded = 0;
    c.isUploadedWav = claimed.empty() ? 0 : 1;
    c.sendData = claimed;
    // The row is written after the recordings, so an upload that picks it up finds the files it
    // names already in place.
    const std::string stored = WriteResultRow(db, plan, c);
    // Recordings that no row names would never be uploaded nor removed.
    if (stored.empty())
        FileUtil::DeletePath(runnerresults::UploadFolder(host_.GetAppDir(), plan.uuid));
    return stored;
}

bool ResultSaver::SubmitTask(int32_t taskId) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    // Declared outside the try block because the reward is handled after the transaction has
    // ended.
    bool firstSubmission = false;
    try {
        tavstore::TaskStore tasks(db);
        if (!tasks.Exists()) return false;
        // The results go to the sync and the task is marked handed in together, or neither
        // (and no reward): a refused write is a failed submission.
        tavstore::StoreTransaction transaction(db);
        // Read inside the transaction, so the isSubmit value that decides the reward belongs to
        // the same unit of work as the mark that changes it.
        const std::optional<tavstore::TaskRow> task = tasks.Find(taskId);
        if (!task) return false;
        tavstore::ResultStore results(db);
        // Only objId is matched, so the task's rows of every unit and type are released together.
        // A missing result store is no failure, as there is nothing to release.
        if (results.Exists() && !results.MakeReady(tavstore::ResultMatch{.objId = taskId}))
            return false;
        // The commit is tried only once the mark has succeeded.
        if (!tasks.MarkSubmitted(task->id) || !transaction.TryCommit()) return false;
        // Set only after the commit, so a failed submission earns nothing and a later successful
        // one still does. Handing in a task already submitted runs the same steps and returns true
        // without a reward.
        firstSubmission = !task->isSubmit;
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the task is not submitted: %s", e.message().c_str());
        return false;
    }
    // The reward belongs to the task, not to each press of the button.
    if (firstSubmission) {
        double points = 0.0;
        // Runs outside the transaction, and its outcome is not checked: the task stays submitted
        // and the call returns true even if no points are recorded.
        points_.AddTaskIntegral(3, points);
    }
    return true;
}

bool ResultSaver::SubmitActivityTask(int32_t activityId, int32_t stageId, int32_t resGroupId) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        tavstore::ResultStore results(db);
        // No result store counts as success, since no row is waiting. Stage 12 of activity 4 with
        // group 7 matches objId -12, unitId 4 and type 7. The stage is widened to 64 bits before
        // the minus sign, so even the lowest 32-bit value can be negated.
        return !results.Exists() ||
               results.MakeReady(tavstore::ResultMatch{.objId = -static_cast<int64_t>(stageId),
                                                       .unitId = activityId,
                                                       .type = resGroupId});
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the contest stage is not submitted: %s", e.message().c_str());
        return false;
    }
}
