#include "database/stores/result_store.h"

#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

constexpr char kTable[] = "tav_resultlist";

using cells::Cell;
using cells::Integer;
using cells::Real;
using cells::Text;

ResultRow ReadRow(const sql::Record& r) {
    ResultRow row;
    row.id = Integer(r, "_ID");
    row.resultUuid = Text(r, "resultUuid");
    row.objId = Integer(r, "objId");
    row.unitId = Integer(r, "unitId");
    row.type = static_cast<int>(Integer(r, "type"));
    row.actionType = static_cast<int>(Integer(r, "actionType"));
    row.fraction = Real(r, "fraction");
    row.taskTime = Text(r, "taskTime");
    row.isLocalOnly = Integer(r, "isLocalOnly") != 0;
    row.isReady = Integer(r, "isReady") != 0;
    row.sendData = Text(r, "sendData");
    row.hasSendData = Cell(r, "sendData") != nullptr;
    row.state = static_cast<int>(Integer(r, "state"));
    row.fileNo = static_cast<int>(Integer(r, "fileNo"));
    row.isUploaded = static_cast<int>(Integer(r, "isUploaded"));
    row.hasIsUploaded = Cell(r, "isUploaded") != nullptr;
    row.isUploadedWav = static_cast<int>(Integer(r, "isUploadedWav"));
    row.serviceUrl = Text(r, "serviceUrl");
    row.submitEvalMode = static_cast<int>(Integer(r, "submitEvalMode"));
    row.paramData = Text(r, "paramData");
    row.totalScore = Real(r, "totalScore");
    row.partScore = Text(r, "PartScore");
    return row;
}

// The rows of "select * from tav_resultlist[ where W][ order by O][ limit N]".
std::vector<ResultRow> Select(sql::Database& db, const std::string& where,
                              const sql::Values& values, const std::string& order,
                              int limit = cells::kEveryRow) {
    std::string text = std::string("select * from ") + kTable;
    if (!where.empty()) text += " where " + where;
    if (!order.empty()) text += " order by " + order;
    if (limit != cells::kEveryRow) text += " limit " + std::to_string(limit);
    return cells::Query<ResultRow>(db, kTable, tabledef::tav_resultlist, text, values, ReadRow);
}

using cells::Run;

// The condition of a lookup, its values appended to `values`.
std::string Condition(const ResultMatch& match, sql::Values& values) {
    std::string where;
    auto add = [&](const char* column, sql::Param value) {
        if (!where.empty()) where += " AND ";
        where += std::string(column) + " == ?";
        values.push_back(std::move(value));
    };
    if (match.resultUuid) add("resultUuid", *match.resultUuid);
    if (match.objId) add("objId", *match.objId);
    if (match.unitId) add("unitId", *match.unitId);
    if (match.type) add("type", *match.type);
    if (match.actionType) add("actionType", *match.actionType);
    return where;
}

void WriteSaved(sql::Record& row, const SavedResult& c) {
    row.setInteger("objId", c.objId);
    if (c.unitIdText)
        row.setString("unitId", *c.unitIdText);
    else
        row.setInteger("unitId", c.unitId);
    row.setInteger("type", c.type);
    row.setInteger("actionType", c.actionType);
    row.setString("taskTime", c.taskTime);
    row.setDouble("fraction", c.fraction);
    row.setBool("isLocalOnly", c.isLocalOnly);
    row.setBool("isReady", c.isReady);
    row.setInteger("state", c.state);
    row.setInteger("fileNo", c.fileNo);
    row.setInteger("isUploaded", c.isUploaded);
    row.setInteger("isUploadedWav", c.isUploadedWav);
    if (c.sendData) row.setString("sendData", *c.sendData);
    if (c.serviceUrl) row.setString("serviceUrl", *c.serviceUrl);
}

}  // namespace

bool ResultStore::Exists() { return cells::TableExists(db_, kTable, tabledef::tav_resultlist); }

std::vector<ResultRow> ResultStore::Find(const ResultMatch& match) {
    sql::Values values;
    const std::string where = Condition(match, values);
    return Select(db_, where, values, "_ID");
}

