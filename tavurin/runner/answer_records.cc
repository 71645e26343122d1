// AnswerRecords: score rows and answers of papers, and the submission of an answered score.
#include "tavurin/runner/answer_records.h"

#include <cmath>
#include <utility>

#include "common/device_code.h"
#include "common/log_helper.h"
#include "database/stores/answer_store.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/runner_settings.h"

namespace {

// A score below zero, or one that is no number at all (NaN), is a discarded evaluation: stored
// as deleted (with -1 for one that is no finite number), never sent by the companion and worth
// no points.
bool Scored(double evalScore) { return evalScore >= 0; }

tavstore::NewScore ScoreOf(int64_t paperId, double paperScore, double evalScore,
                           const std::string& detail, const std::string& report,
                           const std::string& evalTime) {
    tavstore::NewScore score;
    score.paperId = paperId;
    score.paperScore = paperScore;
    // A discarded score that is no finite number keeps the mark of a discarded one: a number
    // that is not finite is never stored.
    score.evalScore = Scored(evalScore) || std::isfinite(evalScore) ? evalScore : -1.0;
    score.detail = detail;
    score.report = report;
    score.evalTime = evalTime;
    return score;
}

}  // namespace

AnswerRecords::AnswerRecords(HttpClientHost& host, IntegralManager& points,
                             RunnerSettings& settings,
                             const std::atomic<ResultServerBackend*>& server,
                             std::function<int64_t()> sessionKey)
    : host_(host),
      points_(points),
      settings_(settings),
      server_(server),
      sessionKey_(std::move(sessionKey)) {}

bool AnswerRecords::Submit(int32_t paperId, double paperScore, double evalScore,
                           const std::string& detail, const std::string& resultContent,
                           const std::string& report, int32_t testId) {
    ResultServerBackend* server = server_.load();
    if (!server) return false;
    const ResultServerReply reply = server->SendEvaluationScore(
        host_.GetServerBaseUrl(), std::to_string(sessionKey_()), paperId, paperScore, evalScore,
        detail, resultContent, report, testId);
    return reply.replied && reply.success;
}

void AnswerRecords::AwardExamPoints(int32_t testId, double evalScore) {
    if (!Scored(evalScore)) return;
    double points = 0.0;
    points_.AddIntegral(4, testId, evalScore, points);
}

bool AnswerRecords::UpdateAnswerStr(int32_t testId, int32_t paperId, const std::string& answer,
                                    const std::string& resultContent) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        tavstore::AnswerStore scores(db);
        // Only the one pending row of the paper is answered: of several, which the answers
        // belong to cannot be told, and the paper then counts as handed in only when one
        // answered row of it is uploaded already.
        if (const std::optional<tavstore::ExamScore> row = scores.PendingScore(testId, paperId)) {
            // The row is handed back to the uploaders (isUploaded 0) before the score goes out,
            // with the answers when there are any, whatever becomes of the submission: not
            // accepted, the client's result sync or the companion sends it later. A row left
            // reserved (isUploaded 1) would be read by neither, and the score would never reach
            // the server unless the page called again.
            if (!answer.empty()) {
                const tavstore::HandedInAnswer handedIn{answer, resultContent, host_.GetLoginUuid(),
                                                        host_.GetTavAccessToken(),
                                                        DeviceCode::GetMachineId()};
                scores.RecordAnswer(row->id, &handedIn, false);
            } else {
                scores.SetUploaded(row->id, false);
            }
            if (!Submit(paperId, row->paperScore, row->evalScore, row->detail, resultContent,
                        row->report, testId))
                return false;
            CLogHelper::Instance().Write(__FILE__, __func__, __LINE__,
                                         "record->setBool(isUploaded, true);      //上传成功标识");
            scores.SetUploaded(row->id, true);
            settings_.Set(RunnerSettings::Flag::kHasUploadTestScore, true);
            return true;
        }
        return scores.IsAnsweredOnce(testId, paperId);
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the answers of the paper are not stored: %s", e.message().c_str());
        return false;
    }
}

bool AnswerRecords::UpdateAnswerStrByActivity(int32_t testId, int32_t paperId,
                                              const std::string& answer,
                                              const std::string& resultContent) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        return tavstore::AnswerStore(db).AnswerActivityPaper(testId, paperId, answer,
                                                             resultContent);
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the answers of the paper are not stored: %s", e.message().c_str());
        return false;
    }
}

