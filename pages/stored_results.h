#pragma once
// The pages' reads of the pupil's stored tasks and results, through the task and result
// stores. Each gives none (or nothing) when the database is not open, the table is missing or
// the read fails: a page shows what it has. Texts as stored (UTF-8). The page's thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/result_store.h"
#include "database/stores/task_store.h"

namespace tavpages {

std::optional<tavstore::TaskRow> StoredTask(sql::Database& db, int64_t taskId);

// Whether the database is open and holds the result table.
bool HasStoredResults(sql::Database& db);
// The rows the lookup names, in table order, and the first of them.
std::vector<tavstore::ResultRow> StoredResults(sql::Database& db,
                                               const tavstore::ResultMatch& match);
std::optional<tavstore::ResultRow> FirstStoredResult(sql::Database& db,
                                                     const tavstore::ResultMatch& match);

// The lookup of an activity's result: stored under the stage negated, the activity as its unit,
// the resource group as its kind and the resource as its action type.
inline tavstore::ResultMatch ActivityResult(int64_t stageId, int64_t activityId, int64_t groupId,
                                            int64_t resId) {
    return {.objId = -stageId, .unitId = activityId, .type = groupId, .actionType = resId};
}

}  // namespace tavpages
