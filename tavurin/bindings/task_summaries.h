#pragma once
// The homework-task side of the result road, shared by "JsExt.ResultSubmit" and the result-list
// sync: reading a task's row and unit list, building a task's summaries into tav_resultlist,
// and posting a task's waiting summaries to the server with the marks that follow.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"

class TavRunner;

namespace tavresults {

struct TaskUnit {
    int64_t unitId = 0;
    int unitType = 0;
    int actionType = 0;
};

struct TaskInfo {
    int64_t taskId = 0;
    int taskType = 0;
    std::vector<TaskUnit> units;  // unitList; not an array: no units; a missing member: 0
};

// The task's row, or nothing when the task is not stored. Throws tavstore::StoreError.
std::optional<TaskInfo> LoadTask(sql::Database& db, int64_t taskId);

// Writes the summary rows the task's type calls for from its stored results (one
// transaction), stamped with the runner's local time. False when the type is not 1 to 4 or a type-2
// task has no result. Throws tavstore::StoreError.
bool BuildTaskSummaries(TavRunner& runner, sql::Database& db, const TaskInfo& task, int64_t userId);

// The task's rows that go to the server: local, ready, not yet accepted, of the kinds the
// type sends (summaries and prepared results; never the unit results they carry).
std::vector<int64_t> RowsToSubmit(sql::Database& db, const TaskInfo& task);

enum class SubmitOutcome { kAccepted, kRefused, kNoReply, kNothingToSend };

// Posts the rows in one request. Accepted: the rows and every older row of the task (whose
// content the summaries carry) become uploaded and no longer local; refused or not answered:
// the rows are marked refused (isUploaded -1, state 8888) so the next sync sends them again.
// `taskType` above 0 is the task type sent with every row (the hand-in knows its task); 0 sends
// the type of each row's kind (TaskTypeOfKind). The request's time stamp comes from `runner`.
// Throws tavstore::StoreError.
SubmitOutcome SubmitRows(TavRunner& runner, sql::Database& db, int64_t taskId,
                         const std::vector<int64_t>& rowIds, const std::string& serverBaseUrl,
                         int taskType = 0);

// The task type sent for a summary kind: 21, 22 give 2; 31 gives 3; 41, 42 give 4; else 1.
int TaskTypeOfKind(int kind);

}  // namespace tavresults