bool AnswerRecords::UpdateAnswerStrByTask(int32_t taskId, int32_t unitId, int32_t unitType,
                                          int32_t actionType, double paperScore, double evalScore,
                                          const std::string& evalScoreDetail,
                                          const std::string& answer,
                                          const std::string& resultContent, bool isReportEmpty) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    std::string report;
    try {
        if (!isReportEmpty)
            report = tavstore::AnswerStore(db).TakePendingReport(unitId).value_or("");
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the answers of the task are not stored: %s", e.message().c_str());
        return false;
    }
    return WriteTaskAnswer(taskId, unitId, unitType, actionType, paperScore, evalScore,
                           evalScoreDetail, answer, resultContent, report,
                           host_.GetCurTimeString());
}

bool AnswerRecords::AddTaskAnswerStr(int32_t taskId, int32_t unitId, int32_t unitType,
                                     int32_t actionType, double paperScore, double evalScore,
                                     const std::string& answer) {
    const std::string evalTime = host_.GetCurTimeString();
    return WriteTaskAnswer(taskId, unitId, unitType, actionType, paperScore, evalScore, "", answer,
                           "", "", evalTime);
}

bool AnswerRecords::WriteTaskAnswer(int32_t taskId, int32_t unitId, int32_t unitType,
                                    int32_t actionType, double paperScore, double evalScore,
                                    const std::string& evalScoreDetail, const std::string& answer,
                                    const std::string& resultContent,
                                    const std::string& reportContent, const std::string& evalTime) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        return tavstore::AnswerStore(db).SaveTaskAnswer(
            tavstore::TaskAnswer{taskId, unitId, unitType, actionType, paperScore, evalScore,
                                 evalScoreDetail, answer, resultContent, reportContent, evalTime});
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the answers of the task are not stored: %s", e.message().c_str());
        return false;
    }
}

bool AnswerRecords::SendEvaluationScore(int32_t paperId, double paperScore, double evalScore,
                                        const std::string& evalScoreDetail,
                                        const std::string& reportContent) {
    const std::string evalTime = host_.GetCurTimeString();
    sql::Database& db = host_.OpenUserDatabase();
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
        tavstore::AnswerStore scores(db);
        int64_t resolvedPaper = lookUp ? paperId : 0;
        if (lookUp) resolvedPaper = scores.PaperOfTest(testId).value_or(resolvedPaper);
        if (!scores.ScoresExist()) return false;
        tavstore::NewScore row =
            ScoreOf(resolvedPaper, paperScore, evalScore, evalScoreDetail, reportContent, evalTime);
        const bool scored = Scored(evalScore);
        row.isDel = !scored;
        // A score of a test is reserved for the answer step (UpdateAnswerStr), which submits it
        // with the answers; only a score without a test id is left to the companion at once.
        // A discarded score is never sent.
        row.isUploaded = !scored || testId != 0;
        row.testId = testId;
        inserted = scores.AddScore(row) != 0;
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the score is not stored: %s", e.message().c_str());
        return false;
    }
    AwardExamPoints(testId, evalScore);
    return inserted;
}

bool AnswerRecords::SendEvaluationScoreEx(int32_t testId, int32_t paperId, double paperScore,
                                          double evalScore, const std::string& evalScoreDetail,
                                          const std::string& reportContent,
                                          const std::string& resultContent,
                                          const std::string& answer) {
    const std::string evalTime = host_.GetCurTimeString();
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    int64_t rowId = 0;
    try {
        tavstore::AnswerStore scores(db);
        if (!scores.ScoresExist()) return false;
        tavstore::NewScore row =
            ScoreOf(paperId, paperScore, evalScore, evalScoreDetail, reportContent, evalTime);
        row.isDel = !Scored(evalScore);
        row.isUploaded = !Scored(evalScore);
        row.testId = testId;
        row.answer =
            tavstore::HandedInAnswer{answer, resultContent, host_.GetLoginUuid(),
                                     host_.GetTavAccessToken(), DeviceCode::GetMachineId()};
        rowId = scores.AddScore(row);
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the score is not stored: %s", e.message().c_str());
        return false;
    }
    AwardExamPoints(testId, evalScore);
    if (!Submit(paperId, paperScore, evalScore, evalScoreDetail, resultContent, reportContent,
                testId))
        return false;
    // The server has the score, whether or not its row could be stored or marked.
    settings_.Set(RunnerSettings::Flag::kHasUploadTestScore, true);
    if (rowId == 0) return false;
    try {
        return tavstore::AnswerStore(db).SetUploaded(rowId, true);
    } catch (const tavstore::StoreError& e) {
        // The server has the score; only its mark is missing, so the row may go once more.
        TAV_LOG_ONCE("%s", e.message().c_str());
        return false;
    }
}
