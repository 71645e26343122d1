#include "database/stores/task_store.h"

#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

constexpr char kTable[] = "tav_tasklist";

std::string TextOf(const sql::Record& r, const char* column) {
    const sql::Value* v = r.getValue(column);
    return v && !v->isNull() ? v->asString() : std::string();
}
int64_t IntOf(const sql::Record& r, const char* column) {
    const sql::Value* v = r.getValue(column);
    return v && !v->isNull() ? v->asInteger() : 0;
}

TaskRow ReadRow(const sql::Record& r) {
    TaskRow t;
    t.id = IntOf(r, "_ID");
    t.taskId = IntOf(r, "taskId");
    t.ftime = TextOf(r, "ftime");
    t.etime = TextOf(r, "etime");
    t.remark = TextOf(r, "remark");
    t.sendDat = TextOf(r, "sendDat");
    t.unitList = TextOf(r, "unitList");
    const sql::Value* submit = r.getValue("isSubmit");
    t.isSubmit = submit && submit->asBool();
    t.taskType = IntOf(r, "taskType");
    t.taskScore = TextOf(r, "taskScore");
    t.resultRemark = TextOf(r, "resultRemark");
    t.resultTime = TextOf(r, "resultTime");
    const sql::Value* allow = r.getValue("allowShowScore");
    t.allowShowScore = allow && allow->asBool();
    return t;
}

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
                            const sql::Values& values) {
    sql::Table table(db.handle(), kTable, tabledef::tav_tasklist);
    if (!table.open(where, order, values))
        throw StoreError(std::string("select from ") + kTable + ": " + table.errorMessage());
    std::vector<TaskRow> rows;
    rows.reserve(static_cast<size_t>(table.recordCount()));
    for (int i = 0; i < table.recordCount(); ++i) rows.push_back(ReadRow(*table.getRecord(i)));
    return rows;
}

}  // namespace

bool TaskStore::Exists() {
    sql::Table table(db_.handle(), kTable, tabledef::tav_tasklist);
    return table.exists();
}

std::optional<TaskRow> TaskStore::Find(int64_t taskId) {
    std::vector<TaskRow> rows = Select(db_, "taskId = ?", "_ID", sql::Values{taskId});
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::vector<TaskRow> TaskStore::NewestFirst(bool unsubmittedOnly) {
    return Select(db_, unsubmittedOnly ? "isSubmit = 0" : "", "taskId DESC", {});
}

std::vector<TaskRow> TaskStore::LatestStartFirst() { return Select(db_, "", "ftime DESC", {}); }

bool TaskStore::Store(const TaskRow& task) {
    sql::Table table(db_.handle(), kTable, tabledef::tav_tasklist);
    if (!table.open("taskId = ?", "_ID", sql::Values{task.taskId}))
        throw StoreError(std::string("select from ") + kTable + ": " + table.errorMessage());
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
    return table.updateColumns({"isSubmit"}, "_ID = ?", sql::Values{1, id}) && table.changes() > 0;
}

}  // namespace tavstore
