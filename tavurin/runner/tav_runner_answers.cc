// TavRunner: the answers of exam, activity and task papers (tav_evaluationScore and
// tav_taskAnswerInfo of the per-user database), and the submission of an answered exam score.
#include "common/device_code.h"
#include "common/log_helper.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/tav_runner_store.h"

namespace {

constexpr char kPending[] = "answer IS NULL AND resultContent IS NULL AND isDel == 0";
// Newest first; the row id breaks ties between rows of the same second.
constexpr char kNewest[] = " evalTime DESC, _ID DESC ";

}  // namespace

// One sender per score row: a row with isUploaded 0 and isDel 0 belongs to the companion, which
// uploads what the client left unsent; a row stored with isUploaded 1 and no answer yet is
// reserved for this call. The row is handed to the companion (isUploaded 0) only after this
// call's own submission failed, so the two never send the same row.
bool TavRunner::UpdateAnswerStr(int32_t testId, int32_t paperId, const std::string& answer,
                                const std::string& resultContent) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table scores(db.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
        // Several pending rows of one paper (the pupil answered it again before the upload):
        // the newest one holds the answers now handed in.
        if (scores.open(
                std::string("testId == ? AND paperId == ? AND isUploaded == 1 AND ") + kPending,
                kNewest, sql::Values{testId, paperId}) &&
            scores.recordCount() > 0) {
            sql::Record* row = scores.getTopRecord();
            ResultServerReply reply;
            if (ResultServerBackend* server = resultServer_.load()) {
                reply = server->SendEvaluationScore(
                    GetServerBaseUrl(), std::to_string(GetSessionKey()), paperId,
                    runnerstore::Real(row, "paperScore"), runnerstore::Real(row, "evalScore"),
                    runnerstore::Text(row, "evalScoreDetail"), resultContent,
                    runnerstore::Text(row, "reportContent"), testId);
            }
            const bool sent = reply.replied && reply.success;
            if (!answer.empty()) {
                row->setString("answer", answer);
                row->setString("resultContent", resultContent);
                row->setString("uuid", GetLoginUuid());
                row->setString("tavAccessToken", GetTavAccessToken());
                row->setString("machineId", DeviceCode::GetMachineId());
            }
            // Not accepted: the companion uploads the row later.
            row->setBool("isUploaded", sent);
            scores.updateRecord(row);
            if (!sent) return false;
            CLogHelper::Instance().Write(__FILE__, __func__, __LINE__,
                                         "record->setBool(isUploaded, true);      //上传成功标识");
            SetHasUploadTestScore(true);
            return true;
        }
        return scores.open(
                   "testId == ? AND paperId == ? AND isUploaded==1 AND isDel == 0 AND "
                   "answer IS NOT NULL AND resultContent IS NOT NULL",
                   kNewest, sql::Values{testId, paperId}) &&
               scores.recordCount() == 1;
    } catch (const sql::Exception&) {
        return false;
    }
}

bool TavRunner::UpdateAnswerStrByActivity(int32_t testId, int32_t paperId,
                                          const std::string& answer,
                                          const std::string& resultContent) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table scores(db.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
        if (!scores.open(std::string("testId == ? AND paperId == 0 AND ") + kPending, kNewest,
                         sql::Values{testId}) ||
            scores.recordCount() == 0) {
            return false;
        }
        sql::Record* row = scores.getTopRecord();
        row->setInteger("paperId", paperId);
        row->setBool("isUploaded", false);
        row->setString("answer", answer);
        row->setString("resultContent", resultContent);
        return scores.updateRecord(row);
    } catch (const sql::Exception&) {
        return false;
    }
}

bool TavRunner::UpdateAnswerStrByTask(int32_t taskId, int32_t unitId, int32_t unitType,
                                      int32_t actionType, double paperScore, double evalScore,
                                      const std::string& evalScoreDetail, const std::string& answer,
                                      const std::string& resultContent, bool isReportEmpty) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    std::string report;
    try {
        if (!isReportEmpty) {
            sql::Table scores(db.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
            if (scores.open(std::string("testId == ? AND paperId == 0 AND ") + kPending, kNewest,
                            sql::Values{unitId}) &&
                scores.recordCount() > 0) {
                sql::Record* row = scores.getTopRecord();
                report = runnerstore::Text(row, "reportContent");
                row->setBool("isDel", true);
                scores.updateRecord(row);
            }
        }
    } catch (const sql::Exception&) {
        return false;
    }
    return WriteTaskAnswer(taskId, unitId, unitType, actionType, paperScore, evalScore,
                           evalScoreDetail, answer, resultContent, report, GetCurTimeString());
}

bool TavRunner::AddTaskAnswerStr(int32_t taskId, int32_t unitId, int32_t unitType,
                                 int32_t actionType, double paperScore, double evalScore,
                                 const std::string& answer) {
    const std::string evalTime = GetCurTimeString();
    return WriteTaskAnswer(taskId, unitId, unitType, actionType, paperScore, evalScore, "", answer,
                           "", "", evalTime);
}