std::optional<ResultRow> ResultStore::FindFirst(const ResultMatch& match) {
    sql::Values values;
    const std::string where = Condition(match, values);
    std::vector<ResultRow> rows = Select(db_, where, values, "_ID", 1);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::optional<ResultRow> ResultStore::LatestOfUnit(int64_t objId, int64_t unitId, int64_t type) {
    // Of rows of the same time the first stored: the order a full sort gives them.
    std::vector<ResultRow> rows = Select(db_, "objId = ? AND type = ? AND unitId = ?",
                                         sql::Values{objId, type, unitId}, "taskTime DESC, _ID", 1);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::optional<ResultRow> ResultStore::ById(int64_t id) {
    std::vector<ResultRow> rows = Select(db_, "_ID = ?", sql::Values{id}, "_ID", 1);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::vector<ResultRow> ResultStore::WaitingForSync() {
    return Select(db_, "isLocalOnly = 1 and isReady = 1", {}, "_ID");
}

std::vector<ResultRow> ResultStore::UnitResultsOfTask(int64_t taskId) {
    return Select(db_, "objId = ? and state not in (7777, 8888)", sql::Values{taskId}, "_ID");
}

std::vector<ResultRow> ResultStore::UnsentOfKinds(int64_t taskId, const std::vector<int>& kinds) {
    if (kinds.empty()) return {};
    sql::Values values{taskId};
    for (int kind : kinds) values.push_back(kind);
    return Select(
        db_,
        "objId = ? and isLocalOnly = 1 and isReady = 1 and isUploaded != 1 and type in (" +
            cells::Placeholders(kinds.size()) + ")",
        values, "_ID");
}

std::vector<ResultRow> ResultStore::TakenUp(int64_t taskId) {
    return Select(db_, "isReady = 1 and objId = ? and fileNo = 6666", sql::Values{taskId}, "_ID");
}

std::vector<ResultRow> ResultStore::TakenUpToSend(int64_t taskId) {
    return Select(db_,
                  "isLocalOnly = 1 and isReady = 1 and objId = ? and fileNo = 6666 and isUploaded "
                  "!= 1 and type not in (0, 1)",
                  sql::Values{taskId}, "_ID");
}

std::vector<ResultRow> ResultStore::WithRecordingsToUpload() {
    return Select(db_,
                  "(objId <> 0  OR type in (91, 92, 93))  AND isReady == 1 AND isLocalOnly == 0 "
                  "AND type not in(42,41,31,12,13,14,21,22,11)",
                  {}, "");
}

std::vector<ResultRow> ResultStore::WaitingForUpload() {
    return Select(
        db_, "(objId <> 0  OR type in (91, 92, 93)) AND isLocalOnly == 1 AND isReady == 1", {}, "");
}

std::vector<ResultRow> ResultStore::ScoredOutsideTasksOn(const std::string& day) {
    return Select(db_, "objId == 0 AND fraction > 0 AND taskTime LIKE ?", sql::Values{day + "%"},
                  "_ID");
}

int64_t ResultStore::Add(const NewResult& row) {
    sql::RecordSet set(db_.handle());
    if (!set.query(
            "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
            "fraction, taskTime, isLocalOnly, isReady, sendData, state, fileNo, "
            "isUploaded, isUploadedWav, serviceUrl) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?)",
            sql::Values{row.resultUuid, row.objId, row.unitId, row.type, row.actionType,
                        row.fraction, row.taskTime, row.isLocalOnly ? 1 : 0, row.isReady ? 1 : 0,
                        row.sendData, row.state, row.fileNo, row.isUploaded, row.isUploadedWav,
                        row.serviceUrl ? sql::Param(*row.serviceUrl) : sql::Param()}))
        throw StoreError(std::string("insert into ") + kTable + ": " + set.errorMessage());
    return set.lastInsertRowId();
}

bool ResultStore::Change(int64_t id, const ResultChange& change) {
    std::vector<std::string> columns;
    sql::Values values;
    auto set = [&](const char* column, sql::Param value) {
        columns.emplace_back(column);
        values.push_back(std::move(value));
    };
    if (change.isLocalOnly) set("isLocalOnly", *change.isLocalOnly ? 1 : 0);
    if (change.isReady) set("isReady", *change.isReady ? 1 : 0);
    if (change.isUploaded) set("isUploaded", *change.isUploaded);
    if (change.isUploadedWav) set("isUploadedWav", *change.isUploadedWav);
    if (change.state) set("state", *change.state);
    if (change.fileNo) set("fileNo", *change.fileNo);
    if (change.sendData) set("sendData", *change.sendData);
    if (change.serviceUrl) set("serviceUrl", *change.serviceUrl);
    if (change.submitEvalMode) set("submitEvalMode", *change.submitEvalMode);
    if (change.paramData) set("paramData", *change.paramData);
    if (change.partScore) set("PartScore", *change.partScore);
    if (change.totalScore) set("totalScore", *change.totalScore);
    if (columns.empty()) return ById(id).has_value();
    std::string text = std::string("update ") + kTable + " set ";
    for (size_t i = 0; i < columns.size(); ++i) text += (i ? ", " : "") + columns[i] + " = ?";
    values.push_back(id);
    return Run(db_, text + " where _ID = ?", values) > 0;
}

std::optional<std::string> ResultStore::Save(const ResultMatch& match, const std::string& uuid,
                                             bool renewUuid, const SavedResult& columns) {
    if (uuid.empty()) return std::nullopt;
    sql::Table results(db_.handle(), kTable, tabledef::tav_resultlist);
    sql::Values values;
    const std::string where = Condition(match, values);
    sql::Record* found = nullptr;
    if (!where.empty()) {
        // A lookup that fails is not "no row": a second row of the same result would be added.
        if (!results.openFirst(where, "", values))
            throw StoreError(std::string("select from ") + kTable + ": " + results.errorMessage());
        if (results.recordCount() > 0) found = results.getRecord(0);
    }
    if (found) {
        const sql::Value* held = Cell(*found, "resultUuid");
        std::string stored = held ? held->asString() : std::string();
        WriteSaved(*found, columns);
        // An update keeps the row's identity, also an empty one, unless the saver renews it.
        if (renewUuid) {
            stored = uuid;
            found->setString("resultUuid", stored);
        }
        if (!results.updateRecord(found)) return std::nullopt;
        return stored;
    }
    if (!Insert(uuid, columns)) return std::nullopt;
    return uuid;
}

bool ResultStore::Insert(const std::string& uuid, const SavedResult& columns) {
    sql::Table results(db_.handle(), kTable, tabledef::tav_resultlist);
    sql::Record row(results.fields());
    row.setString("resultUuid", uuid);
    WriteSaved(row, columns);
    return results.addRecord(&row);
}

bool ResultStore::MakeReady(const ResultMatch& match) {
    sql::Values values{1};
    const std::string where = Condition(match, values);
    if (where.empty()) return false;
    sql::Table results(db_.handle(), kTable, tabledef::tav_resultlist);
    return results.updateColumns({"isReady"}, where, values);
}

void ResultStore::TakeUp(int64_t taskId) {
    Run(db_,
        "update tav_resultlist set fileNo = 6666 where isLocalOnly = 1 and isReady = 1 and "
        "objId = ? and fileNo = 0 and type not in (0, 1)",
        sql::Values{taskId});
}

void ResultStore::AcceptTaskRowsUpTo(int64_t taskId, int64_t newestId) {
    Run(db_,
        "update tav_resultlist set isLocalOnly = 0, isUploaded = 1, state = 0 where objId = ? "
        "and _ID <= ?",
        sql::Values{taskId, newestId});
}

void ResultStore::RemoveKind(int64_t taskId, int kind) {
    Run(db_, "delete from tav_resultlist where objId = ? and type = ?", sql::Values{taskId, kind});
}

void ResultStore::RemoveUnacceptedSummaries(int64_t taskId, int kind, bool pendingOnly) {
    Run(db_,
        std::string("delete from tav_resultlist where objId = ? and type = ? and ") +
            (pendingOnly ? "isLocalOnly = 1 and isReady = 1 and " : "") +
            "state in (7777, 8888) and isUploaded != 1",
        sql::Values{taskId, kind});
}

void ResultStore::RemoveAccepted(int64_t taskId) {
    Run(db_,
        "delete from tav_resultlist where objId == ? AND isReady == 1 AND isLocalOnly == 0 AND "
        "isUploaded == 1",
        sql::Values{taskId});
}

}  // namespace tavstore
