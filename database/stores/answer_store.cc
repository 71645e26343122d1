/*
 * Carries a paper's score through its states in one tav_evaluationScore row: added with or without
 * an answer, given its answer later, then flagged as uploaded or deleted. A row is pending while
 * both answer columns are NULL and isDel is 0; methods that look for a pending row act on it just
 * when it is the sole match. Each method builds its own sql::Table over the shared database, so
 * nothing but the stored rows links one call to the next. Task answers and the paper of a test
 * live in tables of their own.
 */
#include "database/stores/answer_store.h"

#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/stores/exam_score_row.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

using cells::Integer;
using cells::Text;

constexpr char kScores[] = "tav_evaluationScore";
// IS NULL is needed because in SQL a comparison with NULL by == is never true. Filling either
// answer column or setting isDel takes a row out of this state.
constexpr char kPending[] = "answer IS NULL AND resultContent IS NULL AND isDel == 0";
// Newest first; the row id breaks ties between rows of the same second.
constexpr char kNewest[] = " evalTime DESC, _ID DESC ";

sql::Table Scores(sql::Database& db) {
    return sql::Table(db.handle(), kScores, tabledef::tav_evaluationScore);
}

// RecordAnswer writes the same five columns in an UPDATE of its own, so a column added here has to
// be added there too.
void WriteAnswer(sql::Record& row, const HandedInAnswer& a) {
    row.setString("answer", a.answer);
    row.setString("resultContent", a.resultContent);
    row.setString("uuid", a.uuid);
    row.setString("tavAccessToken", a.accessToken);
    row.setString("machineId", a.machineId);
}

}  // namespace

bool AnswerStore::ScoresExist() { return Scores(db_).exists(); }

int64_t AnswerStore::AddScore(const NewScore& s) {
    sql::Table scores = Scores(db_);
    sql::Record row(scores.fields());
    cells::SetScoreColumns(row, s.testId, s.paperId, s.paperScore, s.evalScore, s.detail, s.report,
                           s.evalTime);
    row.setBool("isDel", s.isDel);
    row.setBool("isUploaded", s.isUploaded);
    // Without an answer its columns are not set, which is what lets kPending find the row later,
    // provided isDel is false.
    if (s.answer) WriteAnswer(row, *s.answer);
    return scores.addRecord(&row) ? scores.lastInsertId() : 0;
}

bool AnswerStore::SetUploaded(int64_t id, bool uploaded) {
    sql::Table scores = Scores(db_);
    // The values are bound in the order of the placeholders: the new flag first, then the id for
    // the condition. The check of changes() turns an update that ran but matched no row into
    // false.
    return scores.updateColumns({"isUploaded"}, "_ID == ?", sql::Values{uploaded ? 1 : 0, id}) &&
           scores.changes() > 0;
}

std::optional<ExamScore> AnswerStore::PendingScore(int64_t testId, int64_t paperId) {
    sql::Table scores = Scores(db_);
    // Two rows at most: enough to tell the one pending score from several.
    if (!scores.openFirst(std::string("testId == ? AND paperId == ? AND ") + kPending, kNewest,
                          sql::Values{testId, paperId}, 2) ||
        scores.recordCount() != 1)
        return std::nullopt;
    // Reached with exactly one row, so the order in kNewest does not decide which score is
    // returned.
    return cells::ReadExamScore(*scores.getTopRecord());
}

bool AnswerStore::RecordAnswer(int64_t id, const HandedInAnswer* answer, bool uploaded) {
    sql::Table scores = Scores(db_);
    // A null answer changes the upload mark alone and leaves stored answer columns as they are.
    if (!answer) return SetUploaded(id, uploaded);
    // One statement sets answer and mark together, so no reader sees the row uploaded but still
    // unanswered.
    return scores.updateColumns(
               {"answer", "resultContent", "uuid", "tavAccessToken", "machineId", "isUploaded"},
               "_ID == ?",
               sql::Values{answer->answer, answer->resultContent, answer->uuid, answer->accessToken,
                           answer->machineId, uploaded ? 1 : 0, id}) &&
           scores.changes() > 0;
}