bool TavRunner::WriteTaskAnswer(int32_t taskId, int32_t unitId, int32_t unitType,
                                int32_t actionType, double paperScore, double evalScore,
                                const std::string& evalScoreDetail, const std::string& answer,
                                const std::string& resultContent, const std::string& reportContent,
                                const std::string& evalTime) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table answers(db.handle(), "tav_taskAnswerInfo", tabledef::tav_taskAnswerInfo);
        if (!answers.open("taskId == ? AND unitId == ?", sql::Values{taskId, unitId})) return false;
        sql::Record fresh(answers.fields());
        const bool found = answers.recordCount() > 0;
        sql::Record& row = found ? *answers.getTopRecord() : fresh;
        row.setInteger("taskId", taskId);
        row.setInteger("unitId", unitId);
        row.setInteger("unitType", unitType);
        row.setInteger("actionType", actionType);
        row.setDouble("paperScore", paperScore);
        row.setDouble("evalScore", evalScore);
        row.setString("evalScoreDetail", evalScoreDetail);
        row.setString("answer", answer);
        row.setString("resultContent", resultContent);
        row.setString("reportContent", reportContent);
        row.setString("evalTime", evalTime);
        row.setBool("isReady", false);
        row.setBool("isUploaded", false);
        row.setBool("isDel", false);
        return found ? answers.updateRecord(&row) : answers.addRecord(&row);
    } catch (const sql::Exception&) {
        return false;
    }
}

bool TavRunner::SendEvaluationScore(int32_t paperId, double paperScore, double evalScore,
                                    const std::string& evalScoreDetail,
                                    const std::string& reportContent) {
    const std::string evalTime = GetCurTimeString();
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    const uint32_t combined = static_cast<uint32_t>(paperId);
    int32_t testId = paperId;
    bool lookUp = true;
    if (combined & 0x80000000u) {
        testId = static_cast<int32_t>(combined & 0x7fffffffu);
    } else if (combined & 0x40000000u) {
        testId = static_cast<int32_t>(combined & ~0x40000000u);
        lookUp = false;
    }
    bool inserted = false;
    try {
        int64_t resolvedPaper = lookUp ? paperId : 0;
        if (lookUp) {
            sql::Table papers(db.handle(), "tav_evaluation", tabledef::tav_evaluation);
            if (papers.open("testId == ?", sql::Values{testId}) && papers.recordCount() > 0)
                resolvedPaper = runnerstore::Integer(papers.getTopRecord(), "paperId");
        }
        sql::Table scores(db.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
        if (!scores.exists()) return false;
        const bool scored = evalScore >= 0;
        sql::Record row(scores.fields());
        row.setInteger("paperId", resolvedPaper);
        row.setDouble("paperScore", paperScore);
        row.setDouble("evalScore", evalScore);
        row.setString("evalScoreDetail", evalScoreDetail);
        row.setString("reportContent", reportContent);
        row.setString("evalTime", evalTime);
        row.setBool("isDel", !scored);
        // A score of a test is reserved for the answer step (UpdateAnswerStr), which submits it
        // with the answers; only a score without a test id is left to the companion at once.
        // A discarded score is never sent.
        row.setBool("isUploaded", !scored || testId != 0);
        row.setInteger("testId", testId);
        inserted = scores.addRecord(&row);
    } catch (const sql::Exception&) {
        return false;
    }
    if (evalScore >= 0) {
        double points = 0.0;
        Integrals().AddIntegral(4, testId, evalScore, points);
    }
    return inserted;
}

bool TavRunner::SendEvaluationScoreEx(int32_t testId, int32_t paperId, double paperScore,
                                      double evalScore, const std::string& evalScoreDetail,
                                      const std::string& reportContent,
                                      const std::string& resultContent, const std::string& answer) {
    const std::string evalTime = GetCurTimeString();
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    int64_t rowId = 0;
    try {
        sql::Table scores(db.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
        if (!scores.exists()) return false;
        const bool scored = evalScore >= 0;
        sql::Record row(scores.fields());
        row.setInteger("paperId", paperId);
        row.setDouble("paperScore", paperScore);
        row.setDouble("evalScore", evalScore);
        row.setString("evalScoreDetail", evalScoreDetail);
        row.setString("reportContent", reportContent);
        row.setString("evalTime", evalTime);
        row.setBool("isDel", !scored);
        row.setBool("isUploaded", !scored);
        row.setInteger("testId", testId);
        row.setString("answer", answer);
        row.setString("resultContent", resultContent);
        row.setString("uuid", GetLoginUuid());
        row.setString("machineId", DeviceCode::GetMachineId());
        row.setString("tavAccessToken", GetTavAccessToken());
        if (scores.addRecord(&row)) rowId = scores.lastInsertId();
    } catch (const sql::Exception&) {
        return false;
    }
    if (evalScore >= 0) {
        double points = 0.0;
        Integrals().AddIntegral(4, testId, evalScore, points);
    }
    ResultServerBackend* server = resultServer_.load();
    if (!server) return false;
    const ResultServerReply reply = server->SendEvaluationScore(
        GetServerBaseUrl(), std::to_string(GetSessionKey()), paperId, paperScore, evalScore,
        evalScoreDetail, resultContent, reportContent, testId);
    if (!reply.replied || !reply.success || rowId == 0) return false;
    try {
        sql::Table scores(db.handle(), "tav_evaluationScore", tabledef::tav_evaluationScore);
        if (!scores.open("_ID == ?", sql::Values{rowId}) || scores.recordCount() == 0) return false;
        sql::Record* row = scores.getTopRecord();
        row->setBool("isUploaded", true);
        const bool updated = scores.updateRecord(row);
        SetHasUploadTestScore(true);
        return updated;
    } catch (const sql::Exception&) {
        return false;
    }
}
