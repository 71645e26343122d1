#pragma once
// tavstore::AnswerStore, the scores and answers of exam, activity and task papers in the
// per-user database: the paper scores on their way to the server (tav_evaluationScore, shared
// with the companion, which uploads the rows the client left unsent), the answers of task
// papers (tav_taskAnswerInfo) and the paper of a test (tav_evaluation). Every value is bound,
// never written into a text.
//
// Threading: used by the thread that made it; the database's own lock serialises statements.
#include <cstdint>
#include <optional>
#include <string>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"
#include "database/stores/sync_store.h"

namespace tavstore {

// Who handed an answer in and what it is; texts in UTF-8.
struct HandedInAnswer {
    std::string answer, resultContent;
    std::string uuid, accessToken, machineId;  // uuid, tavAccessToken, machineId
};

// A score to add; texts in UTF-8.
struct NewScore {
    int64_t paperId = 0;
    double paperScore = 0, evalScore = 0;
    std::string detail, report, evalTime;  // evalScoreDetail, reportContent
    bool isDel = false;
    bool isUploaded = false;
    int64_t testId = 0;
    std::optional<HandedInAnswer> answer;  // its columns null when unset
};

// The answer of one unit of a task; texts in UTF-8.
struct TaskAnswer {
    int64_t taskId = 0, unitId = 0;
    int unitType = 0, actionType = 0;
    double paperScore = 0, evalScore = 0;
    std::string detail, answer, resultContent, report, evalTime;
};

class AnswerStore {
  public:
    explicit AnswerStore(sql::Database& db) : db_(db) {}

    // Each call throws StoreError when the database is closed.
    // ---- Scores (tav_evaluationScore) ----
    bool ScoresExist();
    // Adds the score; returns its _ID, 0 when the write was refused.
    int64_t AddScore(const NewScore& score);
    // Marks the row with this _ID uploaded or handed to the companion; false when no row has
    // it or the write was refused.
    bool SetUploaded(int64_t id, bool uploaded);
    // The one score of the paper that waits for its answers (no answer yet, not deleted); none
    // when there is none, when there are several (which of them the answers belong to cannot be
    // told) or when the scores cannot be read.
    std::optional<ExamScore> PendingScore(int64_t testId, int64_t paperId);
    // The row gets the answer (when given) and the upload mark.
    bool RecordAnswer(int64_t id, const HandedInAnswer* answer, bool uploaded);
    // Whether exactly one uploaded, not deleted score of the paper holds its answers.
    bool IsAnsweredOnce(int64_t testId, int64_t paperId);
    // The one unanswered score of an activity's test (paper 0) gets the paper, the answer and
    // the mark that leaves it to the companion; false when there is none, when there are
    // several or when the write was refused.
    bool AnswerActivityPaper(int64_t testId, int64_t paperId, const std::string& answer,
                             const std::string& resultContent);
    // The one unanswered score of a test (paper 0) is deleted and its report returned; none
    // when there is none, when there are several or when the scores cannot be read. Throws
    // StoreError when the score is not marked deleted: the report then stays pending, neither
    // lost nor taken twice.
    std::optional<std::string> TakePendingReport(int64_t testId);

    // ---- Task answers (tav_taskAnswerInfo) ----
    // Writes the answer into the first row of the task's unit, or adds one; not ready, not
    // uploaded, not deleted. False when the row cannot be read or the write was refused.
    bool SaveTaskAnswer(const TaskAnswer& answer);

    // ---- Papers (tav_evaluation) ----
    // The paper of the test's first row; none when there is none or it cannot be read.
    std::optional<int64_t> PaperOfTest(int64_t testId);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