bool AnswerStore::IsAnsweredOnce(int64_t testId, int64_t paperId) {
    sql::Table scores = Scores(db_);
    // The limit of 2 is enough to tell one from several: two answered copies count as 2 and give
    // false.
    return scores.countRecords(
               "testId == ? AND paperId == ? AND isUploaded==1 AND isDel == 0 AND "
               "answer IS NOT NULL AND resultContent IS NOT NULL",
               sql::Values{testId, paperId}, 2) == 1;
}

bool AnswerStore::AnswerActivityPaper(int64_t testId, int64_t paperId, const std::string& answer,
                                      const std::string& resultContent) {
    sql::Table scores = Scores(db_);
    if (!scores.openFirst(std::string("testId == ? AND paperId == 0 AND ") + kPending, kNewest,
                          sql::Values{testId}, 2) ||
        scores.recordCount() != 1)
        return false;
    sql::Record* row = scores.getTopRecord();
    // Moves the row from paper 0 to the real paper. With the answer filled in as well, a second
    // call no longer finds this row.
    row->setInteger("paperId", paperId);
    row->setBool("isUploaded", false);
    row->setString("answer", answer);
    row->setString("resultContent", resultContent);
    return scores.updateRecord(row);
}

std::optional<std::string> AnswerStore::TakePendingReport(int64_t testId) {
    sql::Table scores = Scores(db_);
    if (!scores.openFirst(std::string("testId == ? AND paperId == 0 AND ") + kPending, kNewest,
                          sql::Values{testId}, 2) ||
        scores.recordCount() != 1)
        return std::nullopt;
    sql::Record* row = scores.getTopRecord();
    // The text is copied out before the row is changed and written back.
    std::string report = Text(*row, "reportContent");
    row->setBool("isDel", true);
    // A report whose score stays pending would be taken again: it is given only once marked.
    if (!scores.updateRecord(row))
        throw StoreError(std::string("update ") + kScores + ": " + scores.errorMessage());
    return report;
}

bool AnswerStore::SaveTaskAnswer(const TaskAnswer& a) {
    sql::Table answers(db_.handle(), "tav_taskAnswerInfo", tabledef::tav_taskAnswerInfo);
    // The insert flag is ignored: a new row and an existing one get the same full set of columns.
    // A repeated answer for a unit therefore overwrites the old one and starts again with its
    // three flags cleared.
    return cells::WriteRow(answers, "taskId == ? AND unitId == ?", sql::Values{a.taskId, a.unitId},
                           [&](sql::Record& row, bool) {
                               row.setInteger("taskId", a.taskId);
                               row.setInteger("unitId", a.unitId);
                               row.setInteger("unitType", a.unitType);
                               row.setInteger("actionType", a.actionType);
                               row.setDouble("paperScore", a.paperScore);
                               row.setDouble("evalScore", a.evalScore);
                               row.setString("evalScoreDetail", a.detail);
                               row.setString("answer", a.answer);
                               row.setString("resultContent", a.resultContent);
                               row.setString("reportContent", a.report);
                               row.setString("evalTime", a.evalTime);
                               row.setBool("isReady", false);
                               row.setBool("isUploaded", false);
                               row.setBool("isDel", false);
                           });
}

std::optional<int64_t> AnswerStore::PaperOfTest(int64_t testId) {
    sql::Table papers(db_.handle(), "tav_evaluation", tabledef::tav_evaluation);
    // The condition does not look at isDel, so a test marked deleted still gives its paper.
    if (!papers.openFirst("testId == ?", "", sql::Values{testId}) || papers.recordCount() == 0)
        return std::nullopt;
    return Integer(*papers.getTopRecord(), "paperId");
}

}  // namespace tavstore
