#pragma once
// What the files of binding_syncresultlist share: the state of one sync and the local result
// pass.
#include <cstdint>
#include <set>
#include <string>

#include "database/stores/result_store.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_syncresultlist::internal {

struct SyncContext {
    TavRunner& runner;
    sql::Database& db;
    tavstore::ResultStore& results;
    int64_t userId;
    std::string base;
};

// Rows are grouped by task: no state of one task's folding reaches another task's rows or the
// results outside any task. Returns the tasks whose summaries wait for the server.
std::set<int64_t> RunLocalResultPass(SyncContext& c);

}  // namespace binding_syncresultlist::internal
