#pragma once
// tavstore::TaskStore, the pupil's homework tasks (tav_tasklist in the per-user database) as
// the task lists of the server bring them. Every value is bound, never written into a text.
//
// Threading: used by the thread that made it; the database's own lock serialises statements
// (a StoreTransaction keeps several writes together).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"

namespace tavstore {

// One task; texts in UTF-8 as stored, null ones read as "".
struct TaskRow {
    int64_t id = 0;  // _ID; not written by Store
    int64_t taskId = 0;
    std::string ftime, etime, remark, sendDat, unitList;
    bool isSubmit = false;
    int64_t taskType = 0;
    std::string taskScore, resultRemark, resultTime;
    bool allowShowScore = false;
};

class TaskStore {
  public:
    explicit TaskStore(sql::Database& db) : db_(db) {}

    // Whether the table exists in the file.
    bool Exists();

    // ---- Reads (throw StoreError when the statement fails) ----
    // The first row of the task; none when the task is not stored.
    std::optional<TaskRow> Find(int64_t taskId);
    // Every task, the newest task id first; with `unsubmittedOnly` only those not handed in.
    std::vector<TaskRow> NewestFirst(bool unsubmittedOnly);
    // Every task, the latest start time first.
    std::vector<TaskRow> LatestStartFirst();
    // The teacher's remark on the task (content of its first tav_taskremark row, "" when
    // null); none when the table or the row is missing.
    std::optional<std::string> Remark(int64_t taskId);

    // ---- Writes ----
    // Writes the task: the first row of its task id gets every column but taskId, otherwise a
    // row is inserted. False when the statement was refused; throws StoreError when the
    // lookup fails.
    bool Store(const TaskRow& task);
    // Marks the row with this _ID handed in; false when the write was refused.
    bool MarkSubmitted(int64_t id);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
