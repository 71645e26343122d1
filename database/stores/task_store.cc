/*
 * Keeps the task list in one table, looked up by the task id of the server while _ID stays the
 * local row key. The list reads and Find share Select, which loads the matching records and copies
 * them into TaskRow values that outlive the table object. Store looks the task up first and then
 * updates or inserts, using WriteRow for both, whereas MarkSubmitted touches a single column and
 * takes the _ID, not the task id.
 */
#include "database/stores/task_store.h"

#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

constexpr char kTable[] = "tav_tasklist";

using cells::Flag;
using cells::Integer;
using cells::Text;

TaskRow ReadRow(const sql::Record& r) {
    TaskRow t;
    t.id = Integer(r, "_ID");
    t.taskId = Integer(r, "taskId");
    t.ftime = Text(r, "ftime");
    t.etime = Text(r, "etime");
    t.remark = Text(r, "remark");
    t.sendDat = Text(r, "sendDat");
    t.unitList = Text(r, "unitList");
    t.isSubmit = Flag(r, "isSubmit");
    t.taskType = Integer(r, "taskType");
    t.taskScore = Text(r, "taskScore");
    t.resultRemark = Text(r, "resultRemark");
    t.resultTime = Text(r, "resultTime");
    t.allowShowScore = Flag(r, "allowShowScore");
    return t;
}

// Leaves out _ID and taskId on purpose: an updated row keeps both, and for a new row Store sets
// taskId itself. A column added to TaskRow has to be added here and in ReadRow, or it is lost
// between a write and the next read.
void WriteRow(sql::Record& row, const TaskRow& t) {
    row.setString("ftime", t.ftime);
    row.setString("etime", t.etime);
    row.setString("remark", t.remark);
    row.setString("sendDat", t.sendDat);
    row.setString("unitList", t.unitList);
    row.setString("taskScore", t.taskScore);
    row.setString("resultRemark", t.resultRemark);
    row.setString("resultTime", t.resultTime);
    row.setBool("allowShowScore", t.allowShowScore);
    row.setBool("isSubmit", t.isSubmit);
    row.setInteger("taskType", t.taskType);
}

std::vector<TaskRow> Select(sql::Database& db, const std::string& where, const std::string& order,
                            const sql::Values& values, int limit = cells::kEveryRow) {
    sql::Table table(db.handle(), kTable, tabledef::tav_tasklist);
    // The default limit, kEveryRow, selects the unlimited open; any other value, such as the 1
    // passed by Find, goes to openFirst.
    const bool read = limit == cells::kEveryRow ? table.open(where, order, values)
                                                : table.openFirst(where, order, values, limit);
    if (!read) throw StoreError(std::string("select from ") + kTable + ": " + table.errorMessage());
    std::vector<TaskRow> rows;
    rows.reserve(static_cast<size_t>(table.recordCount()));
    for (int i = 0; i < table.recordCount(); ++i) rows.push_back(ReadRow(*table.getRecord(i)));
    return rows;
}

}  // namespace

bool TaskStore::Exists() { return cells::TableExists(db_, kTable, tabledef::tav_tasklist); }

std::optional<TaskRow> TaskStore::Find(int64_t taskId) {
    std::vector<TaskRow> rows = Select(db_, "taskId = ?", "_ID", sql::Values{taskId}, 1);
    if (rows.empty()) return std::nullopt;
    // front() is an lvalue, so the move spares a copy of the strings in a vector that is about to
    // be destroyed.
    return std::move(rows.front());
}

std::vector<TaskRow> TaskStore::NewestFirst(bool unsubmittedOnly) {
    return Select(db_, unsubmittedOnly ? "isSubmit = 0" : "", "taskId DESC", {});
}

// ftime is handled as a string, so this is the order of the stored values. It follows time only if
// they are written in a form that sorts that way, such as year first with fixed widths.
std::vector<TaskRow> TaskStore::LatestStartFirst() { return Select(db_, "", "ftime DESC", {}); }

std::optional<std::string> TaskStore::Remark(int64_t taskId) {
    sql::Table remarks(db_.handle(), "tav_taskremark", tabledef::tav_taskremark);
    // A missing remark table is an ordinary "no remark", so it is ruled out before the read, whose
    // failure throws.
    if (!remarks.exists()) return std::nullopt;
    if (!remarks.openFirst("taskId == ?", "_ID", sql::Values{taskId}))
        throw StoreError("select from tav_taskremark: " + remarks.errorMessage());
    if (remarks.recordCount() == 0) return std::nullopt;
    return Text(*remarks.getTopRecord(), "content");
}

bool TaskStore::Store(const TaskRow& task) {
    sql::Table table(db_.handle(), kTable, tabledef::tav_tasklist);
    if (!table.openFirst("taskId = ?", "_ID", sql::Values{task.taskId}))
        throw StoreError(std::string("select from ") + kTable + ": " + table.errorMessage());
    // Takes the lowest _ID of the task id, the same row Find returns, so a stored task is what
    // Find reads back even if the task id occurs twice.
    if (table.recordCount() > 0) {
        sql::Record* row = table.getRecord(0);
        WriteRow(*row, task);
        return table.updateRecord(row);
    }
    sql::Record row(table.fields());
    row.setInteger("taskId", task.taskId);
    WriteRow(row, task);
    return table.addRecord(&row);
}

bool TaskStore::MarkSubmitted(int64_t id) {
    sql::Table table(db_.handle(), kTable, tabledef::tav_tasklist);
    // The values bind in order: 1 to isSubmit, then id to the condition. The change count is asked
    // only after a successful update, and an id that matches no row gives false as well.
    return table.updateColumns({"isSubmit"}, "_ID = ?", sql::Values{1, id}) && table.changes() > 0;
}

}  // namespace tavstore
